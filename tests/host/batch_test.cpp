// Batches: plughost filter|save|open MODULE IN... -O OUTDIR [-j N]. Every
// file is its own run: a bad one is reported on one line with its name and
// skipped, the others are written whole, the exit status says whether all
// succeeded, the number of workers changes no byte of any result, and
// Ctrl-C leaves no partial file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/batch.h"
#include "tests/host/plughost_batch_support.h"

namespace {

class Batch : public hosttest::PidScratchRun {
 protected:
  // A filter batch replays an action: the test filter's inversion.
  std::string filter(const std::vector<std::string>& inputs, const std::string& out, const std::string& more = "") {
    std::ofstream(path("invert.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
        {"key": "Dt  ", "type": "TEXT", "value": "op=invert"}]})";
    std::string args = std::string("filter ") + Q(HOST_TEST_FILTER);
    for (const auto& in : inputs) args += " " + Q(in);
    return args + " -O " + Q(out) + " --replay " + Q(path("invert.json")) + more;
  }
  // A few small photographs of every kind the batch meets: PNG, TIFF, JPEG, grey.
  std::vector<std::string> photos() {
    std::string error;
    const host::Image rgb = hosttest::Photo("coffee.png", 48, 32);
    EXPECT_EQ(host::WriteImageFile(path("a.png"), rgb, error), 0) << error;
    EXPECT_EQ(host::WriteImageFile(path("b.tif"), hosttest::To16(hosttest::Photo("chelsea.png", 40, 30)), error), 0);
    EXPECT_EQ(host::WriteImageFile(path("c.jpg"), hosttest::Photo("astronaut.png", 40, 40), error), 0);
    EXPECT_EQ(host::WriteImageFile(path("d.png"), hosttest::Photo("camera.png", 30, 20), error), 0);
    return {path("a.png"), path("b.tif"), path("c.jpg"), path("d.png")};
  }
};

