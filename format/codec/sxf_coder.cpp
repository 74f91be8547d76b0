// Embedded bit-plane coding of one stripe: node weights and set bounds, the
// significance / sorting / refinement passes per plane, the raw tail, the key
// word and the quality bookkeeping. One template serves both directions.
#include "format/codec/sxf_coder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "format/codec/sxf_stream.h"

namespace sxf {
namespace {

constexpr uint32_t kSignBit = 0x80000000u;
constexpr int kNode0Drop[4] = {0, 1, 1, 2};

inline uint16_t SigBit(int j) { return static_cast<uint16_t>(0x40 >> (2 * j)); }
inline uint16_t PendBit(int j) { return static_cast<uint16_t>(0x80 >> (2 * j)); }
constexpr uint16_t kAllSig = 0x55;
constexpr uint16_t kAllPend = 0xAA;
constexpr uint16_t kDetailPend = 0x2A;

// Significance tests of a node's four members from the next eight bits of
// the stream: a member not yet significant takes one bit, and after a one its
// sign. Indexed by (open members, bit j for member j) << 8 | the eight bits;
// each entry holds the bits used (bits 0-3), the members that become
// significant (bits 4-7), their signs (bits 8-11), and those members' flags
// as a coding-list entry sets them during a plane (bits 16 and up).
constexpr uint32_t MemberBits(uint32_t open, uint32_t bits) {
  uint32_t used = 0, newly = 0, signs = 0, flags = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!((open >> j) & 1u)) continue;
    const uint32_t bit = (bits >> (7 - used++)) & 1u;
    if (!bit) continue;
    const uint32_t sign = (bits >> (7 - used++)) & 1u;
    newly |= 1u << j;
    signs |= sign << j;
    flags |= (0x40u >> (2 * j)) << 8;
  }
  return used | newly << 4 | signs << 8 | flags << 16;
}
constexpr uint32_t MemberBitsAt(uint32_t i) { return MemberBits(i >> 8, i & 255u); }

// Raw planes: the eight bits of two planes of a node's four members, the
// higher plane first, spread to one byte per member (member j in byte j).
constexpr uint32_t RawPlanePair(uint32_t bits) {
  uint32_t spread = 0;
  for (uint32_t j = 0; j < 4; ++j)
    spread |= ((((bits >> (7 - j)) & 1u) << 1) | ((bits >> (3 - j)) & 1u)) << (8 * j);
  return spread;
}

// One bit from the stream for each of some of a node's members, in member
// order: the refinement bits of the significant members, the signs of the
// members that a node's raw planes have just made nonzero. Indexed by (those
// members, bit j for member j) << 4 | the next four bits; each entry holds
// the members' bits (bit j for member j) and the bits used (bits 4 and up).
constexpr uint32_t MemberPick(uint32_t i) {
  uint32_t used = 0, signs = 0;
  for (uint32_t j = 0; j < 4; ++j)
    if ((i >> (4 + j)) & 1u) signs |= ((i >> (3 - used++)) & 1u) << j;
  return signs | used << 4;
}

template <uint32_t N, uint32_t (*F)(uint32_t)>
struct Table {
  uint32_t entry[N];
  constexpr Table() : entry() {
    for (uint32_t i = 0; i < N; ++i) entry[i] = F(i);
  }
  constexpr uint32_t operator[](uint32_t i) const { return entry[i]; }
};
constexpr Table<16 * 256, MemberBitsAt> kMemberBits;
constexpr Table<256, RawPlanePair> kRawPlanes;
constexpr Table<256, MemberPick> kMemberPick;

inline uint32_t Reconstruct(int i) {
  uint32_t v = 1u << i;
  if (i >= 2) v |= 1u << (i - 2);
  if (i >= 3) v |= 1u << (i - 3);
  return v;
}

