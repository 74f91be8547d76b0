// The sharpen/noise dialog (1008) on a synthetic image, driven headless:
// groups shown by the switches, sliders, zoom and its label, defaults,
// Cancel, a failing source, and a view that shows what filtering gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/editor/settings_dialogs.h"
#include "filter/editor/sharpen_noise_dialog_render.h"
#include "filter/settings/settings.h"
#include "tests/filter/ui/ui_test_support.h"

namespace {

// Image size; the centring arithmetic in ViewAndOkMatchTheFilteringPass takes these as the full
// image.
constexpr int kW = 640, kH = 480;

// Three planes with edges, a gradient and some chroma speckle.
struct Picture {
  // Planar layout: channel c at (x, y) sits at (c * kH + y) * kW + x, so each channel is one
  // contiguous block of kW * kH bytes.
  std::vector<uint8_t> planes = std::vector<uint8_t>(size_t(kW) * kH * 3);
  Picture() {
    // A fixed seed makes the picture the same on every run, so the pixel comparisons are
    // repeatable.
    uint32_t seed = 12345;
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          seed = seed * 1103515245u + 12345u;
          // 40-pixel checker squares of 60 or 190, plus a ramp (x * (c + 1)) % 50 that differs per
          // channel, plus noise from the seed's top four bits in -8..7; at x = 0, y = 0 channel 0
          // gives 60 + 0 + noise, so 52 to 67.
          int v = ((x / 40 + y / 40) % 2 ? 190 : 60) + (x * (c + 1)) % 50 + int(seed >> 28) - 8;
          planes[(size_t(c) * kH + y) * kW + x] = uint8_t(std::clamp(v, 0, 255));
        }
  }
  uint8_t* Plane(int c) { return planes.data() + size_t(c) * kW * kH; }
};

// Source read callback: copies the requested rectangle of each plane into out[c], packed at width
// w with no clipping, so area must lie inside the kW by kH image; a null context is the failure
// path that AFailingSourceIsReportedAndChangesNothing uses.
int ReadArea(void* context, const UiRect* area, void* out[3]) {
  auto* p = static_cast<Picture*>(context);
  if (!p) return kErrRead;
  const int w = area->right - area->left;
  for (int c = 0; c < 3; ++c)
    for (int y = area->top; y < area->bottom; ++y)
      std::memcpy(static_cast<uint8_t*>(out[c]) + size_t(y - area->top) * w,
                  p->Plane(c) + size_t(y) * kW + area->left, size_t(w));
  return kOk;
}

// What the dialog hook saw in one Run; Run resets it.
struct Probe {
  bool shown = false;
  bool sharpenGroup = false, noiseGroup = false, navigator = false;
  // The zoom label at opening and again while the help window is up, and the text of item 7 at
  // that later moment.
  std::string zoomAtOpen, zoomLater, amountReadout;
  UiRect view{};
  uint8_t centre[3] = {};
  uint8_t corner[3] = {};  // the view's top-left image pixel, when the help window opened
};

