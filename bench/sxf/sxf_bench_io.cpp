// Image loading (libpng, libtiff) and the SXF / OpenJPEG drivers of the
// comparison program.
#include "bench/sxf/sxf_bench_io.h"

#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "format/codec/sxf.h"
#include "platform/sys/large_block.h"

namespace sxfbench {
namespace {

// Lowercases only the path's last characters and compares them with `tail` as given, so callers
// must pass a lowercase suffix; "IMG.TIF" matches ".tif". A path shorter than the suffix never
// matches.
bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  std::string end = s.substr(s.size() - tail.size());
  std::transform(end.begin(), end.end(), end.begin(), ::tolower);
  return end == tail;
}

// Reads the whole PNG through libpng's simplified API. Files without the colour flag become one
// 8-bit grey channel, and every other file becomes packed 8-bit RGB with no alpha channel. On
// failure `error` takes libpng's message.
bool LoadPng(const std::string& path, Picture& out, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  // The colour flag must be read before `format` is overwritten by the request on the next line.
  const bool grey = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
  png.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  out.width = static_cast<int32_t>(png.width);
  out.height = static_cast<int32_t>(png.height);
  out.channels = grey ? 1 : 3;
  // PNG_IMAGE_SIZE uses the format just requested, so the buffer is width*height*channels bytes
  // with no row padding, which matches the row stride of 0 passed to the finish call.
  out.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) {
    error = png.message;
    return false;
  }
  return true;
}

// Lets libtiff convert the image to 32-bit RGBA words, top row first, then narrows them to 8-bit
// grey or RGB.
bool LoadTiff(const std::string& path, Picture& out, std::string& error) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    error = "cannot open TIFF";
    return false;
  }
  uint32_t w = 0, h = 0;
  uint16_t spp = 1;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // The defaulted read makes a file without the tag count as one sample per pixel, that is, grey.
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  std::vector<uint32_t> rgba(static_cast<size_t>(w) * h);
  const bool ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0) != 0;
  TIFFClose(tif);
  if (!ok) {
    error = "cannot decode TIFF";
    return false;
  }
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  // Only one sample per pixel gives grey, which keeps the red byte. Any other count, such as 2 or
  // 4, gives RGB, and alpha is discarded.
  out.channels = spp == 1 ? 1 : 3;
  out.pixels.resize(rgba.size() * out.channels);
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (out.channels == 1) {
      out.pixels[i] = static_cast<uint8_t>(TIFFGetR(rgba[i]));
    } else {
      out.pixels[3 * i] = static_cast<uint8_t>(TIFFGetR(rgba[i]));
      out.pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(rgba[i]));
      out.pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(rgba[i]));
    }
  }
  return true;
}

// SXF callbacks ----------------------------------------------------------------------
struct MemFile {
  // Points to a vector the caller owns, which serves as the sink when encoding and the source when
  // decoding.
  std::vector<uint8_t>* bytes;
  size_t position = 0;
};

// Writes at the current position and grows the vector when the write runs past its end, so writing
// after a seek back overwrites in place. Always reports success (0).
int32_t MemWrite(void* c, const uint8_t* d, int32_t n) {
  auto* f = static_cast<MemFile*>(c);
  if (f->position + n > f->bytes->size()) f->bytes->resize(f->position + n);
  std::memcpy(f->bytes->data() + f->position, d, n);
  f->position += n;
  return 0;
}
// Relative seek. A target before 0 or past the end returns -1 and leaves the position unchanged;
// for example, position 10, size 12, distance 5 gives 15 > 12, so -1.
int32_t MemSeek(void* c, int32_t distance) {
  auto* f = static_cast<MemFile*>(c);
  const int64_t t = static_cast<int64_t>(f->position) + distance;
  if (t < 0 || t > static_cast<int64_t>(f->bytes->size())) return -1;
  f->position = static_cast<size_t>(t);
  return 0;
}
// Returns the number of bytes copied, which is fewer than `n` near the end and 0 once the position
// reaches the size.
int32_t MemFill(void* c, uint8_t* b, int32_t n) {
  auto* f = static_cast<MemFile*>(c);
  const size_t k = std::min(static_cast<size_t>(n), f->bytes->size() - f->position);
  std::memcpy(b, f->bytes->data() + f->position, k);
  f->position += k;
  return static_cast<int32_t>(k);
}
// Returns 0 only when all `n` bytes were written, and 1 on a short write.
int32_t FileWrite(void* c, const uint8_t* d, int32_t n) {
  return std::fwrite(d, 1, n, static_cast<FILE*>(c)) == static_cast<size_t>(n) ? 0 : 1;
}
// Seeks relative to the current position and maps any failure to -1.
int32_t FileSeek(void* c, int32_t distance) {
  return std::fseek(static_cast<FILE*>(c), distance, SEEK_CUR) == 0 ? 0 : -1;
}
// Returns the bytes actually read, which is short at end of file or on error.
int32_t FileFill(void* c, uint8_t* b, int32_t n) {
  return static_cast<int32_t>(std::fread(b, 1, n, static_cast<FILE*>(c)));
}

