// plughost as a user runs it: help texts, info, about, filter with
// --select and --record/--replay, and one clear line with a non-zero exit
// for every failure, with no output file left behind.
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/host/test_support.h"

namespace {

class Cli : public hosttest::ScratchDir {
 protected:
  struct Result {
    int status = -1;
    std::string out, err;
  };
  // Runs the plughost binary through the shell and returns its exit status, stdout and stderr.
  // Only the binary path is quoted here; `arguments` is pasted in as given, so each caller quotes
  // its own paths. Stdin comes from /dev/null, so a run that tries to prompt gets end of input.
  // Both capture files are removed after reading, so they don't stay in the scratch folder between
  // runs.
  Result Run(const std::string& arguments) {
    const std::string command = std::string("'") + PLUGHOST_PATH + "' " + arguments + " >'" + path("stdout") +
                                "' 2>'" + path("stderr") + "' </dev/null";
    Result r;
    // std::system returns a wait status. A process ended by a signal gets status -1, which never
    // matches the 0, 1 or 2 the tests expect.
    int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(path("stdout"));
    r.err = Slurp(path("stderr"));
    std::filesystem::remove(path("stdout"));
    std::filesystem::remove(path("stderr"));
    return r;
  }
  static std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts newline characters. "One line" therefore means exactly one '\n', and a message without
  // a trailing newline counts as zero lines.
  static int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }
  // Writes the same photo to in.png on every call, overwriting the previous copy, and returns its
  // path.
  std::string input() {
    std::string error;
    EXPECT_EQ(host::WriteImageFile(path("in.png"), hosttest::Photo("coffee.png"), error), 0) << error;
    return path("in.png");
  }
};

TEST_F(Cli, HelpForEveryCommand) {
  Result r = Run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"info MODULE", "about MODULE", "filter MODULE IN -o OUT"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  for (const char* command : {"info", "about", "filter"}) {
    r = Run(std::string(command) + " --help");
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find(std::string("Usage: plughost ") + command), std::string::npos) << r.out;
  }
  // The detailed filter help must name each of these options, not just the usage line checked
  // above.
  r = Run("filter --help");
  for (const char* option : {"--select", "--max-space", "--monitor", "--record", "--replay", "--dialog", "--ui-script",
                             "--ui-log"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  // An unknown command exits with usage status 2 and a single stderr line.
  r = Run("frobnicate");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.err), 1);
}

