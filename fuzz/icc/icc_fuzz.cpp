// libFuzzer target: ICC profiles from arbitrary bytes. Whatever the reader
// accepts is copied tag by tag into a new profile, written and read back;
// what it refuses must be refused with a status, never a crash.
#include <cstdint>
#include <vector>

#include "filter/icc/icc_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.push_back(0);  // a block even for an empty input
  FileSpec spec;
  if (FileSpecSetMemory(&spec, bytes.data(), bytes.size(), size) != 0) return 0;
  FileStream s;
  if (StreamOpen(&s, &spec, "rb") != 0) return 0;
  IccHeader header;
  IccTagTable table{};
  IccProfile profile{};
  int status = IccReadHeader(&s, &header);
  if (status == kOk) status = IccReadTagTable(&s, &header, &table);
  const IccHeaderParams params{0, 0, 1, 0, header.manufacturer, header.model};
  if (status == kOk) status = IccProfileStart(&profile, &params);
  for (uint32_t i = 0; i < table.count && status == kOk; ++i) {
    IccTag tag;
    status = IccReadTagParsed(&s, &table, int(i), &tag);
    if (status == kOk) status = IccAddTag(&profile, &tag);
  }
  StreamClose(&s);
  if (status != kOk && status != kErrFormat && status != kErrMemory) __builtin_trap();
  if (status == kOk) {
    uint32_t length = 0;
    if (IccProfileLayout(&profile, &length) == kOk) {
      std::vector<uint8_t> out(length + 1);
      FileSpec outSpec;
      FileSpecSetMemory(&outSpec, out.data(), out.size(), 0);
      if (IccProfileWrite(&profile, &outSpec) != kOk || outSpec.length != length) __builtin_trap();
      FileStream back;
      IccHeader again;
      IccTagTable againTable{};
      StreamOpen(&back, &outSpec, "rb");
      if (IccReadHeader(&back, &again) != kOk || IccReadTagTable(&back, &again, &againTable) != kOk ||
          againTable.count != table.count)
        __builtin_trap();
      IccTagTableFree(&againTable);
      StreamClose(&back);
    }
  }
  IccProfileFree(&profile);
  IccTagTableFree(&table);
  return 0;
}
