// The circuit handle: what previews and the filtering pass hold. Its copies
// of the circuit's shape and depths are refreshed after every change.
#include <cstring>

#include "filter/colour/circuit/circuit_internal.h"

namespace {

// Called after wrapping and after each depth change, so the handle's copies match the circuit.
void Refresh(CCHandle* h) {
  const ColorCircuit* cc = h->circuit;
  h->nIn = cc->nIn;
  h->nOut = cc->nOut;
  h->inSpace = cc->inSpace;
  h->outSpace = cc->outSpace;
  h->precision = cc->precision;
  h->inDepth = cc->inDepth;
  h->outDepth = cc->outDepth;
}

}  // namespace

int CCHandleWrap(ColorCircuit* cc, CCHandle** out) {
  if (!out) {
    CCFree(cc);
    return kErrParam;
  }
  *out = nullptr;
  if (!cc) return kErrParam;
  // On every failure path the circuit is freed, so a caller never frees it after calling
  // CCHandleWrap.
  auto* h = static_cast<CCHandle*>(GuardedAlloc(sizeof(CCHandle)));
  if (!h) {
    CCFree(cc);
    return kErrMemory;
  }
  std::memset(h, 0, sizeof *h);
  h->circuit = cc;
  Refresh(h);
  *out = h;
  return kOk;
}

void CCHandleFree(CCHandle* handle) {
  if (!handle) return;
  CCFree(handle->circuit);
  GuardedFree(handle);
}

int CCHandleSetDepth(CCHandle* handle, int side, int depth) {
  if (!handle || !handle->circuit) return kErrParam;
  int status = CCSetPhysicalDataPath(handle->circuit, side, depth);
  // Refreshes even when setting the depth fails, so the copies show whatever state the circuit is
  // left in.
  Refresh(handle);
  return status;
}

int CCHandleEvaluate(const CCHandle* handle, long count, const ChannelRun* in, const ChannelRun* out) {
  if (!handle) return kErrParam;
  // A handle without a circuit is passed through; CCEvaluate returns kErrParam for a missing
  // circuit.
  return CCEvaluate(handle->circuit, count, in, out);
}