inline uint32_t Refine(uint32_t mag, int v, uint32_t bit) {
  mag &= ~(1u << v);
  if (v >= 1) mag &= ~(1u << (v - 1));
  if (v >= 3) mag |= 1u << (v - 3);
  if (bit) mag |= 1u << v;
  return mag;
}

inline int BitLength(uint32_t m) { return static_cast<int>(std::bit_width(m)); }

inline bool Inside(const SxfRegion& r, int64_t x, int64_t y) {
  return r.left <= x && x <= static_cast<int64_t>(r.left) + r.width && r.top <= y &&
         y <= static_cast<int64_t>(r.top) + r.height;
}

struct Geometry {
  int32_t treesX, treesY, trees, nodesPerTree, treeShift;
  int32_t coarseNodes;  // decoder: nodes 0 .. coarseNodes - 1 of every tree are stored apart
  size_t fineShift;     // decoder: (trees - 1) * coarseNodes
};

Geometry StripeGeometry(const StripeJob& job) {
  Geometry g{};
  const int32_t L = job.tables->levels;
  g.treesX = job.codedWidth >> L;
  g.treesY = job.stripeHeight >> L;
  g.trees = g.treesX * g.treesY * job.channels;
  g.nodesPerTree = job.tables->nodesPerTree;
  g.treeShift = 2 * (L - 1);
  g.coarseNodes = g.nodesPerTree / 16;
  g.fineShift = static_cast<size_t>(g.trees - 1) * static_cast<size_t>(g.coarseNodes);
  return g;
}

// Node weights (first NT bytes of w) and the smallest finest-level weight
// below every node (next NT bytes) of one tree; tree position and regions
// only when the tree touches a boosted region.
void TreeWeights(const StripeJob& job, int32_t c, bool boosted, int32_t tx, int32_t ty, uint8_t* w) {
  const TreeTables& t = *job.tables;
  const int32_t L = t.levels;
  const int32_t NT = t.nodesPerTree;
  uint8_t* mn = w + NT;
  const int32_t base = BaseWeight(job.colourCode, c);
  for (int32_t n = t.finestFirst; n < NT; ++n) {
    int wv = base + (t.nodeOrientation[n] == 2 ? 0 : 1);
    if (boosted) {
      const int32_t e = 4 * n + 3;
      const int64_t x = (static_cast<int64_t>(tx) << L) + t.xOffset[e];
      const int64_t y = job.firstRow + (static_cast<int64_t>(ty) << L) + t.yOffset[e];
      for (int r = 0; r < job.regionCount; ++r) {
        if (Inside(job.regions[r], x, y)) {
          wv += job.boost;
          break;
        }
      }
    }
    w[n] = static_cast<uint8_t>(wv > 255 ? 255 : wv);
    mn[n] = w[n];
  }
  for (int32_t n = t.finestFirst - 1; n >= 0; --n) {
    const int32_t first = n == 0 ? 1 : 4 * n;
    uint8_t mx = 0, lo = 255;
    for (int32_t ch = first; ch < 4 * n + 4; ++ch) {
      if (w[ch] > mx) mx = w[ch];
      if (mn[ch] < lo) lo = mn[ch];
    }
    w[n] = mx;  // largest finest weight for now
    mn[n] = lo;
  }
  for (int32_t n = 0; n < t.finestFirst; ++n) {
    const int add = n == 0 ? L : t.nodeLevel[n] - 1;
    const int wv = w[n] + add;
    w[n] = static_cast<uint8_t>(wv > 255 ? 255 : wv);
  }
  // Finest nodes have no descendants.
  for (int32_t n = t.finestFirst; n < NT; ++n) mn[n] = 255;
}

