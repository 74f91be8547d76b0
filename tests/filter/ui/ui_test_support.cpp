// Test resources and hooks for the toolkit dialog tests.
#include <gtest/gtest.h>

#include "tests/filter/ui/ui_test_support.h"

#include <cstring>
#include <vector>

// The filter's own resource table, which TestResources copies before appending the test entries.
extern "C" const ValloResourceTable* ValloModuleResources(void);

namespace {

// Item ids, kinds and rects here must match the item numbers the tests use, as listed in the
// header.
const char kDialog7000[] = R"({"id": 7000, "title": "Test", "size": [240, 160],
  "items": [
    {"id": 1, "kind": "button", "text": "确定", "rect": [180, 140, 50, 14], "style": ["default"]},
    {"id": 2, "kind": "button", "text": "取消", "rect": [125, 140, 50, 14]},
    {"id": 3, "kind": "user", "rect": [10, 10, 100, 60]},
    {"id": 4, "kind": "combo", "rect": [120, 10, 100, 60]},
    {"id": 5, "kind": "checkbox", "text": "选项", "rect": [120, 30, 100, 12], "style": ["3state"]},
    {"id": 6, "kind": "edit", "rect": [120, 46, 100, 12], "limit": 20},
    {"id": 7, "kind": "user", "rect": [10, 75, 140, 60]},
    {"id": 8, "kind": "static", "text": "标签", "rect": [160, 75, 60, 10]},
    {"id": 9, "kind": "button", "text": "nested", "rect": [160, 100, 60, 14]}
  ]})";

const char kDialog7001[] = R"({"id": 7001, "title": "Nested", "size": [120, 40],
  "items": [
    {"id": 1, "kind": "button", "text": "确定", "rect": [60, 20, 50, 14], "style": ["default"]},
    {"id": 2, "kind": "button", "text": "取消", "rect": [5, 20, 50, 14]}
  ]})";

// Three strings tagged "zh"; they become resources 7100..7102.
const char kStr1[] = "第一";
const char kStr2[] = "第二";
const char kStr3[] = "第三";

// Packs the four type characters big-endian, the first character in the top byte, so "DLG " gives
// 'D'<<24 | 'L'<<16 | 'G'<<8 | ' '. The type needs at least four characters. The length comes from
// strlen, so the terminator is not counted.
ValloResource Res(const char* type, int id, const char* lang, const char* text) {
  uint32_t code = uint32_t(uint8_t(type[0])) << 24 | uint32_t(uint8_t(type[1])) << 16 |
                  uint32_t(uint8_t(type[2])) << 8 | uint32_t(uint8_t(type[3]));
  return ValloResource{code, id, lang,
                       reinterpret_cast<const unsigned char*>(text), uint32_t(std::strlen(text))};
}

// The function-local static exists before its first use and is shared by Observer, OnDialogShown
// and ClearDialogHook.
std::function<void(UiWindow)>& Hook() {
  static std::function<void(UiWindow)> hook;
  return hook;
}

// This is the function registered with the toolkit; while the hook is empty it does nothing.
void Observer(GuiDialog* dialog) {
  if (Hook()) Hook()(dialog);
}

}  // namespace

// Built on the first call only: while items is empty the filter's entries are copied and the test
// entries appended. Later calls return the same table. The table points into items.data(), so
// items must not grow after that.
const ValloResourceTable* TestResources() {
  static std::vector<ValloResource> items;
  static ValloResourceTable table;
  if (items.empty()) {
    const ValloResourceTable* filter = ValloModuleResources();
    items.assign(filter->items, filter->items + filter->count);
    items.push_back(Res("DLG ", 7000, "", kDialog7000));
    items.push_back(Res("DLG ", 7001, "", kDialog7001));
    items.push_back(Res("STR ", 7100, "zh", kStr1));
    items.push_back(Res("STR ", 7101, "zh", kStr2));
    items.push_back(Res("STR ", 7102, "zh", kStr3));
    table = ValloResourceTable{uint32_t(items.size()), items.data(), filter->defaultLang};
  }
  return &table;
}

// The observer is registered again on every call; only the hook it forwards to changes.
void OnDialogShown(std::function<void(UiWindow)> body) {
  Hook() = std::move(body);
  GuiSetDialogObserver(Observer);
}

// The observer stays registered but becomes a no-op.
void ClearDialogHook() { Hook() = nullptr; }

std::string ScreenshotPath(const char* name) { return std::string(VALLO_BUILD_DIR) + "/screenshots/" + name; }

// A failed ASSERT here stops the test before its body runs.
void UiDialogTest::SetUp() {
  ASSERT_TRUE(GuiEnsureApp());
  GuiAttach();
  ASSERT_EQ(Ui_State_Open(&state, TestResources(), nullptr, 1000, 0), kOk);
}

// The hook and the script are cleared before the state is closed, so no test code runs during the
// close.
void UiDialogTest::TearDown() {
  ClearDialogHook();
  GuiAutomationSetScript("");
  Ui_State_Close(&state);
}

// A nonzero result from the toolkit fails the test at this point.
void UiDialogTest::Script(const std::string& json) { ASSERT_EQ(GuiAutomationSetScript(json.c_str()), 0); }