// Each test gets a fresh copy of the default previous parameters with both switches on, a help
// file, and a source reading from the fixture's picture.
class SharpenNoiseDialogTest : public UiDialogTest {
 protected:
  void SetUp() override {
    UiDialogTest::SetUp();
    Ui_Report_SetStateRef(&state);
    prefs.reset(new PrefsRecord);
    PrefsSetDefaults(prefs.get());
    ep.reset(new EditPars(prefs->previousPars));
    ep->sharpenNoise.sharpenOn = ep->sharpenNoise.noiseOn = 1;
    // Points into picture's planes; both are fixture members, so the pointers stay valid for the
    // whole test.
    overview = IPImage{1, 3, 1, kW, kH, 1, kW, {picture.Plane(0), picture.Plane(1), picture.Plane(2)}};
    helpFile = std::string(VALLO_BUILD_DIR) + "/settings_dialogs_sharpen_help_" + std::to_string(getpid()) + ".txt";
    ASSERT_EQ(Ui_ResToFile(state, SysFourCC("LUsf"), 1000, helpFile.c_str()), kOk);
    // Tests change read, context, liveSliders and zoom on this copy before calling Run.
    source = SharpenNoiseSource{kW, kH, 1, ReadArea, &picture, &overview, nullptr, 3, helpFile.c_str()};
    // The view of 1008 is probed at its opening and again when its help
    // window (1002) opens on top of it.
    OnDialogShown([this](UiWindow d) {
      const int id = GuiDialogTemplateId(static_cast<GuiDialog*>(d));
      char text[64];
      if (id == 1008) {
        // Kept so the help hook can read this dialog while 1002 is on top of it; Run clears it.
        dialog = d;
        probe.shown = true;
        probe.sharpenGroup = GuiItemVisible(static_cast<GuiDialog*>(d), 6);
        probe.noiseGroup = GuiItemVisible(static_cast<GuiDialog*>(d), 11);
        probe.navigator = GuiItemVisible(static_cast<GuiDialog*>(d), 32);
        Ui_Item_Text_Get(d, 31, text, sizeof text);
        probe.zoomAtOpen = text;
        Ui_Item_Rect_Get(d, 28, &probe.view);
        // The pixel at the centre of the view rect, read back from what the dialog drew.
        Ui_Draw_PixelGet(d, (probe.view.left + probe.view.right) / 2,
                         (probe.view.top + probe.view.bottom) / 2, probe.centre);
      } else if (id == 1002 && dialog) {
        Ui_Item_Text_Get(dialog, 31, text, sizeof text);
        probe.zoomLater = text;
        Ui_Item_Text_Get(dialog, 7, text, sizeof text);
        probe.amountReadout = text;
        // One pixel in from the rect's corner; this is the same one-pixel inset that the centring
        // arithmetic in the view test subtracts twice.
        Ui_Draw_PixelGet(dialog, probe.view.left + 1, probe.view.top + 1, probe.corner);
      }
    });
  }
  void TearDown() override {
    std::remove(helpFile.c_str());
    Ui_Report_SetStateRef(nullptr);
    UiDialogTest::TearDown();
  }
  // Every run also answers help 1002 and alert 6000 with button 1, so a help click or an error
  // alert does not stall the run.
  int Run(const std::string& steps) {
    probe = Probe{};
    dialog = nullptr;
    Script(R"({"dialogs": {"1008": )" + steps + R"(, "1002": [{"click": 1}], "6000": [{"click": 1}]}})");
    return SharpenNoiseDialog_Run(state, ep.get(), &source);
  }
  Picture picture;
  std::string helpFile;
  IPImage overview{};
  SharpenNoiseSource source{};
  std::unique_ptr<PrefsRecord> prefs;
  std::unique_ptr<EditPars> ep;
  Probe probe;
  UiWindow dialog = nullptr;
};

TEST_F(SharpenNoiseDialogTest, ZoomLabelSlidersAndOk) {
  // Starting at 10, the drag to x = 400 on slider 6 reaches 24, the largest value, and item 30
  // raises the zoom from 100% to 200% before item 3 opens help.
  ep->sharpenNoise.sharpenAmount = 10;
  const std::string shot = ScreenshotPath("settings_dialogs_1008.png");
  // A drag to the slider's right end gives the largest amount.
  ASSERT_EQ(Run(R"([{"screenshot": ")" + shot + R"("}, {"click": 30}, {"drag": 6, "path": [[2, 5], [400, 5]]},
                   {"click": 3}, {"screenshot": ")" +
                ScreenshotPath("settings_dialogs_1008_zoomed.png") + R"("}, {"click": 1}])"),
            kOk);
  ASSERT_TRUE(probe.shown);
  EXPECT_EQ(probe.zoomAtOpen, "100%");
  EXPECT_EQ(probe.zoomLater, "200%");
  // Read while the help window is open, after the drag.
  EXPECT_EQ(probe.amountReadout, "24");
  EXPECT_TRUE(probe.sharpenGroup && probe.noiseGroup && probe.navigator);
  EXPECT_EQ(ep->sharpenNoise.sharpenAmount, 24);
}

