// The create and edit flows driven through their choosers and alerts: the
// layout of a created profile, refusals with their own messages, saving over
// the input, a write that fails half-way, and cancelled choosers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>

#include "filter/base/guarded_alloc.h"
#include "filter/icc/icc_profile.h"
#include "tests/filter/icc/icc_flow_support.h"
#include "tests/support/special_files.h"

namespace {

ino_t Inode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

TEST_F(IccFlowTest, CreatedProfileHasItsFourTagsAGoldenHeaderAndWhiteAtL100) {
  const std::string path = Path("golden.icc");
  Answer({Quoted(path)});
  ASSERT_EQ(IccCreateProfile(state, &pars, "/images/photo.tif"), kOk);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"golden.icc"});  // no temporary file left
  const Bytes file = ReadBytes(path);
  ASSERT_GE(file.size(), 180u);
  EXPECT_EQ(Get32(file, 0), file.size());

  const std::vector<TagEntry> tags = TagTable(file);
  ASSERT_EQ(tags.size(), 4u);
  const char* order[] = {"desc", "cprt", "wtpt", "A2B0"};
  size_t data = 0;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tags[i].sig, order[i]);
    EXPECT_EQ(tags[i].offset, 132 + 4 * 12 + data) << order[i];
    data += (tags[i].size + 3) / 4 * 4;
  }
  EXPECT_EQ(file.size(), 132 + 4 * 12 + data);
  EXPECT_EQ(tags[0].size, 90u + 3 * 7);  // "golden" and its terminator
  EXPECT_EQ(tags[3].size, 52u + 2 * (3 * 4096 + 41 * 41 * 41 * 3 + 3 * 4096));

  // Everything but the creation date (bytes 24..35) is fixed.
  Bytes header(file.begin(), file.begin() + 128);
  const Bytes golden = ReadBytes(std::string(VALLO_SOURCE_DIR) + "/tests/filter/icc/data/created_header.bin");
  ASSERT_EQ(golden.size(), 128u);
  std::copy(golden.begin() + 24, golden.begin() + 36, header.begin() + 24);
  EXPECT_EQ(header, golden);

  const Bytes cprt = TagData(file, tags[1]);
  EXPECT_NE(std::string(cprt.begin() + 8, cprt.end()).find("Vallohue"), std::string::npos);
  // CLUT entry (40, 40, 40) is the last one: white without a correction.
  const size_t white = tags[3].offset + 52 + 2 * 3 * 4096 + 2 * 3 * (41 * 41 * 41 - 1);
  EXPECT_EQ(file[white] << 8 | file[white + 1], 65280);
  EXPECT_EQ(file[white + 2] << 8 | file[white + 3], 32768);
  EXPECT_EQ(file[white + 4] << 8 | file[white + 5], 32768);
}

TEST_F(IccFlowTest, CancelledChoosersAreSilentAndWriteNothing) {
  Answer({"null", "null"});
  EXPECT_EQ(IccCreateProfile(state, &pars, "photo.tif"), kErrCancel);
  EXPECT_EQ(IccEditProfile(state, &pars), kErrCancel);
  const std::string input = Path("in.icc");
  WriteLcmsInputProfile(input);
  Answer({Quoted(input), "null"});  // the save chooser of the edit
  EXPECT_EQ(IccEditProfile(state, &pars), kErrCancel);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"in.icc"});
}

