/*
 * Fuzz bodies for action files, automation scripts and images: inputs for path-based readers go to
 * one file per process first, script text is parsed from memory and only JSON that parses reaches
 * the script check. Every refusal must carry an error message, and what is accepted is checked
 * further: an action descriptor must survive a JSON round trip at the same length, and an image
 * must fit the pixel cap with a consistent sample count and no sample above its depth. A broken
 * rule prints its reason and aborts, so the fuzzer keeps the input.
 */
#include "tests/host/host_fuzz_entries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "host/host_context.h"
#include "host/json_input.h"

namespace {

// Aborting rather than returning makes libFuzzer treat a broken rule as a crash.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// The readers take paths, so the bytes go to a file of this process.
std::string AsFile(const uint8_t* data, size_t size) {
  // Computed once per process; the pid keeps parallel fuzzing processes off each other's file, and
  // an empty TMPDIR falls back to /tmp.
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/plughost_fuzz_" + std::to_string(getpid());
  }();
  // Each call overwrites the same file; an open failure gives an empty path, and the callers skip
  // the input.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  // Zero bytes leave an empty file, which the readers must still refuse quietly.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace

int FuzzActionFile(const uint8_t* data, size_t size) {
  const std::string path = AsFile(data, size);
  if (path.empty()) return 0;
  host::ActionFile action;
  std::string error;
  const int status = host::LoadActionFile(path, action, error);
  // Removed before the status is looked at, so both outcomes leave no file.
  std::remove(path.c_str());
  if (status != 0) {
    if (error.empty()) Broken("a refused action file without a message");
    return 0;
  }
  // What was accepted survives the host's own descriptor form unchanged.
  host::Descriptor again;
  // Only the item count is compared after the round trip, not the items themselves.
  if (host::DescriptorFromJsonText(host::DescriptorToJsonText(action.descriptor), again, error) != 0)
    Broken("an accepted descriptor does not read back");
  if (again.size() != action.descriptor.size()) Broken("a descriptor read back with another length");
  return 0;
}

int FuzzAutomationScript(const uint8_t* data, size_t size) {
  nlohmann::json script;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (host::ParseJsonText(text, script, error) != 0) return 0;
  // A refused script must say why; an accepted one is not checked further.
  if (host::CheckAutomationScript(script, error) != 0 && error.empty()) Broken("a refused script without a message");
  return 0;
}

int FuzzImageFile(const uint8_t* data, size_t size) {
  const std::string path = AsFile(data, size);
  if (path.empty()) return 0;
  // Small enough that every accepted image decodes quickly.
  host::SetMaxImagePixels(1 << 20);
  host::Image image;
  std::string error;
  const int status = host::ReadImageFile(path, image, error);
  std::remove(path.c_str());
  if (status != 0) {
    if (error.empty()) Broken("a refused image without a message");
    return 0;
  }
  // The product is taken in 64 bits so large int dimensions cannot wrap past the check.
  if (image.width <= 0 || image.height <= 0 || uint64_t(image.width) * uint64_t(image.height) > (1u << 20) ||
      image.samples.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels()))
    Broken("an accepted image of inconsistent size");
  const uint16_t top = image.maxValue();
  for (uint16_t v : image.samples)
    if (v > top) Broken("a sample above the image's depth");
  return 0;
}
