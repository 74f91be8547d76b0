// Every dialog of both modules, built in each language the module speaks:
// no text is cut (the toolkit's own font measurement of each text against
// its item's rectangle), and no Chinese is left in the English edition.
// The texts the dialogs' procedures put into fixed items at run time (OK's
// label, menus) are measured in the same items. Screenshots of every dialog
// go to build/test-output/language/<lang>/.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCoreApplication>
#include <QLocale>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

namespace {

// The languages one module's dialogs are built in, in the order they are tried.
struct Module {
  const char* file;
  std::vector<const char*> languages;
};

// Items whose text the dialog's procedure sets from these strings.
struct RuntimeText {
  int dialog;
  int item;
  std::vector<int> strings;
};

// Dialog id, item id, and the string ids that dialog's procedure may put into that item at run
// time. Each string is measured in turn in that item.
const RuntimeText kTintbayRuntimeTexts[] = {
    {1000, 1, {1055, 1056, 1057, 1058}},        // OK follows the OK action
    {1000, 35, {30000, 30001}},                 // colour-balance mode
    {1005, 4, {30200, 30201, 30202, 30203}},    // OK action
    {1005, 6, {30300, 30301, 30302, 30303}},    // start with
    {1005, 9, {1071}},                          // custom settings' name when none
    {1006, 12, {31000, 31005, 31010}},          // preferred saturation
};

// The library is never closed, so the returned table stays valid for the whole test. Returns null
// when loading or the symbol lookup fails; the caller prints dlerror().
const ValloResourceTable* Resources(const char* file) {
  const std::string path = std::string(VALLO_BUILD_DIR "/plugins/") + file;
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto fn = reinterpret_cast<ValloModuleResourcesFn>(dlsym(lib, "ValloModuleResources"));
  return fn ? fn() : nullptr;
}

// Gathers the ids of "DLG " resources. The set drops duplicate ids and yields them in ascending
// order.
std::vector<int> DialogIds(const ValloResourceTable* table) {
  std::set<int> ids;
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->items[i].type == SysFourCC("DLG ")) ids.insert(table->items[i].id);
  return {ids.begin(), ids.end()};
}

bool HasChinese(const std::string& text) {
  // CJK ideographs and punctuation: U+3000..U+9FFF and the full-width forms U+FF00..U+FFEF.
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    // Works on UTF-8 bytes: a lead byte from 0xE3 to 0xE9 starts a three-byte sequence in
    // U+3000..U+9FFF, so the character is never decoded. The full-width check also tests the
    // second byte.
    if (c >= 0xE3 && c <= 0xE9) return true;
    if (c == 0xEF && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xFC) == 0xBC) return true;
  }
  return false;
}

// Text longer than the 512-byte buffer is truncated.
std::string String(const ValloResourceTable* table, int id) {
  char buf[512];
  SysResLoadString(table, id, buf, sizeof buf);
  return buf;
}

// Findings are collected instead of asserted inside the dialog procedure. Every dialog of a
// language therefore runs, and all problems are reported together afterwards.
struct Check {
  const ValloResourceTable* table;
  const char* lang;
  std::vector<RuntimeText> runtime;
  std::vector<std::string> cut, chinese;
  std::string shots;
};

// A positive missing value is the shortfall in pixels. The ASSERT here leaves only Measure, not
// the dialog loop.
void Measure(GuiDialog* d, Check& c, int dialog, int item, const std::string& what) {
  int missing = 0;
  ASSERT_EQ(GuiItemTextMissing(d, item, &missing), 0);
  if (missing > 0)
    c.cut.push_back("dialog " + std::to_string(dialog) + " item " + std::to_string(item) + " \"" + what + "\" lacks " +
                    std::to_string(missing) + " px");
  if (std::string(c.lang) == "en" && HasChinese(what))
    c.chinese.push_back("dialog " + std::to_string(dialog) + " item " + std::to_string(item) + " \"" + what + "\"");
}

