// The editing dialog resized as a window manager resizes it: at every size
// the visible controls stay apart and inside the window, the preview grows
// and shows the image read again at its new size, and the last size comes
// back when the dialog is opened again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/filter/editor/editor_fixture.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ReadAll;

constexpr int kItemPreview = 4, kItemPanelFrame = 84;

struct ItemBox {
  int id;
  bool visible;
  int left, top, right, bottom;
  bool Contains(const ItemBox& o) const {
    return o.left >= left && o.top >= top && o.right <= right && o.bottom <= bottom;
  }
  bool Overlaps(const ItemBox& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

struct Layout {
  int width = 0, height = 0;
  std::vector<ItemBox> items;
  const ItemBox* Find(int id) const {
    for (const ItemBox& b : items)
      if (b.id == id) return &b;
    return nullptr;
  }
};

Layout ReadLayout(const std::string& path) {
  Layout l;
  const nlohmann::json j = nlohmann::json::parse(ReadAll(path), nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "no layout in " << path;
    return l;
  }
  l.width = j["client"][0];
  l.height = j["client"][1];
  for (const auto& item : j["items"]) {
    const auto& r = item["rect"];
    l.items.push_back({item["id"], item["visible"], r[0], r[1], r[2], r[3]});
  }
  return l;
}

// What a person would call a broken layout: a visible control cut off by the
// window's edge, two visible controls on top of each other, or a control of
// the tool panel that left the panel. The panel frame holds the panel's
// controls by design.
void ExpectSoundLayout(const Layout& l, const Layout& atOpen, const std::string& what) {
  for (const ItemBox& b : l.items) {
    if (!b.visible || b.right <= b.left || b.bottom <= b.top) continue;
    EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= l.width && b.bottom <= l.height)
        << what << ": item " << b.id << " is cut off";
    for (const ItemBox& o : l.items) {
      if (o.id <= b.id || !o.visible || o.right <= o.left || o.bottom <= o.top) continue;
      if (b.id == kItemPanelFrame || o.id == kItemPanelFrame) continue;
      EXPECT_FALSE(b.Overlaps(o)) << what << ": items " << b.id << " and " << o.id << " overlap";
    }
  }
  const ItemBox* frame = l.Find(kItemPanelFrame);
  const ItemBox* frameAtOpen = atOpen.Find(kItemPanelFrame);
  ASSERT_TRUE(frame && frameAtOpen);
  for (const ItemBox& b : atOpen.items) {
    const ItemBox* now = l.Find(b.id);
    if (b.right <= b.left || b.bottom <= b.top) continue;
    if (b.visible && b.id != kItemPanelFrame && frameAtOpen->Contains(b) && now) {
      EXPECT_TRUE(frame->Contains(*now)) << what << ": item " << b.id << " left the tool panel";
    }
  }
}

// The part of the preview item the image covers: the box of the pixels
// that are neither the dialog's background nor the frame drawn around it.
struct Covered {
  int width, height;
};

Covered ImageInPreview(const host::Image& shot, const ItemBox& preview) {
  int left = preview.right, top = preview.bottom, right = preview.left, bottom = preview.top;
  for (int y = preview.top + 1; y < std::min(preview.bottom - 1, shot.height); ++y)
    for (int x = preview.left + 1; x < std::min(preview.right - 1, shot.width); ++x) {
      const int r = shot.samples[shot.index(x, y, 0)], g = shot.samples[shot.index(x, y, 1)],
                b = shot.samples[shot.index(x, y, 2)];
      const bool grey = r == g && g == b;  // background and frame; the image is never grey
      if (grey) continue;
      left = std::min(left, x), right = std::max(right, x + 1);
      top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
  return Covered{std::max(0, right - left), std::max(0, bottom - top)};
}

class EditDialogResizeTest : public EditorFixture {
 protected:
  EditDialogResizeTest() : EditorFixture("resize") {}

  // The offscreen platform's screen is 800 x 600 unless told otherwise:
  // too small to resize the dialog in. It gets the X server's size of
  // scripts/with-xvfb; on the X server itself nothing changes.
  static void SetUpTestSuite() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = platform ? std::string(platform) == "offscreen" : !std::getenv("DISPLAY");
    if (offscreen) {
      static const std::string config = editor_test::ProcessTempDir("resize_screen") + ".json";
      std::ofstream(config) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1200,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
    EditorFixture::SetUpTestSuite();
  }

  void SetUp() override {
    EditorFixture::SetUp();
    // Larger than any preview, never grey, so the covered part is the image.
    photo_.width = 3000;
    photo_.height = 2000;
    photo_.allocate();
    for (int y = 0; y < photo_.height; ++y)
      for (int x = 0; x < photo_.width; ++x) {
        photo_.samples[photo_.index(x, y, 0)] = uint16_t(40 + (x * 200) / photo_.width);
        photo_.samples[photo_.index(x, y, 1)] = uint16_t(20 + (y * 200) / photo_.height);
        photo_.samples[photo_.index(x, y, 2)] = 250;
      }
  }

  std::string Look(const std::string& name) const {
    return R"({"wait": 400}, {"geometry": ")" + dir_ + "/" + name + R"(.json"}, )" + ShotStep(name + ".png");
  }
  Layout LayoutOf(const std::string& name) const { return ReadLayout(dir_ + "/" + name + ".json"); }

  host::Image photo_;
};

TEST_F(EditDialogResizeTest, EveryWindowSizeKeepsTheControlsApartAndThePreviewFilled) {
  // The template's size first, then larger, tall and narrow, and as large as
  // the screen allows (the request exceeds it); each tool once at the end.
  const std::string steps = "[" + Look("open") + R"(, {"resize": [1000, 700]}, )" + Look("large") +
                            R"(, {"resize": [100, 900]}, )" + Look("narrow") + R"(, {"resize": [20000, 20000]}, )" +
                            Look("largest") + R"(, {"click": 2}])";
  ASSERT_EQ(RunDialog(photo_, steps).result, userCanceledErr);
  const Layout open = LayoutOf("open");
  ASSERT_GT(open.width, 0);
  const ItemBox* previewAtOpen = open.Find(kItemPreview);
  ASSERT_TRUE(previewAtOpen);
  const Covered shownAtOpen = ImageInPreview(Shot("open.png"), *previewAtOpen);
  for (const std::string name : {"open", "large", "narrow", "largest"}) {
    const Layout l = LayoutOf(name);
    // Never smaller than the template.
    EXPECT_GE(l.width, open.width) << name;
    EXPECT_GE(l.height, open.height) << name;
    ExpectSoundLayout(l, open, name);
    // The preview takes all the growth and the image fills it in one direction.
    const ItemBox* preview = l.Find(kItemPreview);
    ASSERT_TRUE(preview) << name;
    EXPECT_EQ(preview->right - preview->left - (previewAtOpen->right - previewAtOpen->left), l.width - open.width)
        << name;
    EXPECT_EQ(preview->bottom - preview->top - (previewAtOpen->bottom - previewAtOpen->top), l.height - open.height)
        << name;
    const Covered shown = ImageInPreview(Shot(name + ".png"), *preview);
    const int innerW = preview->right - preview->left - 2, innerH = preview->bottom - preview->top - 2;
    EXPECT_TRUE(shown.width >= innerW - 2 || shown.height >= innerH - 2)
        << name << ": " << shown.width << " x " << shown.height << " in " << innerW << " x " << innerH;
    // 3:2, as the photograph.
    EXPECT_NEAR(double(shown.width) / std::max(shown.height, 1), 1.5, 0.03) << name;
  }
  const Layout large = LayoutOf("large"), narrow = LayoutOf("narrow"), largest = LayoutOf("largest");
  EXPECT_EQ(large.width, 1000);
  EXPECT_EQ(large.height, 700);
  EXPECT_EQ(narrow.width, open.width);  // as narrow as the template allows
  EXPECT_EQ(narrow.height, 900);
  EXPECT_GT(largest.width, large.width);
  // The image was read again at the larger size (in the narrow window its
  // width bounds it, as at the template's size).
  EXPECT_GT(ImageInPreview(Shot("large.png"), *large.Find(kItemPreview)).width, shownAtOpen.width + 100);
}

TEST_F(EditDialogResizeTest, TheLastSizeIsRememberedAndComesBack) {
  ASSERT_EQ(RunDialog(photo_, "[" + Look("first") + R"(, {"resize": [900, 650]}, {"wait": 300}, {"click": 2}])").result,
            userCanceledErr);
  const auto prefs = ReadPrefs();
  const int savedW = prefs->savedWindow[3] - prefs->savedWindow[1], savedH = prefs->savedWindow[2] - prefs->savedWindow[0];
  EXPECT_GE(savedW, 900);
  EXPECT_GE(savedH, 650);
  ASSERT_EQ(RunDialog(photo_, "[" + Look("again") + R"(, {"click": 2}])").result, userCanceledErr);
  const Layout again = LayoutOf("again");
  EXPECT_EQ(again.width, 900);
  EXPECT_EQ(again.height, 650);
  const Layout first = LayoutOf("first");
  ExpectSoundLayout(again, first, "reopened");
  // The same controls show, moved as the resize moves them.
  const ItemBox *okFirst = first.Find(1), *okAgain = again.Find(1);
  ASSERT_TRUE(okFirst && okAgain);
  EXPECT_EQ(okAgain->left - okFirst->left, 900 - first.width);
  EXPECT_EQ(okAgain->top - okFirst->top, (650 - first.height) / 2);
}

TEST_F(EditDialogResizeTest, APreviewLargerThanTheImageIsNotOffered) {
  // The 451 x 300 photograph fits the template's preview whole: the window
  // grows no further than the photograph plus the controls beside it.
  host::Image chelsea;
  std::string error;
  ASSERT_EQ(host::ReadImageFile(VALLO_TEST_DATA "/chelsea.png", chelsea, error), 0) << error;
  ASSERT_EQ(RunDialog(chelsea, "[" + Look("open") + R"(, {"resize": [1400, 1000]}, )" + Look("grown") +
                                   R"(, {"click": 2}])")
                .result,
            userCanceledErr);
  const Layout open = LayoutOf("open"), grown = LayoutOf("grown");
  const ItemBox *preview = grown.Find(kItemPreview), *previewAtOpen = open.Find(kItemPreview);
  ASSERT_TRUE(preview && previewAtOpen);
  EXPECT_LE(preview->right - preview->left - 2, std::max(chelsea.width, previewAtOpen->right - previewAtOpen->left - 2));
  EXPECT_LE(preview->bottom - preview->top - 2,
            std::max(chelsea.height, previewAtOpen->bottom - previewAtOpen->top - 2));
  EXPECT_LT(grown.width, 1400);
  ExpectSoundLayout(grown, open, "grown");
}

}  // namespace
