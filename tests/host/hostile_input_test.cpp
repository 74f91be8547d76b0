// plughost against hostile inputs: action files and automation scripts of
// the wrong types, nested without end or without end in size, and images
// whose headers declare sizes far beyond the pixel limit. Each gives exit 1,
// one line, and leaves nothing behind.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "tests/host/plughost_cli_support.h"
#include "tests/host/test_support.h"

namespace {

class Hostile : public hosttest::PlughostRun {};

std::string Nested(const std::string& open, const std::string& close, const std::string& inner, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

std::string Repeated(const std::string& item, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? ", " : "") + item;
  return s;
}

TEST_F(Hostile, ActionFilesAndScriptsRefusedWithOneLine) {
  const std::string in = Photo("in.png", 32, 24);
  const std::string action = "{\"format\": \"plughost action\", ";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case actions[] = {
      {"format not text", "{\"format\": 1}"},
      {"format a list", "{\"format\": [\"plughost action\"]}"},
      {"module a number", action + "\"module\": 5}"},
      {"recordInfo text", action + "\"recordInfo\": \"x\"}"},
      {"recordInfo too large", action + "\"recordInfo\": 99999999999}"},
      {"descriptor an object", action + "\"descriptor\": {\"key\": 1}}"},
      {"item without key", action + "\"descriptor\": [{\"type\": \"long\", \"value\": 1}]}"},
      {"integer as text", action + "\"descriptor\": [{\"key\": \"Qlty\", \"type\": \"long\", \"value\": \"9\"}]}"},
      {"enumeration as number",
       action + "\"descriptor\": [{\"key\": \"Encd\", \"type\": \"enum\", \"enumType\": 3, \"value\": 4}]}"},
      {"descriptor nested 100000 deep", action + "\"descriptor\": " + Nested("[", "]", "", 100000) + "}"},
      {"objects nested 100000 deep", action + "\"descriptor\": [" + Nested("{\"a\":", "}", "1", 100000) + "]}"},
      {"5 MiB of spaces", action + std::string(5 << 20, ' ') + "}"},
      {"not JSON", "{\"format\": \"plughost action\""},
  };
  const Case scripts[] = {
      {"not an object", "[1, 2]"},
      {"keys a number", "{\"keys\": 5}"},
      {"message box answer an object", "{\"messageBoxes\": [{}]}"},
      {"chooser answer a number", "{\"choosers\": [7]}"},
      {"colour pick of two", "{\"colorPicks\": [[1, 2]]}"},
      {"dialogs a list", "{\"dialogs\": [1]}"},
      {"click on text", "{\"dialogs\": {\"101\": [{\"click\": \"OK\"}]}}"},
      {"text a number", "{\"dialogs\": {\"101\": [{\"set\": 1041, \"text\": 5}]}}"},
      {"steps nested 100000 deep", "{\"dialogs\": {\"101\": " + Nested("[", "]", "", 100000) + "}}"},
      {"5 MiB of spaces", "{" + std::string(5 << 20, ' ') + "}"},
      {"drag of 1001 points", "{\"dialogs\": {\"101\": [{\"drag\": 1041, \"path\": [" +
                                   Repeated("[1, 2]", 1001) + "]}]}}"},
      {"10001 steps", "{\"dialogs\": {\"101\": [" + Repeated("{\"wait\": 0}", 5001) + "], \"102\": [[" +
                          Repeated("{\"wait\": 0}", 5000) + "]]}}"},
  };
  const std::string before = Listing();
  auto check = [&](const std::string& args, const std::string& what) {
    Result r = Run(args);
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << what << "\n" << r.err.substr(0, 400);
    EXPECT_EQ(r.err.rfind("plughost: ", 0), 0u) << what << "\n" << r.err.substr(0, 400);
  };
  const std::string filter = std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(in) + " -o " + Q(path("out.png"));
  const std::string save = std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("out.sxf"));
  for (const Case& c : actions) {
    std::ofstream(path("bad.json"), std::ios::binary) << c.text;
    check(filter + " --replay " + Q(path("bad.json")), std::string("filter --replay: ") + c.name);
    check(save + " --replay " + Q(path("bad.json")), std::string("save --replay: ") + c.name);
  }
  for (const Case& c : scripts) {
    std::ofstream(path("bad.json"), std::ios::binary) << c.text;
    check(filter + " --ui-script " + Q(path("bad.json")), std::string("--ui-script: ") + c.name);
  }
  std::filesystem::remove(path("bad.json"));
  // Endless and blocking sources are refused, not read.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (const std::string& source : {std::string("/dev/zero"), path("fifo"), dir.string()}) {
    check(filter + " --replay " + Q(source), "--replay " + source);
    check(filter + " --ui-script " + Q(source), "--ui-script " + source);
  }
  std::filesystem::remove(path("fifo"));
  EXPECT_EQ(Listing(), before);
}