TEST_F(Cli, InfoAndAbout) {
  Result r = Run(std::string("info '") + HOST_TEST_FILTER + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* expected : {"kind:         8BFM (filter)", "name:         Host Test Invert...", "version:      0x00010002",
                               "entry point:  TestFilterMain", "parameter: \"Data\" key 'Dt  ' type 'TEXT'"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  r = Run(std::string("about '") + HOST_TEST_FILTER + "'");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Cli, FailuresAreOneLineAndNonZero) {
  std::ofstream(path("text.so")) << "plain text\n";
  const std::string in = input();
  // Each case fails in its own way: a missing module, a text file as a module, a module without
  // its entry point, a text file as an image, an unsupported .bmp output, --select with three
  // numbers, a selection past the image, a missing replay file, and filter without -o.
  const std::string cases[] = {
      "info '" + path("missing.so") + "'",
      "info '" + path("text.so") + "'",
      std::string("info '") + HOST_TEST_NOENTRY + "'",
      "about '" + path("text.so") + "'",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + path("missing.png") + "' -o '" + path("out.png") + "'",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + path("text.so") + "' -o '" + path("out.png") + "'",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.bmp") + "'",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.png") + "' --select 1,2,3",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.png") + "' --select 0,0,900,10",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.png") + "' --replay '" +
          path("missing.json") + "'",
      std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "'",
  };
  for (const std::string& args : cases) {
    Result r = Run(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_EQ(Lines(r.err), 1) << args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("plughost: ", 0), 0u) << r.err;
  }
  // Checked after every case has run: no failing run may leave an output file behind.
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  EXPECT_FALSE(std::filesystem::exists(path("out.bmp")));
}

TEST_F(Cli, FilterSelectRecordReplay) {
  const std::string in = input();
  const std::string module = std::string("'") + HOST_TEST_FILTER + "' ";
  Result r = Run("filter " + module + "'" + in + "' -o '" + path("out.tif") + "' --select 4,8,20,30 --record '" +
                 path("run.json") + "' --title Probe");
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image original, result;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(in, original, error), 0);
  ASSERT_EQ(host::ReadImageFile(path("out.tif"), result, error), 0) << error;
  // --select 4,8,20,30 is top, left, bottom, right with bottom and right exclusive. So (x=29,
  // y=19) must be inverted while (30, 19) and (29, 20) stay unchanged. Only channel 1 is compared.
  for (int y = 0; y < original.height; ++y)
    for (int x = 0; x < original.width; ++x) {
      const bool inside = y >= 4 && y < 20 && x >= 8 && x < 30;
      const uint16_t v = original.samples[original.index(x, y, 1)];
      ASSERT_EQ(result.samples[result.index(x, y, 1)], inside ? 255 - v : v);
    }
  host::ActionFile action;
  ASSERT_EQ(host::LoadActionFile(path("run.json"), action, error), 0) << error;
  EXPECT_EQ(action.moduleName, "Host Test Invert...");
  // sawTitle is reassigned at every 'Titl' item, so the last such item decides the result.
  bool sawTitle = false;
  for (const auto& item : action.descriptor)
    if (item.key == PI_FOURCC('T', 'i', 't', 'l')) sawTitle = item.bytes == "Probe";
  EXPECT_TRUE(sawTitle);

  // Replay without the dialog, then with it: the filter reports the play info it got.
  for (const auto& [flag, play] : {std::pair<std::string, int>{"", 0}, {" --dialog", 1}}) {
    r = Run("filter " + module + "'" + in + "' -o '" + path("again.png") + "' --replay '" + path("run.json") +
            "' --record '" + path("again.json") + "'" + flag);
    ASSERT_EQ(r.status, 0) << r.err;
    host::ActionFile again;
    ASSERT_EQ(host::LoadActionFile(path("again.json"), again, error), 0) << error;
    // The sentinel fails the check if the new recording has no 'Play' item at all.
    int seen = -999;
    for (const auto& item : again.descriptor)
      if (item.key == PI_FOURCC('P', 'l', 'a', 'y')) seen = int(item.integer);
    EXPECT_EQ(seen, play) << flag;
  }
}

TEST_F(Cli, CancelledFilterWritesNothing) {
  const std::string in = input();
  // The replayed Dt text asks the test filter to cancel. The host must exit with 1, say
  // "cancelled", and leave no out.png.
  std::ofstream(path("cancel.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
      {"key": "Dt  ", "type": "TEXT", "value": "sigint=1"}]})";
  Result r = Run(std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.png") +
                 "' --replay '" + path("cancel.json") + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
}

TEST_F(Cli, AFilterThatWroteAFileInsteadOfTheImageSucceedsAndSaysSo) {
  const std::string in = input();
  // The Dt text names a file for the test filter to write instead of returning the image. The run
  // still succeeds, reports "wrote PATH" on stdout, keeps stderr empty and creates no out.png.
  std::ofstream(path("wrote.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
      {"key": "Dt  ", "type": "TEXT", "value": "wrote=)" << path("profile.icc") << R"("}]})";
  Result r = Run(std::string("filter '") + HOST_TEST_FILTER + "' '" + in + "' -o '" + path("out.png") +
                 "' --replay '" + path("wrote.json") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("wrote " + path("profile.icc")), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(path("profile.icc")));
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
}

