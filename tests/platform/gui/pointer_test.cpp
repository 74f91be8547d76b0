// Pointer steps of the automation script: mouse events at dialog points that
// Qt delivers through the dialog's window to whatever widget is there. A
// frame listed after the controls it encloses must not take their clicks;
// drags stay with the item that got the press; points nobody could click
// and malformed steps are logged and do nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

namespace {

// A frame (4) listed after the check box (2) and the pad (3) it encloses; a
// hidden button (6) on the frame; OK outside it; a static of no size (7).
const char kTemplate[] = R"({"id": 902, "title": "t", "size": [200, 120], "items": [
    {"id": 1, "kind": "button", "text": "OK", "rect": [140, 100, 50, 14]},
    {"id": 2, "kind": "checkbox", "text": "c", "rect": [20, 20, 60, 12]},
    {"id": 3, "kind": "user", "rect": [20, 40, 60, 30]},
    {"id": 4, "kind": "user", "rect": [10, 10, 180, 80]},
    {"id": 6, "kind": "button", "text": "h", "rect": [100, 50, 40, 14], "style": ["hidden"]},
    {"id": 7, "kind": "static", "rect": [10, 100, 0, 0]}]})";

struct Event {
  GuiEventKind kind;
  int item, x, y;
};

struct Record {
  std::vector<Event> events;
  std::map<int, std::vector<int>> rects;  // item -> left, top, right, bottom
};

int RecordingProc(GuiDialog* d, const GuiEvent* ev, void* user) {
  auto* rec = static_cast<Record*>(user);
  if (ev->kind == GuiEvInit) {
    for (int item : {1, 2, 3, 4}) {
      std::vector<int>& r = rec->rects[item];
      r.resize(4);
      GuiItemRect(d, item, &r[0], &r[1], &r[2], &r[3]);
    }
  }
  if (ev->kind != GuiEvPaint && ev->kind != GuiEvDrawItem && ev->kind != GuiEvTimer)
    rec->events.push_back({ev->kind, ev->item, ev->x, ev->y});
  if (ev->kind == GuiEvCommand && ev->item == 1) GuiDialogEnd(d, 1);
  if (ev->kind == GuiEvClose) GuiDialogEnd(d, 2);
  return 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class GuiPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GuiEnsureApp());
    ASSERT_EQ(GuiTemplateParse(kTemplate, sizeof kTemplate - 1, &tmpl_), 0);
    setenv("VALLO_AUTOMATION_LOG", logPath_.c_str(), 1);
    // A first opening learns where the items are in pixels.
    ASSERT_EQ(Run(R"([{"end": 2}])").item, 2);
    rects_ = record_.rects;
    std::remove(logPath_.c_str());
  }
  void TearDown() override {
    GuiAutomationSetScript("");
    unsetenv("VALLO_AUTOMATION_LOG");
    std::remove(logPath_.c_str());
  }

  struct Result {
    int item;
    std::string log;
  };
  Result Run(const std::string& steps) {
    record_ = Record{};
    std::remove(logPath_.c_str());
    EXPECT_EQ(GuiAutomationSetScript((R"({"dialogs": {"902": )" + steps + "}}").c_str()), 0);
    GuiRunParams p;
    p.tmpl = &tmpl_;
    p.proc = RecordingProc;
    p.user = &record_;
    int item = 0;
    EXPECT_EQ(GuiDialogRunModal(&p, &item), 0);
    return {item, ReadFile(logPath_)};
  }
  // A point inside item `id`, `fx` and `fy` of the way across it, as JSON.
  std::string At(int id, double fx, double fy) const {
    const std::vector<int>& r = rects_.at(id);
    return "[" + std::to_string(int(r[0] + fx * (r[2] - r[0]))) + ", " + std::to_string(int(r[1] + fy * (r[3] - r[1]))) +
           "]";
  }
  size_t CountEvents(GuiEventKind kind, int item) const {
    return std::count_if(record_.events.begin(), record_.events.end(),
                         [&](const Event& e) { return e.kind == kind && e.item == item; });
  }

  GuiTemplate tmpl_;
  Record record_;
  std::map<int, std::vector<int>> rects_;
  const std::string logPath_ = "/tmp/vallo_gui_pointer_" + std::to_string(getpid()) + ".txt";
};

