// The coder of one stripe: the significance, sorting and refinement passes
// per plane, the raw tail, the key word and the quality bookkeeping, in one
// template for both directions so that encoder and decoder stay mirror
// images. A part of sxf_coder.cpp, included there only: the passes are
// called once per plane and inlined there, and the hot member loops keep the
// bit reader in registers; internal linkage keeps it so.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "format/codec/sxf_bit_io.h"
#include "format/codec/sxf_coder.h"
#include "format/codec/sxf_coder_tables.h"
#include "format/codec/sxf_weights.h"

namespace sxf {
namespace {

template <typename T>
struct QuadOf;
template <>
struct QuadOf<uint16_t> {
  typedef uint16_t type __attribute__((vector_size(8)));
};
template <>
struct QuadOf<uint32_t> {
  typedef uint32_t type __attribute__((vector_size(16)));
};

template <bool kEncode, typename T>
class Coder {
 public:
  Coder(const StripeJob& job, StripeResult& result)
      : job_(job), result_(result), s_(*job.stream), t_(*job.tables), geo_(StripeGeometry(job)) {}

  // Decoder: weights and the plane count K from the stream.
  int16_t Prepare(int& planes);
  int16_t CodePlanes(int K);
  // Encoder: gathers the trees of tree rows [rowFirst, rowEnd) of every
  // channel from `src` (stripe layout, srcRows rows per channel) into tree
  // order in T words and bounds each tree while it is in cache; returns the
  // planes those trees need.
  int32_t GatherTrees(int32_t rowFirst, int32_t rowEnd, const uint32_t* src, int32_t srcRows);
  // Encoder: codes K (five bits).
  void WritePlanes(int32_t K) {
    B b{&s_, 0, 0};
    b.Load();
    for (int i = 0; i < 5; ++i) b.Code((static_cast<uint32_t>(K) >> i) & 1u);
    b.Store();
  }
  // Decoder: coefficients are zeroed node by node when a node is first
  // visited; `bits` (one per node) records the visited nodes. Null: the
  // caller cleared every coefficient.
  void UseVisited(uint64_t* bits) { visited_ = bits; }

  // Decoder: tree order back to the stripe layout, in two's complement, for
  // the trees of tree rows [rowFirst, rowEnd) of every channel; `out` holds
  // outRows rows per channel. Coefficients of nodes never visited are zero
  // (sxf_tree_order.h).
  void Scatter(int32_t rowFirst, int32_t rowEnd, uint32_t* out, int32_t outRows) const;

  // Coefficient words: sign in the top bit, magnitude below.
  static constexpr int kTop = static_cast<int>(sizeof(T) * 8 - 1);
  static constexpr uint32_t kSignT = 1u << kTop;
  static constexpr uint32_t kMagT = kSignT - 1u;

 private:
  using B = Bits<kEncode>;

  // A node's four coefficients as one vector: the decoder's member updates
  // are the same arithmetic in four lanes, chosen by masks instead of branches.
  using Quad = typename QuadOf<T>::type;
  static Quad LoadQuad(const T* c) {
    Quad q;
    std::memcpy(&q, c, sizeof q);
    return q;
  }
  static void StoreQuad(T* c, Quad q) { std::memcpy(c, &q, sizeof q); }
  static Quad Splat(uint32_t v) {
    const T t = static_cast<T>(v);
    return Quad{t, t, t, t};
  }
  // All ones in lane j where bit j of `bits` is set (`first`: where bit 3 - j is).
  static Quad Lanes(uint32_t bits) { return (Quad)((Splat(bits) & Quad{1, 2, 4, 8}) != Quad{}); }
  static Quad LanesFirst(uint32_t bits) { return (Quad)((Splat(bits) & Quad{8, 4, 2, 1}) != Quad{}); }

  // Decoder with lazy zeroing: the node's four coefficients start at zero
  // when it is first visited.
  void Visit(uint32_t g, T* c) {
    if constexpr (!kEncode) {
      if (visited_ == nullptr) return;
      uint64_t& word = visited_[g >> 6];
      const uint64_t bit = uint64_t{1} << (g & 63);
      if (word & bit) return;
      word |= bit;
      c[0] = c[1] = c[2] = c[3] = 0;
    }
  }