// Acts on the init event only. It measures each item's template text first, then each combo entry
// alone by making it the sole entry, then the runtime strings. The screenshot is taken before the
// runtime strings replace the template texts.
int Proc(GuiDialog* d, const GuiEvent* e, void* user) {
  if (e->kind != GuiEvInit) return 0;
  Check& c = *static_cast<Check*>(user);
  const int dialog = GuiDialogTemplateId(d);
  GuiTemplate t;
  // The template is reloaded to get the item ids and combo entries to go through.
  GuiTemplateLoad(c.table, dialog, &t);
  char title[256];
  GuiDialogTitle(d, title, sizeof title);
  if (std::string(c.lang) == "en" && HasChinese(title)) c.chinese.push_back("dialog " + std::to_string(dialog) + " title");
  for (const GuiTemplateItem& ti : t.items) {
    std::string text;
    GuiItemText(d, ti.id, &text);
    Measure(d, c, dialog, ti.id, text);
    for (const std::string& entry : ti.entries) {
      GuiComboClear(d, ti.id);
      GuiComboAdd(d, ti.id, entry.c_str());
      Measure(d, c, dialog, ti.id, entry);
    }
  }
  GuiDialogScreenshot(d, (c.shots + "/dialog_" + std::to_string(dialog) + ".png").c_str());
  for (const RuntimeText& r : c.runtime) {
    if (r.dialog != dialog) continue;
    GuiItemKind kind;
    GuiItemKindOf(d, r.item, &kind);
    for (int id : r.strings) {
      const std::string text = String(c.table, id);
      // A combo gets the string as its only entry; any other item gets it as its text.
      if (kind == GuiItemCombo) {
        GuiComboClear(d, r.item);
        GuiComboAdd(d, r.item, text.c_str());
      } else {
        GuiItemSetText(d, r.item, text.c_str());
      }
      Measure(d, c, dialog, r.item, text);
    }
  }
  return 1;  // measured: close
}

// The measurement itself: each kind of item with a text that fits and one
// that does not.
TEST(TextMissing, TellsATextThatFitsFromOneThatIsCut) {
  const char* tmpl = R"({"id": 700, "title": "T", "size": [200, 120], "items": [
    {"id": 1, "kind": "button", "text": "OK", "rect": [4, 4, 40, 14]},
    {"id": 2, "kind": "button", "text": "A very long button label", "rect": [4, 20, 40, 14]},
    {"id": 3, "kind": "checkbox", "text": "Short", "rect": [50, 4, 60, 12]},
    {"id": 4, "kind": "checkbox", "text": "A check box label far too long", "rect": [50, 20, 60, 12]},
    {"id": 5, "kind": "static", "text": "Two words", "rect": [4, 40, 80, 20]},
    {"id": 6, "kind": "static", "text": "Many words that wrap onto more lines than the item has room for", "rect": [4, 62, 80, 10]},
    {"id": 7, "kind": "static", "text": "Unbreakablewordwiderthantheitem", "rect": [90, 40, 30, 20]},
    {"id": 8, "kind": "combo", "text": "", "rect": [120, 4, 60, 12], "entries": ["One", "An entry much wider than the box"]},
    {"id": 9, "kind": "group", "text": "A group title wider than its frame", "rect": [120, 40, 40, 40]},
    {"id": 10, "kind": "checkbox", "text": "", "rect": [4, 90, 10, 10]}]})";
  GuiTemplate t;
  ASSERT_EQ(GuiTemplateParse(tmpl, std::strlen(tmpl), &t), 0);
  GuiRunParams params;
  params.tmpl = &t;
  std::vector<int> missing;
  params.user = &missing;
  // A lambda without captures converts to the proc function pointer.
  params.proc = [](GuiDialog* d, const GuiEvent* e, void* user) {
    if (e->kind != GuiEvInit) return 0;
    auto& out = *static_cast<std::vector<int>*>(user);
    for (int item = 1; item <= 10; ++item) {
      int m = -1;
      GuiItemTextMissing(d, item, &m);
      out.push_back(m);
    }
    int m = 0;
    // An unknown item id must give kErrNotFound.
    EXPECT_EQ(GuiItemTextMissing(d, 99, &m), kErrNotFound);
    return 1;
  };
  int item = 0;
  ASSERT_EQ(GuiDialogRunModal(&params, &item), 0);
  ASSERT_EQ(missing.size(), 10u);
  // Short texts fit. The long labels, the wrapped overflow, the unbreakable word, the wide combo
  // entry and the wide group title are cut. The empty checkbox fits.
  const bool cut[] = {false, true, false, true, false, true, true, true, true, false};
  for (int n = 0; n < 10; ++n) EXPECT_EQ(missing[n] > 0, cut[n]) << "item " << n + 1 << " lacks " << missing[n];
}