TEST_F(Batch, ABadFileIsReportedAndTheOthersAreWritten) {
  std::vector<std::string> inputs = photos();
  // Damaged in the middle: a PNG cut short.
  const std::string whole = Slurp(path("a.png"));
  std::ofstream(path("broken.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  inputs.insert(inputs.begin() + 2, path("broken.png"));
  const std::string out = folder("out");
  // And one result that cannot be written: a folder stands where it would go.
  std::filesystem::create_directory(out + "/c.jpg");
  Result r = Run(filter(inputs, out, " -j 2"));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(NamesIn(out), "a.png b.tif c.jpg d.png ");
  EXPECT_TRUE(std::filesystem::is_directory(out + "/c.jpg"));
  // One line for each bad file, naming it, and the count.
  EXPECT_EQ(Lines(r.err), 3) << r.err;
  EXPECT_NE(r.err.find("plughost: " + path("broken.png") + " failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("plughost: " + path("c.jpg") + " failed: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 of 5 files failed"), std::string::npos) << r.err;
  // The others are the filter's results: inverted.
  host::Image before, after;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(path("a.png"), before, error), 0);
  ASSERT_EQ(host::ReadImageFile(out + "/a.png", after, error), 0) << error;
  ASSERT_EQ(before.samples.size(), after.samples.size());
  for (size_t i = 0; i < before.samples.size(); ++i) ASSERT_EQ(after.samples[i], 255 - before.samples[i]) << i;

  // Every file good: exit status 0 and nothing said.
  const std::string again = folder("again");
  r = Run(filter(photos(), again));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(NamesIn(again), "a.png b.tif c.jpg d.png ");
}

TEST_F(Batch, OneOrTwoWorkersWriteTheSameBytes) {
  const std::vector<std::string> inputs = photos();
  const std::string one = folder("one"), two = folder("two");
  ASSERT_EQ(Run(filter(inputs, one, " -j 1")).status, 0);
  ASSERT_EQ(Run(filter(inputs, two, " -j 2 --compression lzw")).status, 2) << "PNG results cannot take it";
  ASSERT_EQ(Run(filter(inputs, two, " -j 2")).status, 0);
  for (const char* name : {"a.png", "b.tif", "c.jpg", "d.png"})
    EXPECT_EQ(Slurp(one + "/" + name), Slurp(two + "/" + name)) << name;
}

TEST_F(Batch, SaveAndOpenInBatches) {
  const std::vector<std::string> inputs = {Photo("x.png", 40, 30), Photo("y.png", 36, 28)};
  const std::string sxf = folder("sxf"), back = folder("back");
  Result r = Run(std::string("save ") + Q(SORRPSF_PATH) + " " + Q(inputs[0]) + " " + Q(inputs[1]) + " -O " + Q(sxf) +
                 " --lossless -j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(NamesIn(sxf), "x.sxf y.sxf ");
  r = Run(std::string("open ") + Q(SORRPSF_PATH) + " " + Q(sxf + "/x.sxf") + " " + Q(sxf + "/y.sxf") + " -O " +
          Q(back) + " --as png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(NamesIn(back), "x.png y.png ");
  host::Image original, reopened;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(inputs[1], original, error), 0);
  ASSERT_EQ(host::ReadImageFile(back + "/y.png", reopened, error), 0) << error;
  EXPECT_TRUE(original.samples == reopened.samples);
}

// A worker's failure is one line: the module's own message, which the
// batch does not show, takes the place of the pointer to it.
TEST(BatchLines, WorkerFailureKeepsTheModuleMessage) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"plughost: cannot save a.sxf: the module failed (see its message above)\n",
       "cannot save a.sxf: the module failed"},
      {"Out of memory while coding.\nplughost: cannot save a.sxf: the module failed (see its message above)\n",
       "cannot save a.sxf: the module failed: Out of memory while coding."},
      {"  first line\r\nsecond line\nplughost: cannot open b.sxf: the module refused it (see its message above)\n",
       "cannot open b.sxf: the module refused it: first line second line"},
      {"plughost: cannot read c.png: damaged PNG\n", "cannot read c.png: damaged PNG"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::WorkerFailureLine(c.text), c.line) << c.text;
}

TEST_F(Batch, BadUsageStopsBeforeAnyWork) {
  const std::vector<std::string> inputs = photos();
  std::filesystem::create_directory(path("other"));
  std::string error;
  ASSERT_EQ(host::WriteImageFile(path("other/a.png"), hosttest::Photo("coffee.png", 8, 8), error), 0);
  const std::string out = folder("out");
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {filter(inputs, out, " -j 0"), 2, "-j takes"},
      {filter(inputs, out, " --record " + Q(path("r.json"))), 2, "cannot be used with -O"},
      {filter(inputs, out, " -o " + Q(path("x.png"))), 2, "cannot be used with -O"},
      {filter({inputs[0], path("other/a.png")}, out), 2, "would both be written to"},
      {filter(inputs, out, " --as tif --compression lzw --png-level 4"), 2, "--png-level is for PNG"},
      {filter(inputs, out, " --frobnicate"), 2, "unknown option"},
      {std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(inputs[0]) + " -O " + Q(out), 2, "needs --replay"},
      {filter(inputs, path("missing")), 1, "no such folder"},
      {filter(inputs, inputs[0]), 1, "is a file, not a folder"},
      {std::string("filter ") + Q(SORRPSF_PATH) + " " + Q(inputs[0]) + " -O " + Q(out) + " --replay " +
           Q(path("invert.json")),
       1, "not a filter module"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(NamesIn(out), "");
}

// The batch takes its checks from the single run's options: every option
// that names one file or one session is refused with -O, whatever its
// spelling, and a value option keeps its value from being taken for an input.
TEST_F(Batch, OneRunOptionsAreRefusedAndValuesAreNotInputs) {
  const std::vector<std::string> inputs = photos();
  const std::string out = folder("out");
  struct Case {
    std::string more;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {" --output " + Q(path("x.png")), 2, "--output names one run"},
      {" --title T", 2, "--title names one run"},
      {" --dialog", 2, "--dialog names one run"},
      {" --ui-log " + Q(path("log.txt")), 2, "--ui-log names one run"},
      {" --screenshot " + Q(path("shots")), 2, "--screenshot names one run"},
      {" --jobs", 2, "--jobs takes a number of workers"},
      {" --as bmp", 2, "--as takes png, tif or jpg"},
      {" --select", 2, "--select needs T,L,B,R"},
  };
  for (const Case& c : cases) {
    Result r = Run(filter(inputs, out, c.more));
    EXPECT_EQ(r.status, c.status) << c.more << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.more << "\n" << r.err;
  }
  // Without -O, the value "-O" of --title is a title: a single run that needs -o.
  Result r = Run(std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(inputs[0]) + " --title -O");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("filter needs -o OUT"), std::string::npos) << r.err;
  EXPECT_EQ(NamesIn(out), "");
}

TEST_F(Batch, CtrlCStopsEveryWorkerAndLeavesNoPartialFile) {
  // Large enough, and in one-row strips, that the batch is still running when it is stopped.
  std::string error;
  const host::Image big = hosttest::Photo("astronaut.png", 512, 512);
  std::vector<std::string> inputs;
  for (int n = 0; n < 12; ++n) {
    inputs.push_back(path("p" + std::to_string(n) + ".tif"));
    ASSERT_EQ(host::WriteImageFile(inputs.back(), big, error), 0) << error;
  }
  std::ofstream(path("slow.json")) << R"({"format": "plughost action", "version": 1, "descriptor": [
      {"key": "Dt  ", "type": "TEXT", "value": "op=invert;strip=1"}]})";
  const std::string out = folder("out");
  std::vector<std::string> argv = {PLUGHOST_PATH, "filter", HOST_TEST_FILTER};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  for (const char* a : {"-O", "", "-j", "2", "--replay", ""}) argv.push_back(a);
  argv[argv.size() - 5] = out;
  argv.back() = path("slow.json");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);  // its own group, as a shell gives a foreground job
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  // Stopped once the workers are writing, as a user would on seeing it start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && NamesIn(out).empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::kill(-pid, SIGINT);  // the whole group, as the terminal does
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string left = NamesIn(out);
  if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the batch finished before it could be stopped";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(left.find(".plughost-"), std::string::npos) << left;
  // Whatever was written is whole.
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    host::Image image;
    EXPECT_EQ(host::ReadImageFile(e.path().string(), image, error), 0) << error;
  }
  EXPECT_LT(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 12);
}