  // Coefficients are coded from a copy in tree order: a node's four members
  // sit next to each other. For a stripe coded at a low rate the decoder
  // keeps the coarse nodes of all trees apart, ahead of the rest: such a
  // stripe visits little more than those, and they then fill a few pages
  // instead of one page per tree.
  size_t Slot(uint32_t g) const {
    if constexpr (kEncode) return g;
    if (!job_.coarseApart) return g;
    // A sixteenth of every tree's nodes are coarse (there are at least
    // three levels), so the tree's coarse start is a shift of g.
    const size_t treeStart = (g >> geo_.treeShift) << (geo_.treeShift - 4);
    const uint32_t n = g & static_cast<uint32_t>(geo_.nodesPerTree - 1);
    return n < static_cast<uint32_t>(geo_.coarseNodes) ? treeStart + n : g + geo_.fineShift - treeStart;
  }
  T* Coef(uint32_t g, int32_t, int j) const { return reinterpret_cast<T*>(job_.ordered) + 4 * Slot(g) + j; }
  int32_t NodeOf(uint32_t g) const { return static_cast<int32_t>(g & (geo_.nodesPerTree - 1)); }
  // Weights of node g's tree: node weights, then the smallest below each node.
  const uint8_t* Weights(uint32_t g) const { return job_.treeWeights[g >> geo_.treeShift]; }

  // Tests members [j0, jEnd) of entry e, whose coefficients start at c,
  // that are not yet significant at plane k.
  void CodeMembers(B& b, ListEntry& e, T* c, int32_t n, int j0, int jEnd, int k) {
    uint16_t f = e.f;
    if (n != 0) {
      const int i = k - e.w - 1;
      if (i < 0) {
        // Every member has no bits left: all count as finished.
        e.f = static_cast<uint16_t>(f | kAllSig);
        return;
      }
      // One bit index for all four; members already significant read and
      // write nothing, without branching on the data.
      const uint32_t recon = Reconstruct(i);
      if constexpr (!kEncode) {
        // While the word holds all eight bits the four members can take, one
        // table lookup on them says which become significant, their signs and
        // the bits used.
        if (b.Holds(8)) {
          const uint32_t sig = ((f >> 6) & 1u) | ((f >> 3) & 2u) | (f & 4u) | ((f << 3) & 8u);
          const uint32_t take = kMemberBits[((sig ^ 15u) << 8) | b.Peek8()];
          b.Skip(static_cast<int>(take & 15u));
          const Quad select = Lanes(take >> 4);
          const Quad value = (Lanes(take >> 8) & Splat(kSignT)) | Splat(recon);
          StoreQuad(c, (LoadQuad(c) & ~select) | (value & select));
          e.f = static_cast<uint16_t>(f | (take >> 16));
          return;
        }
      }
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const uint32_t open = ((f >> (6 - 2 * j)) & 1u) ^ 1u;
        if constexpr (kEncode) {
          // Masked: 16-bit words may be tested at bit 15 and above when
          // the weights raise the plane count past 15.
          const uint32_t bit = ((c[j] & kMagT) >> i) & open;
          b.Put((((bit << 1) | (c[j] >> kTop)) & (0u - bit)), static_cast<int>(open + bit));
          f |= static_cast<uint16_t>((SigBit(j) << 8) * (bit & 1u));
        } else {
          const uint32_t bit = b.CodeIf(open);
          const uint32_t sign = b.CodeIf(bit);
          const uint32_t select = (0u - bit) & (0u - static_cast<uint32_t>(s_.endOfData == 0));
          c[j] = static_cast<T>((c[j] & ~select) | (((sign << kTop) | recon) & select));
          f |= static_cast<uint16_t>((SigBit(j) << 8) & select);
        }
      }
      e.f = f;
      return;
    }
    for (int j = j0; j < jEnd; ++j) {
      if (f & SigBit(j)) continue;
      const int i = k - (n == 0 ? e.w - kNode0Drop[j] : e.w) - 1;
      if (i < 0) {
        f |= SigBit(j);
        continue;
      }
      T* m = c + j;
      if constexpr (kEncode) {
        // Bit, and the sign after a one, in one write.
        const uint32_t bit = ((*m & kMagT) >> i) & 1u;
        b.Put(bit ? 2u | (*m >> kTop) : 0u, 1 + static_cast<int>(bit));
        f |= static_cast<uint16_t>((SigBit(j) << 8) * bit);
        continue;
      }
      // Decoder: bit, then a sign only after a one, without branching on data.
      const uint32_t bit = b.Code(0);
      const uint32_t sign = b.CodeIf(bit);
      if (b.Stopped()) break;
      const uint32_t select = 0u - bit;
      *m = static_cast<T>((*m & ~select) | (((sign << kTop) | Reconstruct(i)) & select));
      f |= static_cast<uint16_t>((SigBit(j) << 8) * bit);
    }
    e.f = f;
  }