// An SXF file cut short still opens (the format decodes what it holds), but
// not silently: one warning line names the file. A whole file says nothing.
TEST_F(Hostile, CutSxfFileOpensWithOneWarningNamingIt) {
  const std::string in = Photo("in.png", 64, 200);
  for (const char* coding : {"", " --striped"}) {
    Result r = Run(std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("whole.sxf")) +
                   " --quality 90" + coding);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string whole = Slurp(path("whole.sxf"));
    std::ofstream(path("cut.sxf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    r = Run(std::string("open ") + Q(SORRPSF_PATH) + " " + Q(path("whole.sxf")) + " -o " + Q(path("whole.png")));
    EXPECT_EQ(r.status, 0) << coding << r.err;
    EXPECT_EQ(r.err, "") << coding;
    r = Run(std::string("open ") + Q(SORRPSF_PATH) + " " + Q(path("cut.sxf")) + " -o " + Q(path("cut.png")));
    EXPECT_EQ(r.status, 0) << coding << r.err;
    EXPECT_EQ(Lines(r.err), 1) << coding << r.err;
    EXPECT_EQ(r.err.rfind("plughost: warning: " + path("cut.sxf") + ": ", 0), 0u) << coding << r.err;
    EXPECT_TRUE(std::filesystem::exists(path("cut.png"))) << coding;
  }
}

// An action file that would replay as something else is refused with one
// line naming it and --lenient; with --lenient it plays, with a warning.
TEST_F(Hostile, ActionFilesTheModuleCannotReadAreRefusedUnlessLenient) {
  const std::string in = Photo("in.png", 32, 24);
  const std::string head = "{\"format\": \"plughost action\", ";
  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"unknown key only", head + "\"descriptor\": [{\"key\": \"Zzzz\", \"type\": \"long\", \"value\": 1}]}",
       "no setting"},
      {"newer version", head + "\"version\": 2, \"descriptor\": [{\"key\": \"Dt  \", \"type\": \"TEXT\", \"value\": \"\"}]}",
       "version 2"},
      {"empty descriptor", head + "\"descriptor\": []}", "empty"},
  };
  const std::string before = Listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path("act.json"), std::ios::binary) << c.text;
    for (const std::string& command :
         {std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(in) + " -o " + Q(path("out.png")),
          std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("out.sxf"))}) {
      Result r = Run(command + " --replay " + Q(path("act.json")));
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(Lines(r.err), 1) << r.err;
      EXPECT_NE(r.err.find(path("act.json")), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--lenient"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("cancelled"), std::string::npos) << r.err;
    }
    std::filesystem::remove(path("act.json"));
    EXPECT_EQ(Listing(), before);
  }
  std::ofstream(path("act.json"), std::ios::binary) << cases[0].text;
  Result r = Run(std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(in) + " -o " + Q(path("out.png")) +
                 " --replay " + Q(path("act.json")) + " --lenient");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("plughost: warning: " + path("act.json"), 0), 0u) << r.err;
  EXPECT_TRUE(std::filesystem::exists(path("out.png")));
}

// --key is held as bytes: the rule it states counts bytes too, so a key of
// 12 letters outside ASCII (36 bytes) is not refused for being "12 characters".
TEST_F(Hostile, KeyLengthRuleCountsWhatItChecks) {
  const std::string in = Photo("in.png", 16, 16);
  std::string key;
  for (int i = 0; i < 12; ++i) key += "\xE4\xB8\xAD";
  for (const std::string& command :
       {std::string("save ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("out.sxf")) + " --key " + Q(key),
        std::string("open ") + Q(SORRPSF_PATH) + " " + Q(in) + " -o " + Q(path("out.png")) + " --key " + Q(key)}) {
    Result r = Run(command);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("33 bytes"), std::string::npos) << r.err;
  }
}