// Set by SxfUsePlainBlocks. It chooses both how Workspace allocates and how BlockFree releases, so
// it must stay unchanged while any Workspace holds blocks.
bool gPlainBlocks = false;

struct BlockFree {
  void operator()(uint8_t* block) const {
    if (gPlainBlocks) {
      delete[] block;
    } else {
      SysLargeBlockFree(block);
    }
  }
};

// Owns the five buffers sized in ws.bufferSize and points ws.buffer at them. Allocate must run
// after a memory-needs call has filled bufferSize. Each block gets 16 extra bytes, but `total`
// counts only the requested sizes.
struct Workspace {
  SxfWorkspace ws{};
  std::vector<std::unique_ptr<uint8_t, BlockFree>> memory;
  uint64_t total = 0;
  void Allocate() {
    // Clearing first releases any earlier blocks through BlockFree, so calling Allocate again does
    // not keep the old ones.
    memory.clear();
    total = 0;
    for (int i = 0; i < 5; ++i) {
      const size_t size = ws.bufferSize[i] + 16;
      memory.emplace_back(gPlainBlocks ? new uint8_t[size] : static_cast<uint8_t*>(SysLargeBlockAlloc(size)));
      ws.buffer[i] = memory.back().get();
      total += ws.bufferSize[i];
    }
  }
};

// Rows per band, for both encoding and decoding.
constexpr int32_t kBand = 32;

// Sizes the workspace with the first band already set in `p`, then loops: `source` fills rows
// firstRow..endRow-1 into `band`, and SxfEncodeRows consumes them. The first call carries the
// first-call flag and the band that reaches `height` carries the last-band flag. For example,
// height 70 gives bands 0-32, 32-64 and 64-70, while height 20 gives one call carrying both flags.
SxfRun EncodeRows(int32_t width, int32_t height, int channels, const SxfSettings& s, const RowSource& source,
                  SxfFlushFn write, SxfSeekFn seek, void* context) {
  SxfRun run;
  // The coder flushes through `write` from this 4096-byte buffer, whose size matches outBufferSize
  // below.
  std::vector<uint8_t> out(4096);
  std::vector<uint8_t> band(static_cast<size_t>(width) * channels * kBand);
  SxfImage desc{};
  desc.width = width;
  desc.height = height;
  desc.rowSamples = width * channels;
  desc.pixelType = channels == 1 ? kSxfGrey8 : kSxfRgb8;
  desc.resolutionX = desc.resolutionY = kSxfDefaultResolution;
  SxfCodingParams p{};
  p.outBuffer = out.data();
  p.outBufferSize = 4096;
  p.write = write;
  p.seek = seek;
  p.context = context;
  p.byteBudget = s.budget;
  p.quality = static_cast<int16_t>(s.quality);
  p.levels = 6;
  p.coderFlags = s.striped ? kSxfCoderStriped : 0;
  // Grey input always uses colour code 1; only RGB input takes the code from the settings.
  p.colourCode = static_cast<int16_t>(channels == 1 ? 1 : s.colourCode);
  p.rawPlanes = -1;
  p.threads = static_cast<int16_t>(s.threads);
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&w.ws);
  p.endRow = std::min(kBand, height);
  run.status = SxfWriteMemoryNeeds(&desc, &p, &w.ws);
  if (run.status != 0) return run;
  w.Allocate();
  run.workspaceBytes = w.total;
  p.callFlags = kSxfEncodeFirstCall;
  for (;;) {
    for (int32_t r = p.firstRow; r < p.endRow; ++r)
      source(r, band.data() + (r - p.firstRow) * desc.rowSamples);
    desc.pixels = band.data();
    if (p.endRow == height) p.callFlags |= kSxfEncodeLastBand;
    run.status = SxfEncodeRows(&desc, &p, &w.ws);
    // Stops on the first nonzero status or right after the band flagged as last.
    if (run.status != 0 || p.endRow == height) break;
    p.firstRow = p.endRow;
    p.endRow = std::min(p.firstRow + kBand, height);
    // Only the first call may carry the first-call flag.
    p.callFlags = 0;
  }
  // bytesWritten is narrowed to 32 bits.
  run.bytes = static_cast<uint32_t>(p.bytesWritten);
  return run;
}