  // Encoder: set bounds, four per node that has sets (the nodes above the
  // finest level): a quarter of the memory that one entry per node would take.
  const uint8_t* Bounds(uint32_t g) const {
    return job_.bounds + 4 * (static_cast<size_t>(g >> geo_.treeShift) * t_.finestFirst + NodeOf(g));
  }
  bool SetSignificant(uint32_t g, int j, int k) const { return Bounds(g)[j] >= k; }

  // The walks go through the list in order, the coefficients lie elsewhere:
  // each entry's coefficients are located, and fetched, sixteen entries ahead
  // of their use. `order` lists the positions walked (null: all of them).
  class Ahead {
   public:
    Ahead(const Coder& coder, const ListEntry* list, const uint32_t* order, uint32_t count)
        : coder_(coder), list_(list), order_(order), count_(count) {
      for (uint32_t i = 0; i < kDistance && i < count && !kEncode; ++i) Locate(i);
    }
    T* Next(uint32_t i) {
      if (i + kDistance < count_) __builtin_prefetch(Locate(i + kDistance));
      // The encoder's coefficients lie in plain node order: finding them
      // again costs less than keeping them.
      if constexpr (kEncode) return coder_.Coef(Node(i), 0, 0);
      return ring_[i % kRing];
    }

   private:
    static constexpr uint32_t kDistance = 16, kRing = 32;
    uint32_t Node(uint32_t i) const { return list_[order_ ? order_[i] : i].g; }
    T* Locate(uint32_t i) {
      T* c = coder_.Coef(Node(i), 0, 0);
      if constexpr (!kEncode) ring_[i % kRing] = c;
      return c;
    }
    const Coder& coder_;
    const ListEntry* list_;
    const uint32_t* order_;
    uint32_t count_;
    T* ring_[kRing];
  };

  void SignificancePass(B& b, int k) {
    ListEntry* list = job_.list;
    const uint32_t* order = job_.sigIndex;
    Ahead ahead(*this, list, order, sigSize_);
    for (uint32_t si = 0; si < sigSize_; ++si) {
      T* c = ahead.Next(si);
      ListEntry& e = list[order[si]];
      if ((e.f & kAllSig) == kAllSig) continue;
      const int32_t n = NodeOf(e.g);
      // Four insignificant members that stay so: four zero bits.
      if ((e.f & kAllSig) == 0 && n != 0) {
        const int i = k - e.w - 1;
        if (i >= 0) {
          if constexpr (kEncode) {
            if ((((c[0] | c[1] | c[2] | c[3]) & kMagT) >> i) == 0) {
              b.Code4(0);
              if (b.Stopped()) return;
              continue;
            }
          } else {
            if (b.PeekZero4()) continue;
          }
        }
      }
      CodeMembers(b, e, c, n, 0, (n == 0 && (e.f & 0x80)) ? 1 : 4, k);
      if (b.Stopped()) return;
    }
  }

