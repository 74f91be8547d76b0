// The help text reader on small texts (topics found or missing, picture
// paragraphs, the three line endings, overlong lines and paragraphs) and
// on the module's own help text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filter/base/status.h"
#include "filter/editor/help_text.h"

namespace {

struct Topic {
  int status = kOk;
  std::vector<std::string> paragraphs;  // a picture reads as "picture <id>"
};

// The line buffer holds one byte more than kHelpLineBytes. The loop ends at the first call that
// does not return kOk, whose status is kept, or when no paragraph was got. A failed topic search
// leaves the list empty.
Topic ReadTopic(FILE* f, int topic) {
  std::vector<char> line(kHelpLineBytes + 1);
  HelpReader reader{f, line.data(), 0, false};
  HelpParagraph p;
  Topic out;
  out.status = HelpText_FindTopic(&reader, topic);
  bool got = false;
  while (out.status == kOk && (out.status = HelpText_NextParagraph(&reader, &p, &got)) == kOk && got)
    out.paragraphs.push_back(p.pictureId ? "picture " + std::to_string(p.pictureId) : p.text);
  return out;
}

// The file is passed on positioned at the end of what was written, just as later tests hand one
// open file to several reads in turn.
Topic ReadTopicOf(const std::string& text, int topic) {
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  Topic out = ReadTopic(f, topic);
  std::fclose(f);
  return out;
}

// Each '\n' becomes the given ending: "a\nb" with "\r\n" gives "a\r\nb".
std::string WithEndings(std::string text, const char* ending) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string(ending) : std::string(1, c);
  return out;
}

// The lead byte sets the length: below 0x80 one, 0xC0 to 0xDF two, 0xE0 to 0xEF three, 0xF0 and up
// four. A stray continuation byte as lead, a sequence cut short by the end, or a following byte
// not of the form 10xxxxxx fails.
bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// As the cases below read it: "#n" opens topic n, with n compared whole (20001 is not 2000). "?"
// opens a paragraph and "*" ends it, and lines between paragraphs are skipped. ")n" is picture n,
// and "##" ends the searchable text. Topic 2000's last paragraph has no "*" and is closed by the
// next topic line.
const char kTwoTopics[] =
    "header line, not a topic\n"
    "#20001 a longer number\n?\nwrong topic\n*\n"
    "#2000 overview\n"
    "?\nfirst line\nsecond line\n*\n"
    "text between paragraphs is ignored\n"
    "?\n)1017\n*\n"
    "?\n色彩平衡\n"
    "#2001 balance\n?\nnext topic\n*\n"
    "##\n"
    "#2002 after the end\n?\nnever read\n*\n";

struct Case {
  const char* name;
  std::string text;
  int topic;
  Topic expected;
};

