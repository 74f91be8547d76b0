// Helpers of the SXF module tests (see sorrpsf_support.h).
#include "tests/format/plugin/sorrpsf_support.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace sxftest {

// Reads exactly four characters of key, so shorter keys are padded with spaces, as in "Md  ".
host::DescriptorItem Int(const char* key, int value) {
  host::DescriptorItem i;
  i.key = PI_FOURCC(key[0], key[1], key[2], key[3]);
  i.type = typeInteger;
  i.integer = value;
  return i;
}

// key, type and value are each packed from their first four characters.
host::DescriptorItem Enum(const char* key, const char* type, const char* value) {
  host::DescriptorItem i;
  i.key = PI_FOURCC(key[0], key[1], key[2], key[3]);
  i.type = typeEnumerated;
  i.enumType = PI_FOURCC(type[0], type[1], type[2], type[3]);
  i.enumValue = PI_FOURCC(value[0], value[1], value[2], value[3]);
  return i;
}

// The text is stored as given. Any length limit is applied by the module, not here.
host::DescriptorItem Text(const char* key, const std::string& value) {
  host::DescriptorItem i;
  i.key = PI_FOURCC(key[0], key[1], key[2], key[3]);
  i.type = typeText;
  i.bytes = value;
  return i;
}

host::Descriptor Script(std::initializer_list<host::DescriptorItem> items) { return host::Descriptor(items); }

// Returns the first item with the key, or nullptr if there is none. The pointer stays valid only
// while d lives unchanged.
const host::DescriptorItem* Find(const host::Descriptor& d, const char* key) {
  const OSType k = PI_FOURCC(key[0], key[1], key[2], key[3]);
  for (const auto& i : d)
    if (i.key == k) return &i;
  return nullptr;
}

// If the file cannot be opened, the result is an empty vector rather than an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {
// An in-memory file that the codec's stream reads through Fill and Seek. pos is the read offset
// into bytes.
struct MemFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};
// Copies at most n bytes from pos and returns the count, which is 0 at the end. With 100 bytes and
// n = 4096, the first call returns 100 and the next returns 0.
int32_t Fill(void* c, uint8_t* b, int32_t n) {
  auto* f = static_cast<MemFile*>(c);
  size_t k = std::min(size_t(n), f->bytes.size() - f->pos);
  std::copy_n(f->bytes.data() + f->pos, k, b);
  f->pos += k;
  return int32_t(k);
}
// Moves relative to pos and clamps the result to [0, size]. At pos 10, a move of -20 lands on 0.
int32_t Seek(void* c, int32_t d) {
  auto* f = static_cast<MemFile*>(c);
  f->pos = size_t(std::clamp<int64_t>(int64_t(f->pos) + d, 0, int64_t(f->bytes.size())));
  return 0;
}
}  // namespace

// The header is reset and given the codec's defaults before SxfReadHeader fills it. The codec's
// status is returned unchanged.
int ReadSxfHeader(const std::string& path, SxfHeader& header) {
  MemFile file{FileBytes(path), 0};
  std::vector<uint8_t> buffer(4096);
  SxfDecodeState state{};
  // The 4096-byte buffer is the stream's read buffer. It must outlive the SxfReadHeader call,
  // which it does as a local.
  SxfStreamInitRead(&state.stream, buffer.data(), 4096, 0, Fill, Seek, &file);
  SxfWorkspace ws{};
  ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&ws);
  header = SxfHeader{};
  SxfHeaderDefaults(&header);
  return SxfReadHeader(&header, &state, &ws);
}

void ModuleTest::SetUp() {
  std::string error;
  host::LoadOptions options;
  options.freshCopy = true;
  // freshCopy loads a new copy of the module, so each test starts without module state left by an
  // earlier one.
  ASSERT_EQ(host::LoadModule(SORRPSF_PATH, options, module, error), 0) << error;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Replaces '/', '<' and '>', which gtest puts into parameterised names, so that the name can be
  // used as one directory component.
  for (char& c : name)
    if (c == '/' || c == '<' || c == '>') c = '_';
  // The process id keeps runs of the same test in separate processes from sharing a directory.
  dir = std::filesystem::temp_directory_path() / ("sorrpsf_" + name + "_" + std::to_string(getpid()));
  // A directory left behind by an earlier run is removed first, so that no stale files affect
  // comparisons.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

void ModuleTest::TearDown() {
  std::error_code ignored;
  // The error_code overload does not throw, so failing to remove the directory cannot fail the
  // test.
  std::filesystem::remove_all(dir, ignored);
}

int16_t ModuleTest::Save(const host::Image& image, const std::string& path, const host::Descriptor& script,
                         int16_t playInfo, host::FormatRun* run) {
  host::FormatOptions options;
  options.replay = script;
  options.playInfo = playInfo;
  options.dataWord = &dataWord;
  host::FormatRun local;
  std::string error;
  // The call's own return value is ignored; the module's result in the run is what gets returned.
  host::SaveWithFormat(module, image, path, options, error, &local);
  // The run is copied to the caller only when asked for, so the recorded descriptor is available
  // to callers that pass run.
  if (run) *run = local;
  return local.result;
}

int16_t ModuleTest::Open(const std::string& path, host::Image& image, host::FormatRun* run) {
  host::FormatOptions options;
  options.dataWord = &dataWord;
  host::FormatRun local;
  std::string error;
  int rc = host::OpenWithFormat(module, path, options, image, error, &local);
  if (run) *run = local;
  // If the host fails while the module reported 0, the failure is turned into -1 so that it still
  // shows as non-zero.
  if (rc != 0 && local.result == 0) return -1;
  return local.result;
}

}  // namespace sxftest