  void SortingPass(B& b, int k) {
    ListEntry* list = job_.list;
    for (uint32_t pi = 0; pi < pendSize_; ++pi) {
      if (pi + 8 < pendSize_) {
        const uint32_t ahead = list[job_.pendIndex[pi + 8]].g;
        const uint32_t an = static_cast<uint32_t>(NodeOf(ahead));
        if (kEncode) __builtin_prefetch(Bounds(ahead));
        __builtin_prefetch(Coef(ahead - an + 4 * an, 0, 0));
      }
      ListEntry& e = list[job_.pendIndex[pi]];
      uint16_t f = e.f;
      if (!(f & kAllPend)) continue;
      const uint32_t g = e.g;
      const int32_t n = NodeOf(g);
      if (n == 0 && (f & kDetailPend) == kDetailPend) {
        const uint32_t any =
            kEncode ? (SetSignificant(g, 1, k) || SetSignificant(g, 2, k) || SetSignificant(g, 3, k)) : 0;
        if (!b.Code(any)) {
          if (b.Stopped()) return;
          continue;
        }
      } else if ((f & kAllPend) == kAllPend) {
        const uint32_t any = kEncode ? (SetSignificant(g, 0, k) || SetSignificant(g, 1, k) ||
                                        SetSignificant(g, 2, k) || SetSignificant(g, 3, k))
                                     : 0;
        if (!b.Code(any)) {
          if (b.Stopped()) return;
          continue;
        }
      }
      if (b.Stopped()) return;
      if (k - 1 < e.minW) {
        e.f = static_cast<uint16_t>(f & ~kAllPend);
        continue;
      }
      for (int j = 0; j < 4; ++j) {
        if (!(f & PendBit(j))) continue;
        const uint32_t sig = b.Code(kEncode ? SetSignificant(g, j, k) : 0);
        if (b.Stopped()) break;
        if (!sig) continue;
        f = static_cast<uint16_t>(f & ~PendBit(j));
        if (n == 0 && j == 0) {
          // The three detail sets are examined in this same visit: deferring
          // them to the next plane would drop the top bit of any descendant
          // that is significant at this plane.
          e.f = f;
          CodeMembers(b, e, Coef(g, 0, 0), 0, 1, 4, k);
          f = e.f | kDetailPend;
          if (b.Stopped()) break;
          continue;
        }
        const int32_t childNode = 4 * n + j;
        const uint32_t child = g - static_cast<uint32_t>(n) + static_cast<uint32_t>(childNode);
        const uint32_t at = size_++;
        ListEntry& ce = list[at];
        T* cc = Coef(child, childNode, 0);
        Visit(child, cc);
        ce.g = child;
        ce.f = 0;
        const uint8_t* w = Weights(child);
        ce.w = w[childNode];
        ce.minW = w[geo_.nodesPerTree + childNode];
        CodeMembers(b, ce, cc, childNode, 0, 4, k);
        if (childNode < t_.finestFirst) {
          ce.f |= kAllPend;
          job_.pendIndex[pendSize_++] = at;
        }
        if (b.Stopped()) break;
      }
      e.f = f;
      if (b.Stopped()) return;
    }
  }