// Weights of every tree. Trees away from boosted regions share one set per
// channel, so that a large stripe writes (and faults in) no per-node weights.
void BuildWeights(const StripeJob& job, const Geometry& geo) {
  // Without a boosted region every stripe has the same weights (all stripes
  // have the same coded height): the later stripes keep the first one's.
  if (job.stripeNumber > 1 && !(job.regionCount > 0 && job.boost > 0)) return;
  const int32_t L = job.tables->levels;
  const size_t pair = 2 * static_cast<size_t>(job.tables->nodesPerTree);
  const int32_t perChannel = geo.treesX * geo.treesY;
  uint8_t* shared = job.weights + static_cast<size_t>(geo.trees) * pair;
  for (int32_t c = 0; c < job.channels; ++c) TreeWeights(job, c, false, 0, 0, shared + c * pair);
  for (int32_t tree = 0; tree < geo.trees; ++tree) {
    const int32_t c = tree / perChannel;
    const int32_t tIndex = tree % perChannel;
    const int32_t tx = tIndex % geo.treesX, ty = tIndex / geo.treesX;
    bool boosted = false;
    if (job.regionCount > 0 && job.boost > 0) {
      const int64_t x0 = static_cast<int64_t>(tx) << L, y0 = job.firstRow + (static_cast<int64_t>(ty) << L);
      const int64_t size = int64_t{1} << L;
      for (int r = 0; r < job.regionCount && !boosted; ++r) {
        const SxfRegion& reg = job.regions[r];
        boosted = reg.left <= x0 + size && x0 <= static_cast<int64_t>(reg.left) + reg.width &&
                  reg.top <= y0 + size && y0 <= static_cast<int64_t>(reg.top) + reg.height;
      }
    }
    if (boosted) {
      uint8_t* own = job.weights + static_cast<size_t>(tree) * pair;
      TreeWeights(job, c, true, tx, ty, own);
      job.treeWeights[tree] = own;
    } else {
      job.treeWeights[tree] = shared + c * pair;
    }
  }
}

// Bit access kept in registers for the length of a pass.
template <bool kEncode>
struct Bits;

template <>
struct Bits<true> {
  SxfStream* s;
  uint64_t acc;  // pending bits in the low n positions
  int n;
  void Load() { acc = s->bitWord, n = s->bitCount; }
  void Store() { s->bitWord = static_cast<uint32_t>(acc), s->bitCount = n; }
  // Appends len (0..32) bits of value, most significant first.
  void Put(uint32_t value, int len) {
    acc = (acc << len) | value;
    n += len;
    if (n >= 32) {
      n -= 32;
      BitWriterEmit(*s, static_cast<uint32_t>(acc >> n));
      acc &= (uint64_t{1} << n) - 1;
    }
  }
  uint32_t Code(uint32_t bit) {
    Put(bit, 1);
    return bit;
  }
  uint32_t Code4(uint32_t bits) {
    Put(bits, 4);
    return bits;
  }
  uint32_t CodeIf(uint32_t cond) {
    Put(0, static_cast<int>(cond));
    return 0;
  }
  bool Stopped() const { return (s->errors & kSxfStreamLimitReached) != 0; }
};