TEST_F(Batch, AWorkerKilledOutrightLeavesNoTemporary) {
  // A big 16-bit result written at the slowest PNG level, so its worker is
  // caught while writing; one file, so no later write tidies up after it.
  std::string error;
  const std::vector<std::string> inputs = {path("p.png")};
  ASSERT_EQ(host::WriteImageFile(inputs[0], hosttest::To16(hosttest::Photo("astronaut.png", 512, 512)), error), 0);
  const std::string out = folder("out");
  std::string args = filter(inputs, out, " --png-level 9");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", (std::string("exec '") + PLUGHOST_PATH + "' " + args + " 2>/dev/null").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The first temporary seen names its worker: .plughost-<pid>-XXXXXX. A
  // result that never goes through a temporary is itself the fault this
  // guards against, so not seeing one fails.
  bool seen = false, killed = false, exited = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!killed && !exited && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : std::filesystem::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".plughost-", 0) != 0) continue;
      seen = true;
      killed = ::kill(pid_t(std::atol(name.c_str() + 10)), SIGKILL) == 0;
      break;
    }
    exited = !killed && ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!exited) ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(seen) << "the result was never written through a temporary file";
  // A worker that finished between the sighting and the kill still has to
  // have left nothing behind; otherwise the batch reports the lost file.
  if (!killed) {
    EXPECT_EQ(NamesIn(out).find(".plughost-"), std::string::npos) << NamesIn(out);
    return;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(NamesIn(out).find(".plughost-"), std::string::npos) << NamesIn(out);
}

}  // namespace