TEST_F(IccFlowTest, EditRefusesProfilesItCannotEditWithoutWritingAnything) {
  const std::string created = Path("created.icc");
  Answer({Quoted(created)});
  ASSERT_EQ(IccCreateProfile(state, &pars, "x"), kOk);
  const Bytes good = ReadBytes(created);
  const std::vector<TagEntry> tags = TagTable(good);
  const size_t lutAt = tags[3].offset;
  struct Case {
    const char* name;
    void (*damage)(Bytes&, size_t lutAt);
    const char* alert;
  } cases[] = {
      {"display.icc", [](Bytes& b, size_t) { Put32(b, 12, 0x6D6E7472); }, "display.icc 并非 ICC 输入方案。"},
      {"link.icc", [](Bytes& b, size_t) { Put32(b, 12, 0x6C696E6B); }, "link.icc 并非 ICC 输入方案。"},
      {"cmyk.icc", [](Bytes& b, size_t) { Put32(b, 16, 0x434D594B); }, "cmyk.icc 并非 RGB ICC 输入方案。"},
      {"rgbpcs.icc", [](Bytes& b, size_t) { Put32(b, 20, 0x52474220); },
       "rgbpcs.icc 的 PCS 并非 Lab 或 XYZ."},
      {"matrix.icc", [](Bytes& b, size_t) { Put32(b, 132 + 36, 0x72545243); },
       "matrix.icc 并非基于 LUT 的 ICC 输入方案。"},
      {"cut.icc", [](Bytes& b, size_t) { b.resize(b.size() / 2); }, nullptr},
      {"bigclut.icc", [](Bytes& b, size_t at) { b[at + 10] = 255; }, nullptr},
      {"twooutputs.icc", [](Bytes& b, size_t at) { b[at + 9] = 2; }, nullptr},
      {"badoffset.icc", [](Bytes& b, size_t) { Put32(b, 132 + 4, 0x7FFFFFF0); }, nullptr},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(bad, lutAt);
    const std::string path = Path(c.name);
    WriteBytes(path, bad);
    alerts.clear();
    Answer({Quoted(path), Quoted(Path("never.icc"))});
    EXPECT_EQ(IccEditProfile(state, &pars), kErrFormat) << c.name;
    ASSERT_EQ(alerts.size(), 1u) << c.name;
    if (c.alert)
      EXPECT_EQ(alerts[0], c.alert);
    else  // damage is reported as a data format error while reading the file
      EXPECT_EQ(alerts[0], "数据格式出错 当 读取文件 " + path + ".") << c.name;
    EXPECT_FALSE(std::filesystem::exists(Path("never.icc"))) << c.name;
    EXPECT_EQ(ReadBytes(path), bad) << c.name;
  }
}

// A chooser can hand back a folder, a FIFO nobody writes to, a socket or a
// device: each is one alert naming it, at once, and nothing is written. An
// alarm ends the test process should the read ever wait on the FIFO.
TEST_F(IccFlowTest, EditRefusesSpecialFilesAtOnce) {
  std::vector<specialfiles::Special> specials;
  ASSERT_TRUE(specialfiles::Make(dir, "in", &specials));
  for (const specialfiles::Special& s : specials) {
    alerts.clear();
    Answer({Quoted(s.path), Quoted(Path("never.icc"))});
    ::alarm(20);
    const int status = IccEditProfile(state, &pars);
    ::alarm(0);
    EXPECT_NE(status, kOk) << s.what;
    ASSERT_EQ(alerts.size(), 1u) << s.what;
    EXPECT_NE(alerts[0].find(s.path), std::string::npos) << alerts[0];
    EXPECT_FALSE(std::filesystem::exists(Path("never.icc"))) << s.what;
  }
}

TEST_F(IccFlowTest, SavingOverTheInputReplacesItThroughATemporaryFile) {
  const std::string input = Path("scanner.icc");
  WriteLcmsInputProfile(input);
  const Bytes before = ReadBytes(input);
  const ino_t inode = Inode(input);
  CorrectedPars(&pars);
  Answer({Quoted(input), Quoted(input)});
  ASSERT_EQ(IccEditProfile(state, &pars), kOk);
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"scanner.icc"});
  EXPECT_NE(Inode(input), inode);  // a new file took the name
  const Bytes after = ReadBytes(input);
  const std::vector<TagEntry> old = TagTable(before), now = TagTable(after);
  ASSERT_EQ(now.size(), old.size());
  for (size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(now[i].sig, old[i].sig);
    EXPECT_EQ(now[i].size, old[i].size) << old[i].sig;  // A2B0 keeps its size too
    if (old[i].sig != "A2B0")
      EXPECT_EQ(TagData(after, now[i]), TagData(before, old[i])) << old[i].sig;  // the description too
    else
      EXPECT_NE(TagData(after, now[i]), TagData(before, old[i]));
  }
}