template <>
struct Bits<false> {
  SxfStream* s;
  // Up to two stream words, most significant bit first: the fast paths
  // below need the next several bits in hand, and a second word in reserve
  // lets them have them at almost any position.
  uint64_t word;
  int n;
  // Bits past the n in hand are kept zero: a word taken ahead is or-ed in.
  void Load() {
    n = s->bitCount;
    word = n == 0 ? 0 : (static_cast<uint64_t>(s->bitWord) << 32) & ~(~uint64_t{0} >> n);
  }
  // A word taken ahead is given back to the stream: its state stays that of
  // the plain one-word reader.
  void Store() {
    if (n > 32) {
      s->position -= 4;
      s->count -= 4;
      n -= 32;
    }
    s->bitWord = static_cast<uint32_t>(word >> 32);
    s->bitCount = n;
  }
  // Takes the next stream word ahead while the word has room for it and it
  // is plain data in the buffer; anything else (a control word, the buffer's
  // end, the limit) is left for the one-word reader, once these bits are used.
  // Past the data's end the bytes belong to whatever follows.
  void Refill() {
    if (n > 32 || s->endOfData || s->position + 4 > s->valid || StreamTell(*s) + 4 > s->limit) return;
    const uint8_t* p = s->buffer + s->position;
    const uint32_t w = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                       (static_cast<uint32_t>(p[2]) << 8) | p[3];
    if (w >= kEscapeWord) return;
    word |= static_cast<uint64_t>(w) << (32 - n);
    n += 32;
    s->position += 4;
    s->count += 4;
  }
  uint32_t Code(uint32_t) {
    if (n == 0) {
      Refill();
      if (n == 0) {
        if (s->endOfData || !BitReaderLoad(*s)) return 0;
        word = static_cast<uint64_t>(s->bitWord) << 32;
        n = 32;
      }
    }
    const uint32_t bit = static_cast<uint32_t>(word >> 63);
    word <<= 1;
    --n;
    return bit;
  }
  // Reads one bit when `cond` (0 or 1) is set, else returns 0 and reads nothing.
  uint32_t CodeIf(uint32_t cond) {
    if (n > 0) {
      const uint32_t bit = static_cast<uint32_t>(word >> 63) & cond;
      word <<= cond;
      n -= static_cast<int>(cond);
      return bit;
    }
    return cond ? Code(0) : 0u;
  }
  // Consumes four zero bits when they are next.
  bool PeekZero4() {
    if (n < 4) Refill();
    if (n >= 4 && (word >> 60) == 0) {
      word <<= 4;
      n -= 4;
      return true;
    }
    return false;
  }
  // Whether the next `bits` (at most 32) bits are in hand.
  bool Holds(int bits) {
    if (n < bits) Refill();
    return n >= bits;
  }
  // The next eight bits, left in place; and skipping count (0..8) bits. The
  // caller has made sure that the word holds them.
  uint32_t Peek8() const { return static_cast<uint32_t>(word >> 56); }
  void Skip(int count) {
    word <<= count;
    n -= count;
  }
  // The next four bits, the caller having made sure that the word holds them.
  uint32_t Take4() {
    const uint32_t bits = static_cast<uint32_t>(word >> 60);
    word <<= 4;
    n -= 4;
    return bits;
  }
  // The next four bits when the word holds them (which also means the data
  // has not ended: the end is only found by a failed load, with no bits left).
  bool Take4(uint32_t& bits) {
    if (!Holds(4)) return false;
    bits = Take4();
    return true;
  }
  uint32_t Code4(uint32_t) {
    if (Holds(4)) return Take4();
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = (bits << 1) | Code(0);
    return bits;
  }
  bool Stopped() const { return s->endOfData != 0; }
};

