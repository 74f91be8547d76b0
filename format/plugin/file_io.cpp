// File access on the host's open data fork and the module's own buffers.
// Reads and writes move at most 65535 bytes per platform call, the way the
// host's 16-bit-count file routines do; a platform failure is remembered as
// -19 (read) or -20 (write) for the step's result.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "format/plugin/format_state.h"
#include "platform/sys/large_block.h"

namespace sorrpsf {
namespace {

constexpr int32_t kMaxTransfer = 65535;

int Descriptor(const FormatState& s) { return int(s.record->dataFork); }

}  // namespace

int16_t FileRead(FormatState& s, uint8_t* buffer, int32_t count, int32_t* got) {
  *got = 0;
  while (*got < count) {
    int32_t want = count - *got;
    if (want > kMaxTransfer) want = kMaxTransfer;
    ssize_t n = ::read(Descriptor(s), buffer + *got, size_t(want));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s.fileError = readErr;
      return readErr;
    }
    if (n == 0) break;
    *got += int32_t(n);
  }
  return noErr;
}

int32_t FileFill(void* context, uint8_t* buffer, int32_t maxBytes) {
  auto& s = *static_cast<FormatState*>(context);
  if (maxBytes > int32_t(kIoBufferSize)) maxBytes = int32_t(kIoBufferSize);
  int32_t got = 0;
  if (FileRead(s, buffer, maxBytes, &got) != noErr) return -1;
  s.bytesRead += uint32_t(got);
  return got;
}

int32_t FileFlush(void* context, const uint8_t* data, int32_t count) {
  auto& s = *static_cast<FormatState*>(context);
  int32_t done = 0;
  while (done < count) {
    int32_t chunk = count - done;
    if (chunk > kMaxTransfer) chunk = kMaxTransfer;
    ssize_t n = ::write(Descriptor(s), data + done, size_t(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.fileError = writErr;
      return 1;
    }
    done += int32_t(n);
  }
  return 0;
}

int32_t FileSeek(void* context, int32_t distance) {
  auto& s = *static_cast<FormatState*>(context);
  return ::lseek(Descriptor(s), distance, SEEK_CUR) < 0 ? -1 : 0;
}

int16_t FileSeekStart(FormatState& s) {
  return ::lseek(Descriptor(s), 0, SEEK_SET) < 0 ? int16_t(readErr) : int16_t(noErr);
}

int16_t AllocateCodecBuffers(FormatState& s, int first) {
  for (int i = first; i < 5; ++i) {
    if (s.workspace.buffer[i]) continue;
    // Not cleared: the codec sets what it reads, and a decode at a low rate
    // never touches most of its workspace, so those pages are never faulted in.
    void* p = SysLargeBlockAlloc(s.workspace.bufferSize[i] ? s.workspace.bufferSize[i] : 16);
    if (!p) {
      FreeCodecBuffers(s);
      return memFullErr;
    }
    s.workspace.buffer[i] = p;
  }
  return noErr;
}

void FreeCodecBuffers(FormatState& s) {
  for (void*& b : s.workspace.buffer) {
    SysLargeBlockFree(b);
    b = nullptr;
  }
}

void FreeHostBand(FormatState& s) {
  if (s.bandBufferId && s.record && s.record->bufferProcs) {
    s.record->bufferProcs->unlockProc(s.bandBufferId);
    s.record->bufferProcs->freeProc(s.bandBufferId);
  }
  s.bandBufferId = nullptr;
  s.band = nullptr;
}

}  // namespace sorrpsf
