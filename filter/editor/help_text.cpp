// The help text reader: finds a topic by number and hands out its
// paragraphs one at a time, so a topic of any length needs only one line
// and one paragraph buffer.
#include "filter/editor/help_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "filter/base/status.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One line without its ending (CR, LF or CR LF) into line; bytes beyond
// kHelpLineBytes are dropped. False at the end of the file.
bool ReadLine(FILE* f, char* line) {
  size_t n = 0;
  int c = std::getc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n' && c != '\r'; c = std::getc(f))
    if (n < kHelpLineBytes) line[n++] = char(c);
  if (c == '\r') {
    int next = std::getc(f);
    if (next != '\n' && next != EOF) std::ungetc(next, f);
  }
  line[n] = 0;
  return true;
}

// A cut at a byte limit may split a UTF-8 sequence; drop its leading part.
void TrimPartialUtf8(char* text, size_t length) {
  size_t start = length;
  while (start > 0 && (uint8_t(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return;
  const uint8_t lead = uint8_t(text[start - 1]);
  if (lead < 0xC0) return;  // plain ASCII before the continuation bytes, or stray bytes
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (length - (start - 1) < need) text[start - 1] = 0;
}

bool IsParagraphStart(const char* line) {
  if (line[0] != '?') return false;
  for (const char* p = line + 1; *p; ++p)
    if (*p != ' ' && *p != '\t') return false;
  return true;
}

// Stops the topic at a '#' line or at the end of the file; an unreadable
// file is an error rather than a short topic.
int EndOfTopic(HelpReader* r, bool* got) {
  r->topicEnded = true;
  *got = false;
  return std::ferror(r->file) ? kErrRead : kOk;
}

}  // namespace

int HelpText_FindTopic(HelpReader* r, int topic) {
  if (!r || !r->file || !r->line) return kErrParam;
  if (std::fseek(r->file, 0, SEEK_SET) != 0) return kErrRead;
  while (ReadLine(r->file, r->line)) {
    const char* line = r->line;
    if (line[0] != '#') continue;
    if (line[1] == '#') return kErrFormat;  // end of the text
    if (!IsDigit(line[1])) continue;
    char* end = nullptr;
    const long number = std::strtol(line + 1, &end, 10);
    if (number == topic && !IsDigit(*end)) {
      r->topicStart = std::ftell(r->file);
      r->topicEnded = false;
      return r->topicStart < 0 ? kErrRead : kOk;
    }
  }
  return std::ferror(r->file) ? kErrRead : kErrFormat;
}

int HelpText_Rewind(HelpReader* r) {
  if (!r || !r->file) return kErrParam;
  r->topicEnded = false;
  return std::fseek(r->file, r->topicStart, SEEK_SET) == 0 ? kOk : kErrRead;
}

int HelpText_NextParagraph(HelpReader* r, HelpParagraph* out, bool* got) {
  if (!r || !r->file || !r->line || !out || !got) return kErrParam;
  *got = false;
  if (r->topicEnded) return kOk;
  do {
    if (!ReadLine(r->file, r->line) || r->line[0] == '#') return EndOfTopic(r, got);
  } while (!IsParagraphStart(r->line));

  size_t length = 0;
  out->text[0] = 0;
  while (ReadLine(r->file, r->line)) {
    if (r->line[0] == '*') break;
    if (r->line[0] == '#') {
      r->topicEnded = true;
      break;
    }
    // Line breaks inside a paragraph read as spaces.
    if (length > 0 && length < kHelpLineBytes) out->text[length++] = ' ';
    const size_t take = std::min(std::strlen(r->line), kHelpLineBytes - length);
    std::memcpy(out->text + length, r->line, take);
    length += take;
  }
  if (std::ferror(r->file)) return kErrRead;
  if (std::feof(r->file)) r->topicEnded = true;
  out->text[length] = 0;
  TrimPartialUtf8(out->text, length);

  out->pictureId = 0;
  if (out->text[0] == ')' && IsDigit(out->text[1])) {
    const long id = std::strtol(out->text + 1, nullptr, 10);
    if (id > 0 && id <= 32767) out->pictureId = int(id);
  }
  *got = true;
  return kOk;
}