// Four coefficient words as one vector value.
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
  // outRows rows per channel. Coefficients of nodes never visited are zero.
  void Scatter(int32_t rowFirst, int32_t rowEnd, uint32_t* out, int32_t outRows) const {
    const int32_t L = t_.levels;
    for (int32_t c = 0; c < job_.channels; ++c) {
      for (int32_t ty = rowFirst; ty < rowEnd; ++ty) {
        for (int32_t tx = 0; tx < geo_.treesX; ++tx) {
          const int32_t tree = (c * geo_.treesY + ty) * geo_.treesX + tx;
          ScatterTree(tree,
                      out + (static_cast<ptrdiff_t>(c) * outRows + ((ty - rowFirst) << L)) * job_.codedWidth +
                          (tx << L));
        }
      }
    }
  }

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

  void ScatterTree(int32_t tree, uint32_t* dst) const {
    const int32_t side = 1 << t_.levels;
    const int32_t words = geo_.nodesPerTree >= 64 ? geo_.nodesPerTree / 64 : 1;
    // Entry e of the tree is coarse[e] below the split, fine[e] from it on.
    const uint32_t g0 = static_cast<uint32_t>(tree) << geo_.treeShift;
    const int32_t split = 4 * geo_.coarseNodes;
    const T* coarse = Coef(g0, 0, 0);
    const T* fine = Coef(g0 + static_cast<uint32_t>(geo_.coarseNodes), 0, 0) - split;
    if (visited_ != nullptr) {
      const uint64_t* bits = visited_ + ((static_cast<size_t>(tree) << geo_.treeShift) >> 6);
      const int32_t shift = static_cast<int32_t>((static_cast<size_t>(tree) << geo_.treeShift) & 63);
      const uint64_t mask = geo_.nodesPerTree >= 64 ? ~uint64_t{0} : (uint64_t{1} << geo_.nodesPerTree) - 1;
      uint64_t both = mask;
      for (int32_t w = 0; w < words; ++w) both &= bits[w] >> shift;
      // Every node visited (lossless files): the plain copy below.
      const bool all = (both & mask) == mask;
      if (!all) {
        // Zeros, then the visited nodes only: the words of nodes never
        // visited are not read, so that their pages are never touched.
        for (int32_t y = 0; y < side; ++y)
          std::memset(dst + static_cast<size_t>(y) * job_.codedWidth, 0, side * 4);
        for (int32_t w = 0; w < words; ++w) {
          uint64_t set = (bits[w] >> shift) & mask;
          for (; set != 0; set &= set - 1) {
            const int32_t e = 4 * (64 * w + std::countr_zero(set));
            const T* src = e < split ? coarse : fine;
            for (int j = 0; j < 4; ++j) {
              const uint32_t u = src[e + j];
              const uint32_t negative = u >> kTop;
              dst[t_.entryOffset[e + j]] = ((u & kMagT) ^ (0u - negative)) + negative;
            }
          }
        }
        return;
      }
    }
    // Every node visited: the tree read in its own order, each part apart,
    // the writes land inside the tree's block.
    const int32_t* at = t_.entryOffset;
    auto copy = [&](const T* src, int32_t e0, int32_t e1) {
      for (int32_t e = e0; e < e1; ++e) {
        const uint32_t u = src[e];
        const uint32_t negative = u >> kTop;
        dst[at[e]] = ((u & kMagT) ^ (0u - negative)) + negative;
      }
    };
    copy(coarse, 0, split);
    copy(fine, split, 4 * geo_.nodesPerTree);
  }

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