// Where decoded rows go. `whole` may return memory for the whole image
// (rows are then decoded into it in place, as a host decodes into its
// document); otherwise each band passes through `band` from a small buffer.
struct RowTarget {
  // Called once, after the header, with the image size. A non-null result makes decoding go
  // straight into that memory.
  std::function<uint8_t*(int32_t width, int32_t height, int channels)> whole;
  // Called for each decoded row when `whole` is empty or returns null.
  std::function<void(int32_t row, int32_t width, int channels, const uint8_t* src)> band;
};

// Reads the header, asks the library for workspace sizes, allocates them, then decodes kBand rows
// per call until the last row. The first nonzero status is returned at once. workspaceBytes is
// filled only once the memory query has succeeded.
SxfRun DecodeRows(SxfFillFn fill, SxfSeekFn seek, void* context, const RowTarget& target, int threads = 1) {
  SxfRun run;
  std::vector<uint8_t> buffer(4096);
  SxfDecodeState ds{};
  SxfStreamInitRead(&ds.stream, buffer.data(), 4096, 0, fill, seek, context);
  SxfHeader header{};
  // Filled by the header reader up to the file's stripe count only.
  std::unique_ptr<uint32_t[]> lengths(new uint32_t[65536]);
  header.stripeLengths = lengths.get();
  // The capacity must match the array size allocated above.
  header.stripeLengthCapacity = 65536;
  Workspace w;
  w.ws.interfaceNumber = kSxfInterfaceNumber;
  SxfInitWorkspace(&w.ws);
  run.status = SxfReadHeader(&header, &ds, &w.ws);
  if (run.status != 0) return run;
  const int channels = header.channels;
  SxfImage desc{};
  desc.width = static_cast<int32_t>(header.width);
  desc.height = static_cast<int32_t>(header.height);
  desc.rowSamples = desc.width * channels;
  desc.pixelType = channels == 1 ? kSxfGrey8 : kSxfRgb8;
  ds.header = &header;
  ds.quality = 1024;
  ds.threads = static_cast<int16_t>(threads);
  run.status = SxfMemoryNeeds(&desc, &ds, &w.ws);
  if (run.status != 0) return run;
  w.Allocate();
  run.workspaceBytes = w.total;
  // A null result, or an empty `whole`, selects band mode.
  uint8_t* image = target.whole ? target.whole(desc.width, desc.height, channels) : nullptr;
  // In whole-image mode no band buffer is allocated.
  std::vector<uint8_t> band(image ? 0 : static_cast<size_t>(desc.rowSamples) * kBand);
  ds.flags = kSxfRowsFirstCall;
  ds.endRow = std::min(kBand, desc.height);
  for (;;) {
    // In whole-image mode the decoder writes directly at row firstRow; for example, firstRow 64
    // with rowSamples 3000 starts at offset 192000.
    desc.pixels = image ? image + static_cast<size_t>(ds.firstRow) * desc.rowSamples : band.data();
    run.status = SxfDecodeRows(&desc, &ds, &w.ws);
    if (run.status != 0) return run;
    // The `!image` test skips this loop entirely when decoding in place.
    for (int32_t r = ds.firstRow; !image && r < ds.endRow; ++r) {
      target.band(r, desc.width, channels,
                  band.data() + static_cast<size_t>(r - ds.firstRow) * desc.rowSamples);
    }
    if (ds.endRow == desc.height) break;
    ds.firstRow = ds.endRow;
    ds.endRow = std::min(ds.firstRow + kBand, desc.height);
    // Clears the first-call flag after the first band.
    ds.flags = 0;
  }
  return run;
}