  void RefinementPass(B& b, int k) {
    ListEntry* list = job_.list;
    uint32_t kept = 0;
    uint32_t idx = 0;
    uint32_t sigSize = 0;
    uint32_t pendSize = 0;
    bool stopped = false;
    Ahead ahead(*this, list, nullptr, size_);
    for (; idx < size_ && !stopped; ++idx) {
      T* const c = ahead.Next(idx);
      ListEntry e = list[idx];
      uint16_t f = e.f;
      const int32_t n = NodeOf(e.g);
      if ((f & kAllSig) && n != 0) {
        // All members share one weight: one bit index, one pair of masks.
        const int i = k - e.w - 1;
        if (i >= 0) {
          const uint32_t clear = ~((1u << i) | (i >= 1 ? 1u << (i - 1) : 0u));
          const uint32_t set = i >= 3 ? 1u << (i - 3) : 0u;
          // Decoder, while the word holds the bits: the common case of the
          // lower planes, four significant members, takes its four bits at once.
          bool done = false;
          if constexpr (!kEncode) {
            uint32_t bits = 0;
            if ((f & kAllSig) == kAllSig && b.Take4(bits)) {
              const Quad q = LoadQuad(c);
              StoreQuad(c, (q & Splat(clear)) | Splat(set) | (LanesFirst(bits) & Splat(1u << i)));
              done = true;
            } else if (b.Holds(4)) {
              const uint32_t sig = ((f >> 6) & 1u) | ((f >> 3) & 2u) | (f & 4u) | ((f << 3) & 8u);
              const uint32_t pick = kMemberPick[(sig << 4) | (b.Peek8() >> 4)];
              b.Skip(static_cast<int>(pick >> 4));
              const Quad q = LoadQuad(c);
              const Quad select = Lanes(sig);
              const Quad refined = (q & Splat(clear)) | Splat(set) | (Lanes(pick) & Splat(1u << i));
              StoreQuad(c, (q & ~select) | (refined & select));
              done = true;
            }
          }
          for (int j = 0; j < 4 && !done; ++j) {
            const uint32_t sig = (f >> (6 - 2 * j)) & 1u;
            if constexpr (kEncode) {
              b.Put((c[j] >> i) & sig, static_cast<int>(sig));
            } else {
              const uint32_t bit = b.CodeIf(sig);
              const uint32_t select = (0u - sig) & (0u - static_cast<uint32_t>(s_.endOfData == 0));
              c[j] = static_cast<T>((c[j] & ~select) | (((c[j] & clear) | set | (bit << i)) & select));
            }
          }
          if (b.Stopped()) stopped = true;
        }
      } else if (f & kAllSig) {
        for (int j = 0; j < 4; ++j) {
          if (!(f & SigBit(j))) continue;
          const int i = k - (e.w - kNode0Drop[j]) - 1;
          if (i < 0) continue;
          T* m = c + j;
          const uint32_t bit = b.Code(kEncode ? (*m >> i) & 1u : 0);
          if (b.Stopped()) {
            stopped = true;
            break;
          }
          if (!kEncode) *m = static_cast<T>((*m & kSignT) | Refine(*m & kMagT, i, bit));
        }
      }
      f = static_cast<uint16_t>((f | (f >> 8)) & 0xFF);
      e.f = f;
      const int lowest = n == 0 ? e.w - 2 : e.w;
      if (k - lowest - 1 > 0 || (f & kAllPend)) {
        // The significance and sorting walks visit only the entries that
        // still need them, in list order.
        if ((f & kAllSig) != kAllSig) job_.sigIndex[sigSize++] = kept;
        if (f & kAllPend) job_.pendIndex[pendSize++] = kept;
        list[kept++] = e;
      }
    }
    // Keep the unvisited rest when stopping early.
    for (; idx < size_; ++idx) list[kept++] = list[idx];
    size_ = kept;
    sigSize_ = sigSize;
    pendSize_ = pendSize;
  }

  // Returns false when coding must stop: quality reached, key mismatch or end.
  bool CountPass(B& b) {
    ++count_;
    if (count_ >= pq_) return false;
    if (count_ >= pf_) {
      if (!KeyWord(b)) return false;
      pf_ = pq_;
    }
    return true;
  }

  bool KeyWord(B& b) {
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) v |= b.Code((job_.keyWord >> i) & 1u) << i;
    if (b.Stopped()) return false;
    if (!kEncode && v != job_.keyWord) {
      keyFailed_ = true;
      return false;
    }
    return true;
  }

