// Every plughost command that reads a file given on its command line, fed
// a folder, a FIFO nobody writes to, a socket and /dev/zero: each run ends
// at once with exit 1 and one line that names the file and says what it is,
// and writes nothing. A symbolic link to a regular file is read as the file.
// Runs have a time limit, so a reader that blocks fails instead of hanging.
#include "tests/support/special_files.h"

#include <fstream>

#include "tests/host/plughost_cli_support.h"

namespace {

class SpecialFiles : public hosttest::PlughostRun {};

constexpr int kSeconds = 20;

TEST_F(SpecialFiles, EveryCommandRefusesThemByNameWithoutWaiting) {
  const std::string in = Photo("in.png", 32, 24);
  Result saved = Run(std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("in.sxf")));
  ASSERT_EQ(saved.status, 0) << saved.err;
  std::filesystem::create_directory(path("outdir"));
  std::vector<specialfiles::Special> specials;
  ASSERT_TRUE(specialfiles::Make(dir.string(), "x", &specials));
  // A filter batch replays an action: the test filter's inversion.
  std::ofstream(path("invert.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
      {"key": "Dt  ", "type": "TEXT", "value": "op=invert"}]})";
  const std::string before = Listing();
  const std::string filter = Q(HOST_TEST_FILTER), sorrpsf = Q(SORRPSF_PATH);
  // X stands for the special file.
  struct Use {
    const char* name;
    std::string args;
    bool oneLine;  // a batch adds its summary
    bool everyKind;  // else the FIFO only, the kind that blocks
  };
  const Use uses[] = {
      {"open", "open " + sorrpsf + " X -o " + Q(path("out.png")), true, true},
      {"filter", "filter " + filter + " X -o " + Q(path("out.png")), true, true},
      {"save", "save " + sorrpsf + " X -o " + Q(path("out.sxf")), true, true},
      {"filter to TIFF", "filter " + filter + " X -o " + Q(path("out.tif")), true, false},
      {"save --enhance", "save " + sorrpsf + " " + Q(in) + " --enhance X -o " + Q(path("out.sxf")), true, false},
      {"info module", "info X", true, false},
      {"filter module", "filter X " + Q(in) + " -o " + Q(path("out.png")), true, false},
      {"save batch", "save " + sorrpsf + " X -O " + Q(path("outdir")) + " -j 1", false, false},
      {"filter batch",
       "filter " + filter + " X -O " + Q(path("outdir")) + " -j 1 --as png --replay " +
           Q(path("invert.json")),
       false, false},
      {"open batch", "open " + sorrpsf + " X -O " + Q(path("outdir")) + " -j 1", false, false},
  };
  for (const specialfiles::Special& s : specials) {
    for (const Use& use : uses) {
      if (!use.everyKind && s.what != "FIFO") continue;
      std::string args = use.args;
      args.replace(args.find(" X"), 2, " " + Q(s.path));
      const std::string what = std::string(use.name) + " on a " + s.what;
      Result r = Run(args, "", kSeconds);
      ASSERT_NE(r.status, 124) << what << ": hung\n" << r.err;
      EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
      if (use.oneLine) {
        EXPECT_EQ(Lines(r.err), 1) << what << "\n" << r.err;
      }
      EXPECT_NE(r.err.find(s.path), std::string::npos) << what << "\n" << r.err;
      EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << what << "\n" << r.err;
      EXPECT_NE(r.err.find(s.what), std::string::npos) << what << "\n" << r.err;
    }
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(SpecialFiles, LinksToRegularFilesAreReadAsTheFiles) {
  const std::string in = Photo("in.png", 32, 24);
  Result saved = Run(std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("in.sxf")));
  ASSERT_EQ(saved.status, 0) << saved.err;
  ASSERT_EQ(::symlink("in.png", path("link.png").c_str()), 0);
  ASSERT_EQ(::symlink("in.sxf", path("link.sxf").c_str()), 0);
  ASSERT_EQ(::symlink(HOST_TEST_FILTER, path("filter.so").c_str()), 0);
  const std::string cases[] = {
      "open " + Q(SORRPSF_PATH) + " " + Q(path("link.sxf")) + " -o " + Q(path("a.png")),
      "filter " + Q(HOST_TEST_FILTER) + " " + Q(path("link.png")) + " -o " + Q(path("b.png")),
      "filter " + Q(HOST_TEST_FILTER) + " " + Q(path("link.png")) + " -o " + Q(path("c.tif")),
      "save " + Q(SORRPSF_PATH) + " " + Q(path("link.png")) + " -o " + Q(path("d.sxf")),
      "filter " + Q(path("filter.so")) + " " + Q(in) + " -o " + Q(path("e.png")),
      "info " + Q(path("filter.so")),
  };
  for (const std::string& args : cases) {
    Result r = Run(args, "", kSeconds);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
  }
  for (const char* made : {"a.png", "b.png", "c.tif", "d.sxf", "e.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(path(made))) << made;
}

}  // namespace
