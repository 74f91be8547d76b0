// Reading the help text: numbered topics of paragraphs, each paragraph
// either text or a picture. Private to the help window.
//
// The text is 8-bit (our own is UTF-8); lines end with CR, LF or CR LF.
//   #2001 title      starts topic 2001 (the title is never shown)
//   ?                starts a paragraph: the following lines, joined by
//                    spaces, up to a line that begins with '*' or '#'
//   *                ends the paragraph
//   )1017            as a paragraph's text: picture (bitmap resource) 1017
//   ##               ends the whole text
#pragma once

#include <cstddef>
#include <cstdio>

// Bytes read of one line, and kept of one paragraph; the rest is dropped.
constexpr size_t kHelpLineBytes = 1024;

struct HelpParagraph {
  int pictureId;  // > 0: a picture paragraph, text unused
  char text[kHelpLineBytes + 1];
};

struct HelpReader {
  FILE* file;
  char* line;       // kHelpLineBytes + 1 bytes, owned by the caller
  long topicStart;  // just after the topic's line
  bool topicEnded;  // a '#' line or the end of the file was met
};

// Finds "#<topic>" from the start of the file and leaves the reader at the
// topic's first line. kErrFormat when "##" or the end of the file comes
// first, kErrRead when the file cannot be read or positioned.
int HelpText_FindTopic(HelpReader* reader, int topic);
// Back to the first line of the topic found last.
int HelpText_Rewind(HelpReader* reader);
// The topic's next paragraph: kOk with *got true, or *got false at the end
// of the topic.
int HelpText_NextParagraph(HelpReader* reader, HelpParagraph* out, bool* got);