TEST(HelpText, TopicsAreFoundOrReportedAsFormatErrors) {
  const std::vector<Case> cases = {
      {"topic with text, picture and unended paragraph", kTwoTopics, 2000,
       {kOk, {"first line second line", "picture 1017", "色彩平衡"}}},
      {"next topic stops at the end mark", kTwoTopics, 2001, {kOk, {"next topic"}}},
      {"topic after ## is missing", kTwoTopics, 2002, {kErrFormat, {}}},
      {"topic not in the text", kTwoTopics, 1999, {kErrFormat, {}}},
      {"end of file before the topic", "#2000 only\n?\ntext\n*\n", 2001, {kErrFormat, {}}},
      {"empty file", "", 2000, {kErrFormat, {}}},
      {"picture-only topic", "#2007 guide\n?\n)1017\n*\n##\n", 2007, {kOk, {"picture 1017"}}},
      {"topic without paragraphs", "#2000\n#2001\n", 2000, {kOk, {}}},
      {"last paragraph ends with the file", "#2000\n?\nlast words", 2000, {kOk, {"last words"}}},
      {"a bare ')' is text", "#2000\n?\n) no number\n*\n", 2000, {kOk, {") no number"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Topic got = ReadTopicOf(c.text, c.topic);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.paragraphs, c.expected.paragraphs);
  }
}

// Only the LF reading is checked against fixed paragraphs; the CR and CR LF readings must match
// it.
TEST(HelpText, CrLfAndCrLfEndingsReadAlike) {
  const Topic lf = ReadTopicOf(kTwoTopics, 2000);
  ASSERT_EQ(lf.paragraphs.size(), 3u);
  for (const char* ending : {"\r", "\r\n"}) {
    // ending[1] is nonzero only for "\r\n".
    SCOPED_TRACE(ending[1] ? "CR LF" : "CR");
    Topic other = ReadTopicOf(WithEndings(kTwoTopics, ending), 2000);
    EXPECT_EQ(other.status, kOk);
    EXPECT_EQ(other.paragraphs, lf.paragraphs);
    EXPECT_EQ(ReadTopicOf(WithEndings(kTwoTopics, ending), 2001).paragraphs, std::vector<std::string>{"next topic"});
  }
  // Mixed endings in one file, as an edited text may have.
  EXPECT_EQ(ReadTopicOf("#2000\r\n?\rone\ntwo\r\n*\r", 2000).paragraphs, std::vector<std::string>{"one two"});
}

TEST(HelpText, LongParagraphsAreCutOnACharacterAndTheTopicGoesOn) {
  // 400 three-byte characters on one line: 1200 bytes, cut inside a character.
  std::string wide;
  for (int n = 0; n < 400; ++n) wide += "色";
  // A line whose byte 1024 starts with "#": the dropped tail must not
  // become a line of its own and end the topic.
  const std::string tailLooksLikeTopic = std::string(kHelpLineBytes, 'a') + "#2001 not a line";
  // Many short lines that add up to more than a paragraph holds.
  std::string manyLines;
  for (int n = 0; n < 300; ++n) manyLines += "word\n";

  const std::string text = "#2000\n?\n" + wide + "\n*\n?\n" + tailLooksLikeTopic + "\n*\n?\n" + manyLines +
                           "*\n?\nafter\n*\n#2001\n";
  // Both endings must give the same four paragraphs, with the cut and the line joining unchanged
  // by the extra CR.
  for (const char* ending : {"\n", "\r\n"}) {
    Topic got = ReadTopicOf(WithEndings(text, ending), 2000);
    ASSERT_EQ(got.status, kOk);
    ASSERT_EQ(got.paragraphs.size(), 4u);
    // 1023 = 341 × 3: the partial 342nd character is dropped whole rather than left half-written.
    EXPECT_EQ(got.paragraphs[0].size(), 1023u);  // 341 whole characters
    EXPECT_TRUE(IsValidUtf8(got.paragraphs[0]));
    EXPECT_EQ(got.paragraphs[1], std::string(kHelpLineBytes, 'a'));
    // 300 lines of "word" joined by spaces make about 1500 bytes, so the paragraph is cut at
    // exactly kHelpLineBytes.
    EXPECT_EQ(got.paragraphs[2].size(), kHelpLineBytes);
    EXPECT_EQ(got.paragraphs[2].substr(0, 10), "word word ");
    EXPECT_EQ(got.paragraphs[3], "after");
  }
}

// All topics are read from one open file in turn, so each search must find its topic wherever the
// previous read stopped.
TEST(HelpText, OurHelpTextHasEveryTopic) {
  std::FILE* f = std::fopen(VALLO_SOURCE_DIR "/filter/resources/help/tintbay_help.txt", "rb");
  ASSERT_NE(f, nullptr);
  for (int topic = 2000; topic <= 2013; ++topic) {
    SCOPED_TRACE(topic);
    Topic got = ReadTopic(f, topic);
    ASSERT_EQ(got.status, kOk);
    ASSERT_FALSE(got.paragraphs.empty());
    for (const std::string& p : got.paragraphs) EXPECT_TRUE(IsValidUtf8(p));
    if (topic == 2007) {
      EXPECT_EQ(got.paragraphs, std::vector<std::string>{"picture 1017"});
    }
  }
  // 1999 and 2014, just outside the range, must be reported missing.
  EXPECT_EQ(ReadTopic(f, 1999).status, kErrFormat);
  EXPECT_EQ(ReadTopic(f, 2014).status, kErrFormat);
  std::fclose(f);
}

TEST(HelpText, TheEnglishHelpHasEveryTopicInTheChineseShape) {
  std::FILE* zh = std::fopen(VALLO_SOURCE_DIR "/filter/resources/help/tintbay_help.txt", "rb");
  std::FILE* en = std::fopen(VALLO_SOURCE_DIR "/filter/resources/help/tintbay_help_en.txt", "rb");
  ASSERT_NE(zh, nullptr);
  ASSERT_NE(en, nullptr);
  for (int topic = 2000; topic <= 2013; ++topic) {
    SCOPED_TRACE(topic);
    Topic original = ReadTopic(zh, topic);
    Topic english = ReadTopic(en, topic);
    ASSERT_EQ(english.status, kOk);
    EXPECT_EQ(english.paragraphs.size(), original.paragraphs.size());
    for (const std::string& p : english.paragraphs) {
      EXPECT_TRUE(IsValidUtf8(p));
      // Nothing of the Chinese edition is left: CJK letters take three bytes from 0xE3.
      for (unsigned char c : p) EXPECT_FALSE(c >= 0xE3 && c <= 0xE9) << p;
    }
    // Topic 2007 is only picture 1017 in both editions, so it must match exactly.
    if (topic == 2007) EXPECT_EQ(english.paragraphs, original.paragraphs);
  }
  EXPECT_EQ(ReadTopic(en, 2014).status, kErrFormat);
  std::fclose(zh);
  std::fclose(en);
}

}  // namespace
