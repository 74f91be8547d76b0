// Embedded bit-plane coding of one stripe: the entry points that run the
// coder (sxf_coder_passes.h) in either direction, with its bit I/O
// (sxf_bit_io.h), lookup tables (sxf_coder_tables.h) and tree-order
// gathering and scattering (sxf_tree_order.h), all in this one translation
// unit so that the tuned hot loops inline as they were written to.
#include "format/codec/sxf_coder.h"

#include <cstring>

#include "format/codec/sxf_coder_passes.h"
#include "format/codec/sxf_tree_order.h"
#include "format/codec/sxf_weights.h"

namespace sxf {
namespace {

template <bool kEncode, typename T>
int16_t Coder<kEncode, T>::Prepare(int& planes) {
  result_ = StripeResult{};
  BuildWeights(job_, geo_);
  B b{&s_, 0, 0};
  b.Load();
  uint32_t k5 = 0;
  for (int i = 0; i < 5; ++i) k5 |= b.Code(0) << i;
  planes_ = b.Stopped() ? 0 : static_cast<int32_t>(k5);
  b.Store();
  planes = planes_;
  result_.planes = planes_;
  if (planes_ == 0) {
    result_.quality = 1024;
    result_.passes = 0;
    result_.ended = s_.endOfData == 2;
  }
  return kSxfOk;
}

template <bool kEncode, typename T>
int16_t Coder<kEncode, T>::CodePlanes(int K) {
  planes_ = K;
  result_.planes = K;
  B b{&s_, 0, 0};
  b.Load();
  for (int32_t tree = 0; tree < geo_.trees; ++tree) {
    const uint32_t g = static_cast<uint32_t>(tree) << geo_.treeShift;
    Visit(g, Coef(g, 0, 0));
    job_.sigIndex[sigSize_++] = size_;
    job_.pendIndex[pendSize_++] = size_;
    ListEntry& e = job_.list[size_++];
    e.g = g;
    e.f = 0x80;
    e.w = Weights(g)[0];
    e.minW = Weights(g)[geo_.nodesPerTree];
  }
  pq_ = SxfPassesForQuality(job_.quality, K);
  pf_ = SxfPassesForQuality(job_.freeQuality, K);
  const int R = job_.rawPlanes;
  int k = K;
  bool finished = false;
  for (; k > R; --k) {
    SignificancePass(b, k);
    if (b.Stopped() || !CountPass(b)) {
      finished = true;
      break;
    }
    SortingPass(b, k);
    if (b.Stopped() || !CountPass(b)) {
      finished = true;
      break;
    }
    RefinementPass(b, k);
    if (b.Stopped() || !CountPass(b)) {
      finished = true;
      break;
    }
    Progress(K - k + 1, K);
  }
  if (!finished && !keyFailed_) {
    count_ += RawTail(b, k);
    Progress(K, K);
  }
  b.Store();
  if (keyFailed_) return kSxfWrongKey;
  result_.passes = count_;
  int32_t q = SxfQualityForPasses(count_, K);
  if (q > 1024) q = 1024;
  result_.quality = q <= 0 ? 1 : q;
  result_.ended = !kEncode && s_.endOfData != 0;
  return kSxfOk;
}

// Decoder: the bitmap of visited nodes, or null when the coefficients are
// cleared before decoding. A stripe known to hold a bit per coefficient or
// more visits most of its nodes: clearing them all at once costs less than a
// check at every visit, and the trees are then copied out whole.
uint64_t* VisitedBits(const StripeJob& job) { return job.coarseApart ? job.visited : nullptr; }

int16_t DecodeRun(const StripeJob& job, StripeResult& result) {
  Coder<false, uint32_t> wide(job, result);
  int K = 0;
  int16_t status = wide.Prepare(K);
  if (status != kSxfOk || K == 0) return status;
  // Otherwise coefficients are zeroed node by node as the nodes are visited,
  // so that large areas that stay zero are never touched twice.
  const size_t nodes = StripeNodeCount(job.channels, job.codedWidth, job.stripeHeight, job.tables->levels);
  uint64_t* visited = VisitedBits(job);
  if (visited != nullptr) {
    std::memset(visited, 0, (nodes + 63) / 64 * sizeof(uint64_t));
  } else {
    std::memset(job.ordered, 0, nodes * 4 * (K <= 15 ? sizeof(uint16_t) : sizeof(uint32_t)));
  }
  if (K <= 15) {
    Coder<false, uint16_t> coder(job, result);
    coder.UseVisited(visited);
    return coder.CodePlanes(K);
  }
  wide.UseVisited(visited);
  return wide.CodePlanes(K);
}

template <typename T>
int16_t CodeGathered(const StripeJob& job, int32_t K, StripeResult& result) {
  Coder<true, T> coder(job, result);
  coder.WritePlanes(K);
  result.planes = K;
  if (K == 0) {
    result.quality = 1024;
    return kSxfOk;
  }
  return coder.CodePlanes(K);
}

}  // namespace

size_t StripeTreeCount(int32_t channels, int32_t codedWidth, int32_t stripeHeight, int32_t levels) {
  return static_cast<size_t>(channels) * static_cast<size_t>(codedWidth >> levels) *
         static_cast<size_t>(stripeHeight >> levels);
}

size_t StripeNodeCount(int32_t channels, int32_t codedWidth, int32_t stripeHeight, int32_t levels) {
  return StripeTreeCount(channels, codedWidth, stripeHeight, levels) << (2 * (levels - 1));
}

void GatherTreeRows(const StripeJob& job, GatherState& gather, int32_t treeRow, const uint32_t* src,
                    int32_t srcRows) {
  const Geometry geo = StripeGeometry(job);
  if (treeRow == 0) {
    gather = GatherState{};
    BuildWeights(job, geo);
  }
  // Largest magnitude first (one read of rows still in cache), so that the
  // gather can write 16-bit words directly while they suffice.
  const int32_t rows = 1 << job.tables->levels;
  uint32_t any = 0;
  for (int32_t c = 0; c < job.channels; ++c) {
    const uint32_t* row = src + static_cast<ptrdiff_t>(c) * srcRows * job.codedWidth;
    for (size_t i = 0; i < static_cast<size_t>(rows) * job.codedWidth; ++i) {
      const uint32_t negative = 0u - (row[i] >> 31);
      any |= (row[i] ^ negative) - negative;
    }
  }
  const size_t samples = static_cast<size_t>(job.channels) * job.stripeHeight * job.codedWidth;
  if (!gather.wide && (gather.any | any) >= 0x8000u) {
    // The first magnitude beyond 15 bits: the 16-bit words gathered so far
    // become 32-bit words, from the end so that none is overwritten unread.
    const uint16_t* narrow = reinterpret_cast<const uint16_t*>(job.ordered);
    for (size_t i = samples; i-- > 0;) {
      const uint32_t u = narrow[i];
      job.ordered[i] = ((u & 0x8000u) << 16) | (u & 0x7FFFu);
    }
    gather.wide = true;
  }
  gather.any |= any;
  StripeResult unused{};
  const int32_t K = gather.wide
                        ? Coder<true, uint32_t>(job, unused).GatherTrees(treeRow, treeRow + 1, src, srcRows)
                        : Coder<true, uint16_t>(job, unused).GatherTrees(treeRow, treeRow + 1, src, srcRows);
  if (K > gather.planes) gather.planes = K;
}

int16_t EncodeStripe(const StripeJob& job, const GatherState& gather, StripeResult& result) {
  result = StripeResult{};
  // A magnitude of 2^31 cannot be held; it cannot come from real samples either.
  if ((gather.any & kSignBit) != 0 || gather.planes > 31) return kSxfSourceOutOfRange;
  // Every magnitude within 15 bits: 16-bit words whatever the plane count
  // (bits above 14 read as zero through the magnitude mask).
  return gather.wide ? CodeGathered<uint32_t>(job, gather.planes, result)
                     : CodeGathered<uint16_t>(job, gather.planes, result);
}

int16_t DecodeStripe(const StripeJob& job, StripeResult& result) { return DecodeRun(job, result); }

void ScatterTreeRows(const StripeJob& job, int32_t planes, int32_t rowFirst, int32_t rowEnd, uint32_t* out,
                     int32_t outRows) {
  if (planes == 0) {
    std::memset(out, 0, static_cast<size_t>(job.channels) * outRows * job.codedWidth * sizeof(uint32_t));
    return;
  }
  StripeResult unused{};
  if (planes <= 15) {
    Coder<false, uint16_t> coder(job, unused);
    coder.UseVisited(VisitedBits(job));
    coder.Scatter(rowFirst, rowEnd, out, outRows);
  } else {
    Coder<false, uint32_t> coder(job, unused);
    coder.UseVisited(VisitedBits(job));
    coder.Scatter(rowFirst, rowEnd, out, outRows);
  }
}

}  // namespace sxf