TEST_F(SharpenNoiseDialogTest, DefaultsCancelAndGroups) {
  // Item 4 gives amount 6, radii 8 and 4 and levels 16 and 16; every other case expects the values
  // set below, or radius1 of 3 after slider 11 is dragged to its left end.
  struct Case {
    const char* name;
    uint8_t sharpenOn, noiseOn;
    const char* steps;
    int status;
    int32_t amount, radius1, radius2, level1, level2;
  };
  const Case cases[] = {
      {"defaults then OK", 1, 1, R"([{"click": 4}, {"click": 1}])", kOk, 6, 8, 4, 16, 16},
      {"defaults then Cancel", 1, 1, R"([{"click": 4}, {"click": 2}])", kErrCancel, 20, 12, 5, 30, 40},
      {"slid then closed", 1, 1,
       R"([{"drag": 11, "path": [[2, 5], [3, 5]]}, {"drag": 20, "path": [[2, 5]]}, {"end": 2}])", kErrCancel,
       20, 12, 5, 30, 40},
      {"sharpen only", 1, 0, R"([{"click": 1}])", kOk, 20, 12, 5, 30, 40},
      {"noise only, lowest radius", 0, 1, R"([{"drag": 11, "path": [[0, 5]]}, {"click": 1}])", kOk, 20, 3, 5,
       30, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ep->sharpenNoise.sharpenOn = c.sharpenOn;
    ep->sharpenNoise.noiseOn = c.noiseOn;
    // Reset in each case because the OK cases store into ep.
    ep->sharpenNoise.sharpenAmount = 20;
    ep->sharpenNoise.noiseRadius[1] = 12, ep->sharpenNoise.noiseRadius[2] = 5;
    ep->sharpenNoise.noiseLevel[1] = 30, ep->sharpenNoise.noiseLevel[2] = 40;
    const EditPars before = *ep;
    EXPECT_EQ(Run(c.steps), c.status);
    // Group visibility follows the switches as they stood at opening.
    EXPECT_EQ(probe.sharpenGroup, c.sharpenOn != 0);
    EXPECT_EQ(probe.noiseGroup, c.noiseOn != 0);
    EXPECT_EQ(ep->sharpenNoise.sharpenAmount, c.amount);
    EXPECT_EQ(ep->sharpenNoise.noiseRadius[1], c.radius1);
    EXPECT_EQ(ep->sharpenNoise.noiseRadius[2], c.radius2);
    EXPECT_EQ(ep->sharpenNoise.noiseLevel[1], c.level1);
    EXPECT_EQ(ep->sharpenNoise.noiseLevel[2], c.level2);
    // Runs that do not end with OK must leave every byte of ep as it was.
    if (c.status != kOk) {
      EXPECT_EQ(std::memcmp(&before, ep.get(), sizeof before), 0);
    }
  }
}

// With live sliders the view is fetched and rendered again at every value a
// dragged slider passes (without: once, at release); the magnification
// chosen in one opening is where the next one starts.
TEST_F(SharpenNoiseDialogTest, LiveSlidersRenderWhileDraggingAndTheZoomComesBack) {
  // Wraps the picture so that calls to read are counted before being forwarded to ReadArea.
  struct Counting {
    Picture* picture;
    int reads;
  } counting{&picture, 0};
  source.context = &counting;
  // A lambda without captures converts to the plain function pointer the source expects.
  source.read = [](void* context, const UiRect* area, void* out[3]) {
    auto* c = static_cast<Counting*>(context);
    ++c->reads;
    return ReadArea(c->picture, area, out);
  };
  // Press at x = 2, three points in between, and release at x = 160.
  const std::string drag = R"({"drag": 6, "path": [[2, 5], [40, 5], [80, 5], [120, 5], [160, 5]]})";
  int readsPerMode[2] = {};
  for (bool live : {false, true}) {
    counting.reads = 0;
    source.liveSliders = live;
    ASSERT_EQ(Run("[" + drag + R"(, {"click": 1}])"), kOk);
    // The bool indexes the array: 0 for off, 1 for live.
    readsPerMode[live] = counting.reads;
  }
  EXPECT_EQ(readsPerMode[0], 2);  // the opening and the release
  // At least one extra read for each of the three points between press and release.
  EXPECT_GE(readsPerMode[1], 2 + 3);
  // Zoom is passed through a pointer so the dialog can store the magnification it closes with.
  int32_t zoom = 1;
  source.zoom = &zoom;
  ASSERT_EQ(Run(R"([{"click": 30}, {"click": 30}, {"click": 2}])"), kErrCancel);
  // Two clicks on item 30 take it from 1 to 3, and it is stored even though the run was cancelled.
  EXPECT_EQ(zoom, 3);
  ASSERT_EQ(Run(R"([{"click": 1}])"), kOk);
  // Zoom 3 opens as 300%.
  EXPECT_EQ(probe.zoomAtOpen, "300%");
  EXPECT_EQ(zoom, 3);
}

// With sharpening alone the view's middle shows exactly the rows the
// filtering pass produces for those pixels; and what OK stores filters
// like a record given the same block directly.
TEST_F(SharpenNoiseDialogTest, ViewAndOkMatchTheFilteringPass) {
  ep->sharpenNoise.noiseOn = 0;
  ep->sharpenNoise.sharpenAmount = 18;
  ASSERT_EQ(Run(R"([{"click": 1}])"), kOk);
  ASSERT_TRUE(probe.shown);

  SharpenNoiseRenderer renderer{};
  ASSERT_EQ(SharpenNoiseRendererOpen(&renderer, ep.get(), source.gridLevel, 1), kOk);
  std::vector<uint8_t> whole(size_t(kW) * kH * 3);
  void* planes[3] = {picture.Plane(0), picture.Plane(1), picture.Plane(2)};
  // Renders the whole picture once into an interleaved buffer, three bytes per pixel, with a row
  // stride of kW * 3.
  ASSERT_EQ(SharpenNoiseRender(&renderer, ep.get(), true, planes, kW, kH, whole.data(), kW * 3), kOk);
  // The view opens centred on the image.
  const int vw = probe.view.right - probe.view.left - 2, vh = probe.view.bottom - probe.view.top - 2;
  // Image coordinates of the view's centre when the view is centred; an inner width of 400 gives
  // (640 - 400) / 2 + 200 = 320.
  const int cx = (kW - vw) / 2 + vw / 2, cy = (kH - vh) / 2 + vh / 2;
  const uint8_t* px = &whole[(size_t(cy) * kW + cx) * 3];
  // The rendered buffer holds the channels in the reverse of the order the pixel read-back returns
  // them.
  EXPECT_EQ(probe.centre[0], px[2]);
  EXPECT_EQ(probe.centre[1], px[1]);
  EXPECT_EQ(probe.centre[2], px[0]);

  // A click in the navigator's corner shows the image's corner; a drag in
  // the view then pans it by the distance dragged.
  auto expectCorner = [&](int x, int y) {
    const uint8_t* p = &whole[(size_t(y) * kW + x) * 3];
    EXPECT_EQ(probe.corner[0], p[2]);
    EXPECT_EQ(probe.corner[1], p[1]);
    EXPECT_EQ(probe.corner[2], p[0]);
  };
  // A mouse press at the navigator's (0, 0) moves the view to the image corner; the corner pixel
  // is read when help opens.
  ASSERT_EQ(Run(R"([{"mouse": 32, "at": [0, 0]}, {"click": 3}, {"click": 1}])"), kOk);
  expectCorner(0, 0);
  // Dragging from (100, 100) to (60, 70) moves the content 40 left and 30 up, so the view's
  // top-left shows image pixel (40, 30).
  ASSERT_EQ(Run(R"([{"mouse": 32, "at": [0, 0]}, {"drag": 28, "path": [[100, 100], [80, 90], [60, 70]]},
                  {"click": 3}, {"click": 1}])"),
            kOk);
  expectCorner(40, 30);

  // OK with noise on and slider steps, then the same block set by hand.
  ep->sharpenNoise.noiseOn = 1;
  // Item 4 restores defaults, and slider 14 dragged to its left end gives noiseLevel[1] = 1, which
  // direct sets by hand.
  ASSERT_EQ(Run(R"([{"click": 4}, {"drag": 14, "path": [[0, 5]]}, {"click": 1}])"), kOk);
  auto direct = std::make_unique<EditPars>(prefs->previousPars);
  SharpenNoiseDefaults(&direct->sharpenNoise);
  direct->sharpenNoise.sharpenOn = direct->sharpenNoise.noiseOn = 1;
  direct->sharpenNoise.noiseLevel[1] = 1;
  std::vector<uint8_t> a(whole.size()), b(whole.size());
  ASSERT_EQ(SharpenNoiseRender(&renderer, ep.get(), true, planes, kW, kH, a.data(), kW * 3), kOk);
  ASSERT_EQ(SharpenNoiseRender(&renderer, direct.get(), true, planes, kW, kH, b.data(), kW * 3), kOk);
  EXPECT_TRUE(a == b);
  // The noise pass must change the result compared with sharpening alone.
  EXPECT_FALSE(a == whole);
  SharpenNoiseRendererClose(&renderer);
}

TEST_F(SharpenNoiseDialogTest, AFailingSourceIsReportedAndChangesNothing) {
  std::string alert;
  OnDialogShown([&](UiWindow d) {
    if (GuiDialogTemplateId(static_cast<GuiDialog*>(d)) != 6000) return;
    char text[512];
    Ui_Item_Text_Get(d, 3, text, sizeof text);
    alert = text;
  });
  source.context = nullptr;  // every read fails
  const EditPars before = *ep;
  // The failed read ends the run with kErrRead and an alert, even though defaults were clicked
  // before OK.
  EXPECT_EQ(Run(R"([{"click": 4}, {"click": 1}])"), kErrRead);
  EXPECT_NE(alert.find("getting preview"), std::string::npos) << alert;
  EXPECT_EQ(std::memcmp(&before, ep.get(), sizeof before), 0);
  // A null source is refused outright.
  EXPECT_EQ(SharpenNoiseDialog_Run(state, ep.get(), nullptr), kErrParam);
}

}  // namespace