// Every option a command's help lists is one the command takes: given last,
// without its value, it is refused for the missing value (naming it), never
// as unknown; a switch is taken and the run stops on the missing MODULE.
TEST_F(Cli, EveryOptionInTheHelpIsTaken) {
  for (const char* command : {"about", "filter", "open", "save"}) {
    const Result help = Run(std::string(command) + " --help");
    std::istringstream lines(help.out);
    int listed = 0;
    for (std::string line; std::getline(lines, line);) {
      // Only help lines starting with two spaces and a dash are treated as option entries.
      if (line.rfind("  -", 0) != 0) continue;
      std::istringstream words(line);
      std::string name, next;
      words >> name >> next;
      // For "-o, --output FILE" the first word ends in a comma, so the long spelling becomes the
      // name and the word after it becomes `next`.
      if (name.back() == ',') name = next, words >> next;  // "-o, --output FILE"
      // An option is taken to need a value when the word after it starts with a capital letter (as
      // in FILE or T,L,B,R) or contains '|'.
      const bool takesValue =
          !next.empty() && (std::isupper(static_cast<unsigned char>(next[0])) || next.find('|') != std::string::npos);
      ++listed;
      // The option is given alone, without a MODULE, so every run must stop with status 2. Only
      // the stated reason differs.
      const Result r = Run(std::string(command) + " " + name);
      EXPECT_EQ(r.status, 2) << command << " " << name << "\n" << r.err;
      EXPECT_EQ(Lines(r.err), 1) << command << " " << name << "\n" << r.err;
      EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << command << " " << name << "\n" << r.err;
      // For a value option, the message must mention the option followed by a space, for example
      // "--select ".
      if (takesValue) EXPECT_NE(r.err.find(name + " "), std::string::npos) << command << " " << name << "\n" << r.err;
    }
    // Requires at least three parsed options, so a help layout this loop no longer recognises
    // fails instead of passing with nothing checked.
    EXPECT_GE(listed, 3) << command << "\n" << help.out;
  }
}

// The modules' messages come in the interface language (--lang, else the
// locale); plughost's own lines stay English.
TEST_F(Cli, TheModulesSpeakTheChosenLanguageAndPlughostEnglish) {
  const std::string module = std::string("'") + SORRPSF_PATH + "'";
  // Saves with one key so that the open below, using a different key, makes the module report its
  // wrong-key error.
  Result r = Run("save " + module + " '" + input() + "' -o '" + path("k.sxf") + "' --key secret --free-quality 10");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string open = "open " + module + " '" + path("k.sxf") + "' -o '" + path("out.png") + "' --key wrong";
  // `environment` is an env prefix placed before the binary, and `options` are global options
  // placed before the command. `env -u VALLO_LANG` removes that variable, so only the locale
  // decides. LC_ALL wins over LANG, and an unsupported locale such as fr falls back to English.
  struct Case {
    std::string environment, options, message;
  } cases[] = {
      {"", "--lang en", "[Error] Sorry, the key is wrong."},
      {"", "--lang de", "[Fehler] Der Schlüssel ist leider falsch."},
      {"", "--lang zh", "[错误] 抱歉, 密匙不正确."},
      {"env -u VALLO_LANG LANG=en_US.UTF-8", "", "[Error] Sorry, the key is wrong."},
      {"env -u VALLO_LANG LANG=zh_CN.UTF-8", "", "[错误] 抱歉, 密匙不正确."},
      {"env -u VALLO_LANG LC_ALL=de_DE.UTF-8 LANG=zh_CN.UTF-8", "", "[Fehler] Der Schlüssel ist leider falsch."},
      {"env -u VALLO_LANG LANG=fr_FR.UTF-8", "", "[Error] Sorry, the key is wrong."},
      // The option wins over the locale and the variable.
      {"env VALLO_LANG=de LANG=zh_CN.UTF-8", "--lang en", "[Error] Sorry, the key is wrong."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.options);
    // Built by hand instead of through Run because the env prefix has to come before the binary.
    // Stdout is discarded.
    const std::string command = c.environment + " '" + PLUGHOST_PATH + "' " + c.options + " " + open + " 2>'" +
                                path("stderr") + "' </dev/null >/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = Slurp(path("stderr"));
    // The module's localised message must be the very first thing on stderr. Plughost's own
    // English line follows it.
    EXPECT_EQ(err.find(c.message), 0u) << err;
    EXPECT_NE(err.find("plughost: cannot open"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  }
  // fr is accepted only as a locale that falls back to English; as a --lang value it is a usage
  // error.
  r = Run("--lang fr info " + module);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--lang takes zh, en or de"), std::string::npos) << r.err;
  // --lang given last with no value is also a usage error.
  r = Run("info " + module + " --lang");
  EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
