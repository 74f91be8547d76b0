// The install notice run unattended: it shows its reminder (through the
// headless message box into the automation log) and exits 0 whichever
// button answers it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "installnote/install_note.h"

namespace {

// Returns an empty string when the file is missing, so a missing log fails the find checks.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the binary with a script holding one message-box answer. The old log is removed first so a
// stale one cannot pass.
int RunWithAnswer(const std::string& answer, std::string& log) {
  const std::string dir = std::string(VALLO_BUILD_DIR) + "/tests";
  const std::string script = dir + "/installnote_script.json";
  const std::string logPath = dir + "/installnote.log";
  std::ofstream(script) << "{\"messageBoxes\": [" << answer << "]}";
  std::remove(logPath.c_str());
  // The display variables are unset and Qt is forced offscreen, so no window server is needed.
  // stderr is discarded.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen VALLO_AUTOMATION=" +
                          script + " VALLO_AUTOMATION_LOG=" + logPath + " " VALLO_BUILD_DIR +
                          "/bin/installnote 2>/dev/null";
  // The raw std::system status is 0 only when the command exits 0.
  const int status = std::system(cmd.c_str());
  log = ReadFile(logPath);
  return status;
}

TEST(InstallNote, ShowsTheReminderAndExitsZeroWhateverTheAnswer) {
  // Two named button answers and one numeric answer.
  for (const char* answer : {"\"ok\"", "\"cancel\"", "2"}) {
    std::string log;
    EXPECT_EQ(RunWithAnswer(answer, log), 0) << answer;
    EXPECT_NE(log.find("[Plug-In Installation]"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Kromiva Tintbay Pro 5.0\" plug-in file to the Plug-Ins folder\nof Photoshop"),
              std::string::npos);
    EXPECT_NE(log.find("visit Vallohue's FAQ pages:\n<https://"), std::string::npos);
  }
}

TEST(InstallNote, TextEndsWithTheFaqAddressInAngleBrackets) {
  const std::string text = InstallNoteText();
  const size_t lastLine = text.rfind('\n');
  // The text needs at least one newline. Its last line must open with '<' and the text must end
  // with '>'.
  ASSERT_NE(lastLine, std::string::npos);
  EXPECT_EQ(text[lastLine + 1], '<');
  EXPECT_EQ(text.back(), '>');
}

}  // namespace
