// What plughost may touch: only the outputs it was asked for, each checked
// before any work, none of them an input, written whole or not at all, with
// no file of another run removed and no temporary or key left behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/host/plughost_cli_support.h"

namespace {

// The helpers build argument strings for plughost's three subcommands. Each path goes through Q,
// so the shell that Run starts sees it as one quoted word. The filter form uses the test filter
// module, while the save and open forms use the module at SORRPSF_PATH.
class OutputSafety : public hosttest::PlughostRun {
 protected:
  std::string filter(const std::string& in, const std::string& out) {
    return std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(in) + " -o " + Q(out);
  }
  std::string save(const std::string& in, const std::string& out) {
    return std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(out);
  }
  std::string open(const std::string& in, const std::string& out) {
    return std::string("open ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(out);
  }
};

TEST_F(OutputSafety, OtherFilesBesideTheOutputsSurvive) {
  // The two files below carry names built from the real outputs plus a suffix. A run that wrote or
  // cleaned up through such names would overwrite or delete them.
  const std::string in = Photo("in.png", 32, 24);
  // Names an earlier plughost would have used for its own temporaries.
  std::ofstream(path("out.sxf.part")) << "keep me";
  std::ofstream(path("rec.json.tmp")) << "keep me too";
  Result r = Run(save(in, path("out.sxf")) + " --record " + Q(path("rec.json")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(path("out.sxf.part")), "keep me");
  EXPECT_EQ(Slurp(path("rec.json.tmp")), "keep me too");
  // Listing sorts the names and puts a space after each one. An exact match therefore also proves
  // that no other file, such as a temporary, was left.
  EXPECT_EQ(Listing(), "in.png out.sxf out.sxf.part rec.json rec.json.tmp ");
}

TEST_F(OutputSafety, RefusedBeforeTheWorkStarts) {
  const std::string in = Photo("in.png", 32, 24);
  std::string error;
  // The samples are widened with To16, so this input is 16-bit. That is what the "JPEG holds 8
  // bits" cases below rely on.
  ASSERT_EQ(host::WriteImageFile(path("deep.png"), hosttest::To16(hosttest::Photo("coffee.png", 32, 24)), error), 0);
  ::symlink("in.png", path("link.png").c_str());
  std::filesystem::create_directory(path("folder"));
  // A FIFO with no writer would make a plain open for reading wait, so this case checks the
  // refusal on file type.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::ofstream(path("done.sxf")) << "an earlier result";
  // Saving the 16-bit image gives a .sxf input for the open-to-JPEG case.
  Result saved = Run(save(path("deep.png"), path("deep.sxf")) + " --lossless");
  ASSERT_EQ(saved.status, 0) << saved.err;
  // Snapshot taken after setup. Every refused case below must leave the folder exactly like this.
  const std::string before = Listing();
  struct Case {
    std::string args;
    const char* says;
  };
  // The record path's parent folder does not exist, and the UI log path is a folder. Both must be
  // refused before the filter starts.
  const Case cases[] = {
      // Every output is checked before the filter runs.
      {filter(in, path("out.png")) + " --record " + Q(path("no/such/rec.json")), "--record"},
      {filter(in, path("out.png")) + " --ui-log " + Q(path("folder")), "--ui-log"},
      {filter(in, path("out.bmp")), "unknown extension"},
      {filter(path("deep.png"), path("out.jpg")), "JPEG holds 8 bits"},
      {filter(in, in), "is the input"},
      {filter(in, path("link.png")), "is the input"},
      {save(in, path("link.png")), "is the input"},
      {save(in, path("out.sxf")) + " --record " + Q(path("out.sxf")), "same file"},
      {open(path("done.sxf"), path("out.bmp")), "unknown extension"},
      {open(path("deep.sxf"), path("out.jpg")), "JPEG holds 8 bits"},
      // Only regular files are opened.
      {open(path("fifo"), path("out.png")), "not a regular file"},
      {open(path("folder"), path("out.png")), "not a regular file"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    // Exit status 1 marks a refusal at run time. The key test below expects 2 for rejected
    // arguments.
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_EQ(Listing(), before);
  // The earlier result, opened as an input, must come through byte for byte.
  EXPECT_EQ(Slurp(path("done.sxf")), "an earlier result");
}

TEST_F(OutputSafety, StaleTemporariesOfEndedRunsOnlyAreRemoved) {
  const std::string in = Photo("in.png", 32, 24);
  // Signal 0 only checks whether the process exists. The search goes down from 4000000 until kill
  // fails with ESRCH. Failing with EPERM means a process exists, so the search goes on.
  pid_t gone = 4000000;
  while (::kill(gone, 0) == 0 || errno != ESRCH) --gone;
  // Both names follow the pattern .plughost-<pid>-<suffix>. The live one uses this test's own pid,
  // which is running for the whole call.
  const std::string stale = ".plughost-" + std::to_string(gone) + "-Ab12Cd";
  const std::string live = ".plughost-" + std::to_string(::getpid()) + "-Ab12Cd";
  std::ofstream(path(stale)) << "left by a killed run";
  std::ofstream(path(live)) << "still being written";
  std::ofstream(path(".plughost-notapid")) << "not ours";
  Result r = Run(filter(in, path("out.png")));
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the temporary of the ended process is gone. A temporary with no pid in its name is left
  // too.
  EXPECT_EQ(Listing(), ".plughost-" + std::to_string(::getpid()) + "-Ab12Cd .plughost-notapid in.png out.png ");
}

TEST_F(OutputSafety, KeysStayInMemoryAndAreChecked) {
  const std::string in = Photo("in.png", 64, 128);
  std::filesystem::create_directory(path("tmp"));
  // The export runs in the same shell before exec. TMPDIR then sends any temporary into the
  // scratch folder, where the scan below will see it, and Qt runs without a display.
  const std::string env = "export TMPDIR=" + Q(path("tmp")) + " QT_QPA_PLATFORM=offscreen";
  // This key-protected file is the input for the open cases below.
  Result r = Run(save(in, path("k.sxf")) + " --lossless --key secret --free-quality 25", env);
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // The key of 34 characters is one over the limit, and the empty key is one under. Argument
  // errors exit with 2.
  const Case cases[] = {
      {save(in, path("e.sxf")) + " --key ''", 2, "--key takes 1 to 33"},
      {save(in, path("e.sxf")) + " --key 0123456789012345678901234567890123", 2, "--key takes 1 to 33"},
      {save(in, path("e.sxf")) + " --free-quality 20", 2, "--free-quality goes with --key"},
      {save(in, path("e.sxf")) + " --quality 101", 2, "--quality takes a whole number from 0 to 100"},
      {save(in, path("e.sxf")) + " --ratio 0", 2, "--ratio takes a whole number from 1 to 1000"},
      {open(path("k.sxf"), path("o.png")) + " --key ''", 2, "--key takes 1 to 33"},
      {open(path("k.sxf"), path("o.png")), 1, "protected by a key"},
  };
  for (const Case& c : cases) {
    r = Run(c.args, env);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
  // With the right key, the lossless save must read back with samples equal to the input's.
  r = Run(open(path("k.sxf"), path("o.png")) + " --key secret", env);
  ASSERT_EQ(r.status, 0) << r.err;
  host::Image original, back;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(in, original, error), 0);
  ASSERT_EQ(host::ReadImageFile(path("o.png"), back, error), 0) << error;
  EXPECT_TRUE(back.samples == original.samples);
  // Nothing of the key reached a file, in $TMPDIR or anywhere else here.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(Slurp(e.path().string()).find("secret"), std::string::npos) << e.path();
  }
  EXPECT_EQ(Listing(), "in.png k.sxf o.png tmp ");
}

TEST_F(OutputSafety, InterruptedSaveLeavesNoTemporary) {
  // Large enough that the module is still writing when the signal comes.
  const std::string in = Photo("in.png", 2000, 1500);
  for (int sig : {SIGINT, SIGTERM}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child execs plughost directly, with no shell between, so the signal reaches plughost
    // itself. If exec fails, _exit(127) ends the child without running the parent's exit handlers.
    if (child == 0) {
      ::execl(PLUGHOST_PATH, PLUGHOST_PATH, "save", SORRPSF_PATH, in.c_str(), "-o", path("out.sxf").c_str(),
              "--lossless", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the temporary exists, then interrupt. A save that ends
    // without one ever being seen wrote its result some other way, which
    // is the fault this guards against, so it fails rather than skips.
    bool seen = false, exited = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The folder is polled every millisecond for up to 30 s. The loop stops as soon as a temporary
    // appears or the child has ended.
    while (!seen && !exited && std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : std::filesystem::directory_iterator(dir))
        seen = seen || e.path().filename().string().rfind(".plughost-", 0) == 0;
      if (seen) break;
      exited = ::waitpid(child, &status, WNOHANG) == child;
      if (!exited) ::usleep(1000);
    }
    // A child that has already exited is not signalled. The `seen` assertion below then fails it.
    if (!exited) {
      ::kill(child, sig);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(seen) << "the save never wrote through a temporary file (signal " << sig << ")";
    // The child must end by this very signal, not by a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    // Only the input is left: no out.sxf and no temporary.
    EXPECT_EQ(Listing(), "in.png ") << sig;
  }
}

}  // namespace