// Qt's own texts (the standard buttons of message boxes, file choosers)
// follow the interface language, also when it changes between dialogs.
TEST(QtTranslations, QtsOwnTextsFollowTheInterfaceLanguage) {
  // Chinese comes twice, so switching back after English is checked too.
  const struct {
    const char* lang;
    const char* cancel;
    QLocale::Language locale;
  } cases[] = {{"zh", "取消", QLocale::Chinese}, {"de", "Abbrechen", QLocale::German},
               {"en", "Cancel", QLocale::English}, {"zh", "取消", QLocale::Chinese}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // Set before GuiEnsureApp so that Qt's translations and the locale follow it.
    setenv("VALLO_LANG", c.lang, 1);
    ASSERT_TRUE(GuiEnsureApp());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), c.cancel);
    EXPECT_EQ(QLocale().language(), c.locale);
  }
  // Leaves zh as the language for later tests, like TearDown below.
  setenv("VALLO_LANG", "zh", 1);
}

class LanguageLayout : public ::testing::TestWithParam<Module> {
 protected:
  // zh is restored whatever language the test ended on.
  void TearDown() override { setenv("VALLO_LANG", "zh", 1); }
};

TEST_P(LanguageLayout, EveryDialogFitsItsTextsInEveryLanguage) {
  const Module& m = GetParam();
  const ValloResourceTable* table = Resources(m.file);
  ASSERT_NE(table, nullptr) << m.file << ": " << dlerror();
  ASSERT_TRUE(GuiEnsureApp());
  const std::vector<int> dialogs = DialogIds(table);
  ASSERT_FALSE(dialogs.empty());
  for (const char* lang : m.languages) {
    SCOPED_TRACE(lang);
    setenv("VALLO_LANG", lang, 1);
    // Confirms the resource table follows VALLO_LANG before anything is measured.
    ASSERT_STREQ(SysResLanguage(table), lang);
    Check c{table, lang, {}, {}, {}, VALLO_BUILD_DIR "/test-output/language/" + std::string(lang)};
    std::filesystem::create_directories(c.shots);
    // Runtime strings are listed only for tintbay.so. The other module is checked on its template
    // texts only.
    if (std::string(m.file) == "tintbay.so") c.runtime.assign(std::begin(kTintbayRuntimeTexts), std::end(kTintbayRuntimeTexts));
    for (int id : dialogs) {
      GuiTemplate t;
      ASSERT_EQ(GuiTemplateLoad(table, id, &t), 0) << id;
      GuiRunParams params;
      params.tmpl = &t;
      params.resources = table;
      params.proc = Proc;
      params.user = &c;
      int item = 0;
      ASSERT_EQ(GuiDialogRunModal(&params, &item), 0) << id;
    }
    // Each language's failures are reported after all its dialogs have run.
    for (const std::string& s : c.cut) ADD_FAILURE() << "cut: " << s;
    for (const std::string& s : c.chinese) ADD_FAILURE() << "Chinese in English: " << s;
  }
}

// Each test is named after the first seven characters of its module's file name.
INSTANTIATE_TEST_SUITE_P(Modules, LanguageLayout,
                         ::testing::Values(Module{"tintbay.so", {"zh", "en"}}, Module{"sorrpsf.so", {"de", "en"}}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 7); });

}  // namespace