template <bool kEncode, typename T>
int32_t Coder<kEncode, T>::GatherTrees(int32_t rowFirst, int32_t rowEnd, const uint32_t* from,
                                       int32_t srcRows) {
  const int32_t NT = geo_.nodesPerTree;
  const int32_t entries = NT * 4;
  const int32_t side = 1 << t_.levels;
  const int32_t finest = t_.finestFirst;
  // Nodes from here on have only finest-level children, which have no sets.
  const int32_t lastParents = finest / 4;
  int K = 0;
  T* const ordered = reinterpret_cast<T*>(job_.ordered);
  for (int32_t ch = 0; ch < job_.channels; ++ch) {
    for (int32_t ty = rowFirst; ty < rowEnd; ++ty) {
      for (int32_t tx = 0; tx < geo_.treesX; ++tx) {
        const int32_t tree = (ch * geo_.treesY + ty) * geo_.treesX + tx;
        // Gather into tree order, as sign and magnitude, reading rows in order.
        const ptrdiff_t row = static_cast<ptrdiff_t>(ch) * srcRows + ((ty - rowFirst) << t_.levels);
        const uint32_t* src = from + row * job_.codedWidth + (tx << t_.levels);
        T* base = ordered + static_cast<size_t>(tree) * entries;
        const uint16_t* entry = t_.positionEntry;
        for (int32_t y = 0; y < side; ++y, src += job_.codedWidth, entry += side) {
          for (int32_t x = 0; x < side; ++x) {
            const uint32_t u = src[x];
            const uint32_t negative = u >> 31;
            const uint32_t m = (u ^ (0u - negative)) + negative;
            base[entry[x]] = static_cast<T>((negative << kTop) | m);
          }
        }
        // Bounds of the sets below every member of every node that has sets;
        // nodes of the finest level have none and their bounds are never read.
        const uint32_t g0 = static_cast<uint32_t>(tree) << geo_.treeShift;
        uint8_t* bounds = job_.bounds + 4 * static_cast<size_t>(tree) * finest;
        const uint8_t* weight = Weights(g0);
        for (int32_t n = finest - 1; n >= 1; --n) {
          uint8_t* bd = bounds + 4 * n;
          for (int j = 0; j < 4; ++j) {
            const int32_t child = 4 * n + j;
            const T* c = base + 4 * child;
            const uint32_t any = static_cast<uint32_t>((c[0] | c[1] | c[2] | c[3]) & kMagT);
            int m = any ? BitLength(any) + weight[child] : 0;
            if (n < lastParents) {
              const uint8_t* cb = bounds + 4 * child;
              const int below = std::max(std::max(cb[0], cb[1]), std::max(cb[2], cb[3]));
              if (below > m) m = below;
            }
            bd[j] = static_cast<uint8_t>(m > 255 ? 255 : m);
          }
        }
        // The root: its three children and its own detail members.
        uint8_t* bd = bounds;
        for (int j = 1; j < 4; ++j) {
          const T* c = base + 4 * j;
          const uint32_t any = static_cast<uint32_t>((c[0] | c[1] | c[2] | c[3]) & kMagT);
          int m = any ? BitLength(any) + weight[j] : 0;
          if (j < finest) {
            const uint8_t* cb = bounds + 4 * j;
            for (int q = 0; q < 4; ++q) m = std::max<int>(m, cb[q]);
          }
          bd[j] = static_cast<uint8_t>(m > 255 ? 255 : m);
        }
        const int w0 = weight[0];
        int m = 0;
        for (int q = 1; q < 4; ++q) {
          const uint32_t mag = base[q] & kMagT;
          const int v = mag ? BitLength(mag) + w0 - kNode0Drop[q] : 0;
          if (v > m) m = v;
          if (bd[q] > m) m = bd[q];
        }
        bd[0] = static_cast<uint8_t>(m > 255 ? 255 : m);
        const uint32_t ll = base[0] & kMagT;
        const int v = ll ? BitLength(ll) + w0 : 0;
        if (v > K) K = v;
        if (m > K) K = m;
      }
    }
  }
  return K;
}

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

int32_t BaseWeight(int code, int channel) {
  if (channel != 0) return 0;
  if (code == 6 || code == 8 || code == 20) return 1;
  if (code == 7 || code == 19 || code == 21) return 2;
  return 0;
}

size_t TreeTablesBytes(int32_t levels) {
  const size_t entries = size_t{1} << (2 * levels);
  const size_t nodes = entries / 4;
  return entries * (2 + 2 + 4 + 2) + nodes * (1 + 1 + 4) + 64;
}