TEST_F(GuiPointer, ClicksReachTheTopmostControlAndAFrameLiesBeneathWhatItEncloses) {
  const struct {
    std::string step;
    std::string logged;  // the end of the step's log line
    GuiEventKind kind;   // what the procedure hears, from `item`
    int item;
  } cases[] = {
      {R"({"pointer": "click", "item": 2})", ": item 2, check 0->1, reported 2", GuiEvCommand, 2},
      {R"({"pointer": "click", "at": )" + At(2, 0.1, 0.5) + "}", ": item 2, check 0->1, reported 2", GuiEvCommand, 2},
      {R"({"pointer": "click", "item": 3})", ": item 3, reported 3", GuiEvMouseDown, 3},
      // On the frame beside the pad: the frame itself.
      {R"({"pointer": "click", "at": )" + At(4, 0.9, 0.5) + "}", ": item 4, reported 4", GuiEvMouseDown, 4},
      // The window's own background: nobody's item.
      {R"({"pointer": "click", "at": )" + At(1, -0.5, 0.5) + "}", ": item 0", GuiEvInit, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const Result r = Run("[" + c.step + R"(, {"pointer": "click", "item": 1}])");
    EXPECT_EQ(r.item, 1) << r.log;
    const size_t line = r.log.find("dialog 902: pointer click");
    ASSERT_NE(line, std::string::npos) << r.log;
    const std::string first = r.log.substr(line, r.log.find('\n', line) - line);
    EXPECT_TRUE(first.size() >= c.logged.size() && first.compare(first.size() - c.logged.size(), std::string::npos,
                                                                 c.logged) == 0)
        << first;
    if (c.item > 0) {
      EXPECT_EQ(CountEvents(c.kind, c.item), 1u) << r.log;
    }
    EXPECT_EQ(CountEvents(GuiEvMouseDown, 4), c.item == 4 ? 1u : 0u) << "the frame took a click: " << r.log;
  }
}

TEST_F(GuiPointer, DragStaysWithThePressedItemAndHoverMovesWithoutAButton) {
  const Result r = Run(R"([{"pointer": "drag", "path": [)" + At(3, 0.5, 0.5) + ", " + At(3, 0.9, 0.5) + ", " +
                       At(4, 0.95, 0.95) + R"(]}, {"pointer": "hover", "at": )" + At(2, 0.5, 0.5) +
                       R"(}, {"pointer": "click", "item": 1}])");
  EXPECT_EQ(r.item, 1) << r.log;
  EXPECT_EQ(CountEvents(GuiEvMouseDown, 3), 1u);
  EXPECT_EQ(CountEvents(GuiEvMouseMove, 3), 2u);
  EXPECT_EQ(CountEvents(GuiEvMouseUp, 3), 1u);
  EXPECT_EQ(CountEvents(GuiEvMouseDown, 4) + CountEvents(GuiEvMouseMove, 4) + CountEvents(GuiEvMouseUp, 4), 0u);
  // The release, outside the pad, is still the pad's, at the dialog point of the pointer.
  auto up = std::find_if(record_.events.begin(), record_.events.end(), [](const Event& e) { return e.kind == GuiEvMouseUp; });
  ASSERT_NE(up, record_.events.end());
  EXPECT_GT(up->x, rects_.at(3)[2]);
  // Hovering over the check box leaves its mark alone and sets no cursor on the pad.
  EXPECT_EQ(CountEvents(GuiEvCommand, 2), 0u);
  EXPECT_GE(CountEvents(GuiEvSetCursor, 2), 1u) << r.log;
}

TEST_F(GuiPointer, StepsNobodyCouldPerformAreLoggedAndDoNothing) {
  const struct {
    std::string step, logged;
  } cases[] = {
      {R"({"pointer": "click", "item": 6})", "pointer: item 6 is hidden or disabled; nothing done"},
      {R"({"pointer": "click", "item": 77})", "pointer: no such item"},
      {R"({"pointer": "click", "item": 7})", "pointer: item 7 has no area; nothing done"},
      {R"({"pointer": "click", "at": [-5, 3]})", "pointer click (-5,3): outside the dialog; nothing done"},
      {R"({"pointer": "click", "at": [1e300, 3]})", "outside the dialog; nothing done"},
      {R"({"pointer": "click", "at": [1, "x"]})", "pointer click: no point given"},
      {R"({"pointer": "drag", "path": 7})", "pointer drag: no point given"},
      {R"({"pointer": "kick", "at": [5, 5]})", "pointer: unknown action 'kick'"},
      {R"({"pointer": 3})", "pointer: unknown action ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const Result r = Run("[" + c.step + R"(, {"pointer": "click", "item": 1}])");
    EXPECT_EQ(r.item, 1) << r.log;
    EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    EXPECT_EQ(CountEvents(GuiEvMouseDown, 3) + CountEvents(GuiEvMouseDown, 4) + CountEvents(GuiEvCommand, 2), 0u);
  }
}

}  // namespace