TEST_F(IccFlowTest, AFailedWriteKeepsTheFileOfThatNameAndLeavesNoPartialFile) {
  const std::string target = Path("keep.icc");
  WriteBytes(target, Bytes{'o', 'l', 'd'});
  Answer({Quoted(target)});
  // The profile is near 460 kB; the file-size limit breaks the write after 64 kB.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  const int status = IccCreateProfile(state, &pars, "x");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, kErrWrite);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "写入文件出错 当 写入方案 " + target + ".");
  EXPECT_EQ(ReadBytes(target), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"keep.icc"});
}

// An input profile of our own making whose A2B0 holds the working space's
// colours at a 9^3 grid: lut8 with Lab, or lut16 with XYZ.
Bytes OwnInputProfile(const EditPars* p, int precision, bool lab) {
  IccProfile profile;
  const IccHeaderParams header{0, 0, lab ? 1 : 0, 0, IccSig("VLLO"), 42};
  IccProfileCreate(&profile, &header, "own", "c");
  IccLut lut{};
  lut.precision = precision;
  lut.inputs = lut.outputs = lut.gridPoints = 3;
  lut.gridPoints = 9;
  lut.matrix[0] = lut.matrix[4] = lut.matrix[8] = 65536;
  lut.inEntries = lut.outEntries = 256;
  const int max = precision == 1 ? 255 : 65535;
  lut.inTables = static_cast<uint16_t*>(GuardedAlloc(2 * 3 * 256));
  lut.outTables = static_cast<uint16_t*>(GuardedAlloc(2 * 3 * 256));
  lut.clut = static_cast<uint16_t*>(GuardedAlloc(2 * 3 * 729));
  for (int i = 0; i < 3 * 256; ++i) lut.inTables[i] = lut.outTables[i] = uint16_t((i % 256) * max / 255);
  for (int k = 0; k < 729; ++k) {
    const float rgb[3] = {k / 81 / 8.0f, k / 9 % 9 / 8.0f, k % 9 / 8.0f};
    double v[3];
    if (lab) {
      WorkingRgbToLab(p, rgb, v);
      v[0] *= 2.55, v[1] += 128, v[2] += 128;
    } else {
      WorkingRgbToXyz(p, rgb, v);
      for (double& x : v) x *= 32768;
    }
    for (int c = 0; c < 3; ++c)
      lut.clut[3 * k + c] = uint16_t(std::lround(std::clamp(v[c], 0.0, double(max))));
  }
  IccAddLutTag(&profile, IccSig("A2B0"), &lut);
  uint32_t size = 0;
  IccProfileLayout(&profile, &size);
  Bytes bytes(size);
  FileSpec spec;
  FileSpecSetMemory(&spec, bytes.data(), bytes.size(), 0);
  IccProfileWrite(&profile, &spec);
  IccProfileFree(&profile);
  return bytes;
}

TEST_F(IccFlowTest, EditingWithoutACorrectionKeepsLut8LabAndLut16XyzTables) {
  struct Case {
    const char* name;
    int precision;
    bool lab;
    int tolerance;  // in table steps
  } cases[] = {{"lut8lab.icc", 1, true, 1}, {"lut16xyz.icc", 2, false, 2}};
  for (const Case& c : cases) {
    const std::string input = Path(c.name), edited = Path("edited.icc");
    const Bytes before = OwnInputProfile(&pars, c.precision, c.lab);
    WriteBytes(input, before);
    Answer({Quoted(input), Quoted(edited)});
    ASSERT_EQ(IccEditProfile(state, &pars), kOk) << c.name;
    const Bytes after = ReadBytes(edited);
    EXPECT_EQ(Get32(after, 20), Get32(before, 20));  // the PCS
    EXPECT_EQ(Get32(after, 48), IccSig("VLLO"));     // manufacturer and model copied
    EXPECT_EQ(Get32(after, 52), 42u);
    const size_t tables = (c.precision == 1 ? 48 : 52) + c.precision * 3 * 256;
    const size_t clutBefore = TagTable(before)[2].offset + tables,
                 clutAfter = TagTable(after)[2].offset + tables;
    auto entry = [&](const Bytes& b, size_t at) { return c.precision == 1 ? b[at] : b[at] << 8 | b[at + 1]; };
    int worst = 0;
    for (size_t i = 0; i < 3 * 729; ++i) {
      const int was = entry(before, clutBefore + c.precision * i);
      const int now = entry(after, clutAfter + c.precision * i);
      worst = std::max(worst, std::abs(now - was));
    }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

}  // namespace