void BuildTreeTables(TreeTables& t, int32_t L, int32_t codedWidth, void* memory) {
  const int32_t entries = 1 << (2 * L);
  const int32_t NT = entries / 4;
  uint8_t* at = static_cast<uint8_t*>(memory);
  t.levels = L;
  t.nodesPerTree = NT;
  t.finestFirst = NT / 4;
  t.entryOffset = reinterpret_cast<int32_t*>(at);
  at += sizeof(int32_t) * entries;
  t.bandNodes = reinterpret_cast<int32_t*>(at);
  at += sizeof(int32_t) * NT;
  t.xOffset = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * entries;
  t.yOffset = reinterpret_cast<int16_t*>(at);
  at += sizeof(int16_t) * entries;
  t.nodeLevel = at;
  at += NT;
  t.nodeOrientation = at;
  at += NT;
  t.positionEntry = reinterpret_cast<uint16_t*>(at);

  // Entry positions and, per entry, level and orientation (kept in the node
  // tables of the node the entry heads).
  const int32_t half = 1 << (L - 1);
  t.xOffset[0] = 0;
  t.yOffset[0] = 0;
  t.xOffset[1] = static_cast<int16_t>(half);
  t.yOffset[1] = 0;
  t.xOffset[2] = 0;
  t.yOffset[2] = static_cast<int16_t>(half);
  t.xOffset[3] = static_cast<int16_t>(half);
  t.yOffset[3] = static_cast<int16_t>(half);
  // Level of entry e and orientation: computed on the fly for e < NT.
  // Entries 4^m .. 4^(m+1) - 1 lie m levels below the top; the leading base-4
  // digit of e is the orientation plus one.
  auto entryLevel = [&](int32_t e) {
    return e == 0 ? L : L - (static_cast<int>(std::bit_width(static_cast<uint32_t>(e))) - 1) / 2;
  };
  auto entryOrientation = [&](int32_t e) {
    const int shift = e == 0 ? 0 : 2 * ((static_cast<int>(std::bit_width(static_cast<uint32_t>(e))) - 1) / 2);
    return (e >> shift) - 1;
  };
  for (int32_t e = 1; e < NT; ++e) {
    const int level = entryLevel(e);
    const int orient = entryOrientation(e);
    const int32_t h = 1 << (level - 2);
    const int32_t x = t.xOffset[e], y = t.yOffset[e];
    int32_t cx[4], cy[4];
    if (orient == 0) {
      cx[0] = x - h;
      cy[0] = y;
      cx[1] = x + h;
      cy[1] = y;
      cx[2] = x - h;
      cy[2] = y + 2 * h;
      cx[3] = x + h;
      cy[3] = y + 2 * h;
    } else if (orient == 1) {
      cx[0] = x;
      cy[0] = y - h;
      cx[1] = x + 2 * h;
      cy[1] = y - h;
      cx[2] = x;
      cy[2] = y + h;
      cx[3] = x + 2 * h;
      cy[3] = y + h;
    } else {
      cx[0] = x - h;
      cy[0] = y - h;
      cx[1] = x + h;
      cy[1] = y - h;
      cx[2] = x - h;
      cy[2] = y + h;
      cx[3] = x + h;
      cy[3] = y + h;
    }
    for (int q = 0; q < 4; ++q) {
      t.xOffset[4 * e + q] = static_cast<int16_t>(cx[q]);
      t.yOffset[4 * e + q] = static_cast<int16_t>(cy[q]);
    }
  }
  for (int32_t e = 0; e < entries; ++e) {
    t.entryOffset[e] = t.yOffset[e] * codedWidth + t.xOffset[e];
    t.positionEntry[(t.yOffset[e] << L) + t.xOffset[e]] = static_cast<uint16_t>(e);
  }
  t.nodeLevel[0] = static_cast<uint8_t>(L);
  t.nodeOrientation[0] = 3;
  for (int32_t n = 1; n < NT; ++n) {
    t.nodeLevel[n] = static_cast<uint8_t>(entryLevel(n) - 1);
    t.nodeOrientation[n] = static_cast<uint8_t>(entryOrientation(n));
  }
  // Nodes grouped by band in one counting pass, ascending within each band.
  const int bands = (L - 1) * 3;
  int32_t count[3 * 8 + 1] = {};
  for (int32_t n = 1; n < NT; ++n) ++count[(L - 1 - t.nodeLevel[n]) * 3 + t.nodeOrientation[n]];
  int32_t pos = 0;
  for (int b = 0; b < bands; ++b) {
    t.bandStart[b] = pos;
    pos += count[b];
    count[b] = t.bandStart[b];
  }
  t.bandStart[bands] = pos;
  for (int32_t n = 1; n < NT; ++n)
    t.bandNodes[count[(L - 1 - t.nodeLevel[n]) * 3 + t.nodeOrientation[n]]++] = n;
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