// OpenJPEG memory streams ----------------------------------------------------------------
struct OpjMem {
  std::vector<uint8_t>* bytes;
  size_t position = 0;
};
// At or past the end it returns (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream; otherwise
// it returns the bytes copied, up to `n`.
OPJ_SIZE_T OpjRead(void* buf, OPJ_SIZE_T n, void* u) {
  auto* m = static_cast<OpjMem*>(u);
  if (m->position >= m->bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
  const size_t k = std::min(n, m->bytes->size() - m->position);
  std::memcpy(buf, m->bytes->data() + m->position, k);
  m->position += k;
  return k;
}
// Grows the vector on demand, like MemWrite, and always reports all `n` bytes written.
OPJ_SIZE_T OpjWrite(void* buf, OPJ_SIZE_T n, void* u) {
  auto* m = static_cast<OpjMem*>(u);
  if (m->position + n > m->bytes->size()) m->bytes->resize(m->position + n);
  std::memcpy(m->bytes->data() + m->position, buf, n);
  m->position += n;
  return n;
}
// Moves the position by `n`, but never below 0.
OPJ_OFF_T OpjSkip(OPJ_OFF_T n, void* u) {
  auto* m = static_cast<OpjMem*>(u);
  m->position = static_cast<size_t>(std::max<OPJ_OFF_T>(0, static_cast<OPJ_OFF_T>(m->position) + n));
  return n;
}
// Absolute seek to byte `n`.
OPJ_BOOL OpjSeek(OPJ_OFF_T n, void* u) {
  static_cast<OpjMem*>(u)->position = static_cast<size_t>(n);
  return OPJ_TRUE;
}
// Discards OpenJPEG's messages so they do not disturb the benchmark output.
void OpjQuiet(const char*, void*) {}

// Builds one stream type for both directions, with a 65536-byte internal buffer and all four
// callbacks. The data length is the vector's current size, which is 0 for a fresh output. `m` must
// outlive the stream.
opj_stream_t* OpjStream(OpjMem& m, bool input) {
  opj_stream_t* s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
  opj_stream_set_user_data(s, &m, nullptr);
  opj_stream_set_user_data_length(s, m.bytes->size());
  opj_stream_set_read_function(s, OpjRead);
  opj_stream_set_write_function(s, OpjWrite);
  opj_stream_set_skip_function(s, OpjSkip);
  opj_stream_set_seek_function(s, OpjSeek);
  return s;
}

}  // namespace

void SxfUsePlainBlocks(bool plain) { gPlainBlocks = plain; }

// Resets `out`, names it after the text following the last '/', and chooses the reader by suffix.
// Anything that is not .tif or .tiff goes to the PNG reader.
bool LoadPicture(const std::string& path, Picture& out, std::string& error) {
  out = Picture{};
  const size_t slash = path.find_last_of('/');
  out.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) return LoadTiff(path, out, error);
  return LoadPng(path, out, error);
}

// The row source copies row r straight out of the packed `pixels`, so `pic` must hold
// width*height*channels bytes.
SxfRun SxfEncodeToMemory(const Picture& pic, const SxfSettings& s, std::vector<uint8_t>& file) {
  file.clear();
  MemFile f{&file};
  const size_t rowBytes = static_cast<size_t>(pic.width) * pic.channels;
  return EncodeRows(
      pic.width, pic.height, pic.channels, s,
      [&](int32_t r, uint8_t* dst) { std::memcpy(dst, pic.pixels.data() + r * rowBytes, rowBytes); },
      MemWrite, MemSeek, &f);
}

SxfRun SxfDecodeFromMemory(const std::vector<uint8_t>& file, Picture& out, int threads) {
  // Decoding only reads and seeks, and MemFill and MemSeek never resize the vector, so the
  // const_cast leaves `file` unchanged.
  MemFile f{const_cast<std::vector<uint8_t>*>(&file)};
  RowTarget target;
  // Sizes `out` from the header, so decoding lands in place in out.pixels.
  target.whole = [&](int32_t w, int32_t h, int ch) {
    out.width = w;
    out.height = h;
    out.channels = ch;
    out.pixels.resize(static_cast<size_t>(w) * h * ch);
    return out.pixels.data();
  };
  return DecodeRows(MemFill, MemSeek, &f, target, threads);
}

SxfRun SxfEncodeRowsToFile(int32_t width, int32_t height, int channels, const SxfSettings& s,
                           const RowSource& rows, FILE* file) {
  return EncodeRows(width, height, channels, s, rows, FileWrite, FileSeek, file);
}

// The caller receives each row through `rows` from the band buffer, with only kBand rows held at a
// time.
SxfRun SxfDecodeRowsFromFile(FILE* file, const std::function<void(int32_t, const uint8_t*)>& rows) {
  RowTarget target;
  target.band = [&](int32_t r, int32_t, int, const uint8_t* src) { rows(r, src); };
  return DecodeRows(FileFill, FileSeek, file, target);
}