// SXF holds colour channels only: an image with alpha is refused before the
// module runs, with a message naming the input and --drop-alpha, which
// saves the colour channels alone (the same pixels as the image without alpha).
TEST_F(Hostile, SxfSaveRefusesAlphaUnlessDropped) {
  const host::Image rgb = hosttest::Photo("coffee.png", 40, 30);
  std::string error;
  const struct {
    const char* name;
    host::Image image;
  } cases[] = {
      {"rgba.png", hosttest::WithAlpha(rgb)},
      {"rgba.tif", hosttest::WithAlpha(hosttest::WithAlpha(rgb), "Alpha 2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(host::WriteImageFile(path(c.name), c.image, error), 0) << error;
    const std::string save = std::string("save ") + Q(SORRPSF_PATH) + " " + Q(path(c.name)) + " --lossless -o ";
    Result r = Run(save + Q(path("out.sxf")));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(path(c.name)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--drop-alpha"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.sxf")));

    r = Run(save + Q(path("out.sxf")) + " --drop-alpha");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run(std::string("open ") + Q(SORRPSF_PATH) + " " + Q(path("out.sxf")) + " -o " + Q(path("back.png")));
    ASSERT_EQ(r.status, 0) << r.err;
    host::Image back;
    ASSERT_EQ(host::ReadImageFile(path("back.png"), back, error), 0) << error;
    EXPECT_TRUE(back.extraNames.empty());
    ASSERT_EQ(back.samples.size(), rgb.samples.size());
    int worst = 0;
    for (size_t i = 0; i < rgb.samples.size(); ++i) worst = std::max(worst, std::abs(back.samples[i] - rgb.samples[i]));
    EXPECT_LE(worst, 2) << "the colour channels are not the image's";
    std::filesystem::remove(path("out.sxf"));
  }
}

TEST_F(Hostile, SizeBombsRefusedBeforeAllocating) {
  // 128 x 512 saved striped: stripes of 64 rows (6 levels), 128 coded columns.
  const std::string tall = Photo("tall.png", 128, 512);
  Result r = Run(std::string("save ") + Q(SORRPSF_PATH) + " " + Q(tall) + " -o " + Q(path("tall.sxf")) +
                 " --quality 50 --striped");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string sxf = Slurp(path("tall.sxf"));
  // "SX" 2 0, then chunk "GE" (width, height as 32 bits), then "CB" (coded
  // width and stripe height as 16 bits, levels, word width, raw planes,
  // stripe count as 16 bits); all big-endian.
  ASSERT_EQ(sxf.substr(4, 2), "GE");
  ASSERT_EQ(sxf.substr(0x12, 2), "CB");
  ASSERT_EQ(uint8_t(sxf[0x1a]), 6);
  auto put = [](std::string& bytes, size_t at, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = char(v >> (8 * (size - 1 - i)));
  };
  put(sxf, 8, 20000, 4);
  put(sxf, 12, 20000, 4);
  put(sxf, 0x16, 20032, 2);           // coded width: a multiple of 64
  put(sxf, 0x1d, 20000 / 64 + 1, 2);  // stripes of 64 rows
  // The stripe table of the 8 real stripes would no longer match the header,
  // which the reader refuses as damage: made an unknown chunk, the header is
  // a consistent one of 20000 x 20000.
  const size_t table = sxf.find("ST", 0x1f);
  ASSERT_LT(table, sxf.find("DT", 0x1f));
  sxf[table] = 'Z';
  sxf[table + 1] = 'Z';
  std::ofstream(path("bomb.sxf"), std::ios::binary) << sxf;

  // A progressive JPEG whose frame header then declares 20000 x 20000.
  {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    FILE* f = std::fopen(path("bomb.jpg").c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_stdio_dest(&info, f);
    info.image_width = info.image_height = 64;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(64 * 3, 128);
    while (info.next_scanline < 64) {
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
  }
  std::string jpeg = Slurp(path("bomb.jpg"));
  const size_t sof = jpeg.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  put(jpeg, sof + 5, 20000, 2);  // height
  put(jpeg, sof + 7, 20000, 2);  // width
  std::ofstream(path("bomb.jpg"), std::ios::binary) << jpeg;

#if defined(__SANITIZE_ADDRESS__)
  const std::string limit;  // the sanitizer's shadow memory alone exceeds any such limit
#else
  const std::string limit = "ulimit -v 1048576";  // 1 GiB of address space
#endif
  const std::string runs[] = {
      std::string("open ") + Q(SORRPSF_PATH) + " " + Q(path("bomb.sxf")) + " -o " + Q(path("out.png")),
      std::string("filter ") + Q(HOST_TEST_FILTER) + " " + Q(path("bomb.jpg")) + " -o " + Q(path("out.png")),
      std::string("save ") + Q(SORRPSF_PATH) + " " + Q(path("bomb.jpg")) + " -o " + Q(path("out.sxf")),
      // The limit is the user's: a photo above it is refused the same way.
      std::string("--max-pixels 1000 filter ") + Q(HOST_TEST_FILTER) + " " + Q(tall) + " -o " + Q(path("out.png")),
  };
  for (const std::string& args : runs) {
    r = Run(args, limit);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
    EXPECT_EQ(Lines(r.err), 1) << args << "\n" << r.err;
    EXPECT_NE(r.err.find("too large"), std::string::npos) << args << "\n" << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(path("out.png")));
  EXPECT_FALSE(std::filesystem::exists(path("out.sxf")));
  r = Run("--max-pixels 0 info " + Q(SORRPSF_PATH));
  EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