  void RawNode(B& b, uint32_t g, int32_t n, int u) {
    T* c = Coef(g, n, 0);
    Visit(g, c);
    if constexpr (kEncode) {
      for (int bit = u - 1; bit >= 0; --bit) {
        b.Code4((((c[0] >> bit) & 1u) << 3) | (((c[1] >> bit) & 1u) << 2) | (((c[2] >> bit) & 1u) << 1) |
                ((c[3] >> bit) & 1u));
      }
      for (int j = 0; j < 4; ++j) {
        const uint32_t m = c[j] & kMagT;
        const uint32_t needed = (m != 0) & ((m >> u) == 0);
        b.Put((c[j] >> kTop) & needed, static_cast<int>(needed));
      }
    } else {
      const uint32_t mask = u >= kTop ? kMagT : ((1u << u) - 1u);
      // The usual node, the last plane or two: its bits and signs are in
      // hand, and read two planes and then the signs at a time.
      if (u <= 7 && b.Holds(4 * u + 4)) {
        uint32_t spread = 0;
        int left = u;
        for (; left >= 2; left -= 2) {
          spread = (spread << 2) | kRawPlanes[b.Peek8()];
          b.Skip(8);
        }
        if (left != 0) {
          spread = (spread << 1) | kRawPlanes[b.Peek8() >> 4];
          b.Skip(4);
        }
        // Members that were zero and now are not take a sign. Bytes of
        // spread stay below 128, so adding 0x7F per byte carries nowhere;
        // the multiplication gathers the four byte flags into bits 21-24.
        const uint32_t flags = ((((spread & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | spread) >> 7) & 0x01010101u;
        const uint32_t nonzero = static_cast<uint32_t>((flags * uint64_t{0x204081}) >> 21);
        uint32_t zero = 0;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) zero |= static_cast<uint32_t>((c[j] & kMagT) == 0) << j;
        const uint32_t needed = zero & nonzero & 15u;
        const uint32_t signs = kMemberPick[(needed << 4) | (b.Peek8() >> 4)];
        b.Skip(static_cast<int>(signs >> 4));
        const Quad planes{static_cast<T>(spread & 0xFFu), static_cast<T>((spread >> 8) & 0xFFu),
                          static_cast<T>((spread >> 16) & 0xFFu), static_cast<T>(spread >> 24)};
        const Quad clear = Splat(mask) | (Lanes(needed) & Splat(kSignT));
        StoreQuad(c, (LoadQuad(c) & ~clear) | planes | (Lanes(signs) & Splat(kSignT)));
        return;
      }
      uint32_t low[4] = {0, 0, 0, 0};
      for (int bit = u - 1; bit >= 0; --bit) {
        const uint32_t v = b.Code4(0);
        low[0] |= ((v >> 3) & 1u) << bit;
        low[1] |= ((v >> 2) & 1u) << bit;
        low[2] |= ((v >> 1) & 1u) << bit;
        low[3] |= (v & 1u) << bit;
      }
      if (b.Stopped()) return;
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        const uint32_t before = c[j] & kMagT;
        const uint32_t m = (before & ~mask) | low[j];
        const uint32_t needed = (before == 0) & (m != 0);
        const uint32_t read = b.CodeIf(needed) << kTop;
        if (b.Stopped()) return;
        const uint32_t select = 0u - needed;
        c[j] = static_cast<T>((c[j] & kSignT & ~select) | (read & select) | m);
      }
    }
  }

  // Returns the passes to add to the count.
  int32_t RawTail(B& b, int k) {
    const int32_t a = pq_ - count_;
    int32_t stopAt = pf_ - count_;
    if (a <= 1) return 1;
    if (stopAt <= 1) {
      if (!KeyWord(b)) return 0;
      stopAt = a;
    }
    int32_t i = 1;
    const int32_t L = t_.levels;
    for (int level = L - 1; level >= 1; --level) {
      for (int orient = 0; orient < 3; ++orient) {
        const int band = (L - 1 - level) * 3 + orient;
        const int32_t* nodes = t_.bandNodes + t_.bandStart[band];
        const int32_t nodeCount = t_.bandStart[band + 1] - t_.bandStart[band];
        for (int32_t tree = 0; tree < geo_.trees; ++tree) {
          const uint32_t g0 = static_cast<uint32_t>(tree) << geo_.treeShift;
          const uint8_t* w = Weights(g0);
          for (int32_t q = 0; q < nodeCount; ++q) {
            const int32_t n = nodes[q];
            const int u = k - w[n];
            if (u > 0) RawNode(b, g0 + static_cast<uint32_t>(n), n, u);
          }
          if (b.Stopped()) return i;
        }
        if (3 * k - 2 >= 3 * level - orient) {
          ++i;
          if (i == a) return a;
          if (i >= stopAt) {
            if (!KeyWord(b)) return keyFailed_ ? 0 : i;
            stopAt = a;
          }
        }
      }
    }
    return a;
  }

  void ScatterTree(int32_t tree, uint32_t* dst) const;

  void Progress(int planesDone, int K) {
    if (job_.progress == nullptr || job_.stripeTotal <= 0 || K <= 0) return;
    int32_t v =
        (100 / job_.stripeTotal) * (job_.stripeNumber - 1) + (100 / job_.stripeTotal / K) * planesDone;
    job_.progress(job_.progressContext, v > 100 ? 100 : v);
  }

  const StripeJob& job_;
  StripeResult& result_;
  SxfStream& s_;
  const TreeTables& t_;
  Geometry geo_;
  uint32_t size_ = 0;
  uint32_t sigSize_ = 0;
  uint32_t pendSize_ = 0;
  int32_t count_ = 0;
  int32_t pq_ = 0;
  int32_t pf_ = 0;
  int32_t planes_ = 0;
  bool keyFailed_ = false;
  uint64_t* visited_ = nullptr;
};

}  // namespace
}  // namespace sxf