// Builds a single-layer J2K codestream with the reversible wavelet. `ratio` is the one rate
// target, and the colour transform is used only for three channels.
bool OpjEncode(const Picture& pic, double ratio, std::vector<uint8_t>& file, int threads) {
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  p.tcp_rates[0] = static_cast<float>(ratio);  // 0: lossless
  p.irreversible = 0;
  p.tcp_mct = pic.channels == 3 ? 1 : 0;
  opj_image_cmptparm_t cm[3]{};
  for (int c = 0; c < pic.channels; ++c) {
    cm[c].dx = cm[c].dy = 1;
    cm[c].w = static_cast<OPJ_UINT32>(pic.width);
    cm[c].h = static_cast<OPJ_UINT32>(pic.height);
    cm[c].prec = 8;
    cm[c].sgnd = 0;
  }
  opj_image_t* img = opj_image_create(static_cast<OPJ_UINT32>(pic.channels), cm,
                                      pic.channels == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  img->x0 = img->y0 = 0;
  img->x1 = static_cast<OPJ_UINT32>(pic.width);
  img->y1 = static_cast<OPJ_UINT32>(pic.height);
  const size_t n = static_cast<size_t>(pic.width) * pic.height;
  for (int c = 0; c < pic.channels; ++c) {
    OPJ_INT32* d = img->comps[c].data;
    // Splits the interleaved samples into one plane per component: d[i] = pixel i, channel c.
    for (size_t i = 0; i < n; ++i) d[i] = pic.pixels[i * pic.channels + c];
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_info_handler(codec, OpjQuiet, nullptr);
  opj_set_warning_handler(codec, OpjQuiet, nullptr);
  opj_set_error_handler(codec, OpjQuiet, nullptr);
  opj_codec_set_threads(codec, threads > 1 ? threads : 0);  // 0: all work in the calling thread
  file.clear();
  OpjMem m{&file};
  opj_stream_t* s = OpjStream(m, false);
  // The chain stops at the first failing step, and all three objects are destroyed either way.
  bool ok = opj_setup_encoder(codec, &p, img) && opj_start_compress(codec, img, s) && opj_encode(codec, s) &&
            opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  return ok;
}

// The dimensions come from component 0. Samples are interleaved back and clamped to 0..255,
// because decoded values are 32-bit integers.
bool OpjDecode(const std::vector<uint8_t>& file, Picture& out, int threads) {
  opj_dparameters_t p;
  opj_set_default_decoder_parameters(&p);
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_set_info_handler(codec, OpjQuiet, nullptr);
  opj_set_warning_handler(codec, OpjQuiet, nullptr);
  opj_set_error_handler(codec, OpjQuiet, nullptr);
  opj_codec_set_threads(codec, threads > 1 ? threads : 0);  // 0: all work in the calling thread
  OpjMem m{const_cast<std::vector<uint8_t>*>(&file)};
  opj_stream_t* s = OpjStream(m, true);
  opj_image_t* img = nullptr;
  bool ok = opj_setup_decoder(codec, &p) && opj_read_header(s, codec, &img) && opj_decode(codec, s, img) &&
            opj_end_decompress(codec, s);
  if (ok) {
    out.width = static_cast<int32_t>(img->comps[0].w);
    out.height = static_cast<int32_t>(img->comps[0].h);
    out.channels = static_cast<int>(img->numcomps);
    const size_t n = static_cast<size_t>(out.width) * out.height;
    out.pixels.resize(n * out.channels);
    for (int c = 0; c < out.channels; ++c) {
      const OPJ_INT32* d = img->comps[c].data;
      for (size_t i = 0; i < n; ++i)
        out.pixels[i * out.channels + c] = static_cast<uint8_t>(std::clamp(d[i], 0, 255));
    }
  }
  if (img) opj_image_destroy(img);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  return ok;
}

double Psnr(const Picture& a, const Picture& b) {
  // Returns 0 for mismatched or empty inputs, and infinity for identical ones.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - b.pixels[i];
    sum += d * d;
  }
  if (sum == 0) return INFINITY;
  // For example, a mean squared error of 1 gives 10*log10(65025), about 48.13 dB.
  return 10 * std::log10(255.0 * 255.0 / (sum / a.pixels.size()));
}

}  // namespace sxfbench
