// Dialog templates: the JSON text that the resource compiler stores as a
// 'DLG ' resource, parsed into a GuiTemplate. The schema is small on
// purpose: a dialog has an id, a title, a client size and a font; each item
// an id, a kind, a text, a rectangle (left, top, width, height) in dialog
// units and a list of style names.
#include <nlohmann/json.hpp>

#include <cstring>

#include "platform/gui/gui.h"

namespace {

using nlohmann::json;

struct NamedFlag {
  const char* name;
  unsigned flag;
};

// Item style names only; dialog styles have their own table, so an item that lists "centered" is
// rejected as unknown.
constexpr NamedFlag kItemStyles[] = {
    {"default", GuiStyleDefault},     {"notify", GuiStyleNotify},   {"hidden", GuiStyleHidden},
    {"disabled", GuiStyleDisabled},   {"3state", GuiStyle3State},   {"multiline", GuiStyleMultiline},
    {"readonly", GuiStyleReadOnly},   {"center", GuiStyleCenter},   {"right", GuiStyleRight},
    {"vertical", GuiStyleVertical},   {"border", GuiStyleBorder},   {"number", GuiStyleNumber},
    {"group", GuiStyleGroupStart},
};

constexpr NamedFlag kDialogStyles[] = {
    {"centered", GuiDlgCentered},
    {"resizable", GuiDlgResizable},
    {"nocaption", GuiDlgNoCaption},
};

struct NamedKind {
  const char* name;
  GuiItemKind kind;
};

// ParseItem compares the "kind" text with each name exactly, so "Button" matches nothing and
// fails.
constexpr NamedKind kKinds[] = {
    {"button", GuiItemButton}, {"checkbox", GuiItemCheckBox}, {"radio", GuiItemRadio},
    {"combo", GuiItemCombo},   {"edit", GuiItemEdit},         {"static", GuiItemStatic},
    {"picture", GuiItemPicture}, {"scroll", GuiItemScroll},   {"group", GuiItemGroup},
    {"user", GuiItemUser},
};

// Turns a list of style names into a bit set by OR-ing the flag of each listed name. A missing or
// null value gives 0 and succeeds; a non-list, or any name the table lacks, fails and leaves *out
// holding the bits gathered so far. A repeated name is harmless: ["hidden", "hidden"] sets the
// same bit twice.
template <size_t N>
bool ParseFlags(const json& value, const NamedFlag (&table)[N], unsigned* out, std::string* error) {
  *out = 0;
  if (value.is_null()) return true;
  if (!value.is_array()) {
    if (error) *error = "style must be a list of names";
    return false;
  }
  for (const json& name : value) {
    bool known = false;
    // A non-string entry such as 3 never matches and is reported as unknown, with its JSON text in
    // the message.
    if (name.is_string()) {
      for (const NamedFlag& f : table) {
        if (name.get<std::string>() == f.name) {
          *out |= f.flag;
          known = true;
        }
      }
    }
    if (!known) {
      if (error) *error = "unknown style " + name.dump();
      return false;
    }
  }
  return true;
}

// Accepts only JSON integers within lo..hi inclusive: 2.0 and "5" both fail. The bounds are
// checked on the long long value before it is narrowed to int.
bool SmallInt(const json& v, int lo, int hi, int* out) {
  if (!v.is_number_integer()) return false;
  long long n = v.get<long long>();
  if (n < lo || n > hi) return false;
  *out = int(n);
  return true;
}

// Fills *item field by field and stops at the first problem, so a failed item may be partly
// filled; GuiTemplateParse then returns without keeping it.
bool ParseItem(const json& j, GuiTemplateItem* item, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!j.is_object()) return fail("item is not an object");
  if (!SmallInt(j.value("id", json()), 1, 32767, &item->id)) return fail("item id must be 1..32767");
  // A missing kind reads as the empty string, which no entry matches.
  std::string kind = j.value("kind", std::string());
  bool known = false;
  for (const NamedKind& k : kKinds) {
    if (kind == k.name) {
      item->kind = k.kind;
      known = true;
    }
  }
  if (!known) return fail("unknown item kind '" + kind + "'");
  if (j.contains("text")) {
    if (!j["text"].is_string()) return fail("item text must be a string");
    item->text = j["text"].get<std::string>();
  }
  const json& rect = j.value("rect", json());
  // Left and top may go down to -4096; width and height must be 0..4096. For example, [10, 20, 0,
  // 12] passes with a zero width.
  if (!rect.is_array() || rect.size() != 4) return fail("item rect must be [left, top, width, height]");
  int* fields[4] = {&item->x, &item->y, &item->width, &item->height};
  for (int n = 0; n < 4; ++n) {
    if (!SmallInt(rect[n], n < 2 ? -4096 : 0, 4096, fields[n])) return fail("item rect out of range");
  }
  // ParseFlags has already written its own message into error, so this returns without calling
  // fail.
  if (!ParseFlags(j.value("style", json()), kItemStyles, &item->style, error)) return false;
  // Optional fields that are absent keep the defaults of GuiTemplateItem.
  if (j.contains("bitmap") && !SmallInt(j["bitmap"], 0, 32767, &item->bitmap)) return fail("bad bitmap id");
  if (j.contains("limit") && !SmallInt(j["limit"], 0, 1 << 20, &item->limit)) return fail("bad limit");
  if (j.contains("entries")) {
    if (!j["entries"].is_array()) return fail("entries must be a list");
    for (const json& e : j["entries"]) {
      if (!e.is_string()) return fail("entries must be texts");
      item->entries.push_back(e.get<std::string>());
    }
  }
  return true;
}

}  // namespace

int GuiTemplateParse(const char* text, size_t size, GuiTemplate* out, std::string* error) {
  if (!text || !out) return kErrParam;
  // With exceptions turned off, malformed text yields a discarded value instead of throwing, and
  // the next check reports it. Size bounds the read, so the text need not end in a zero byte.
  json j = json::parse(text, text + size, nullptr, false);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return kErrFormat;
  };
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  GuiTemplate t;
  // The dialog id may be 0, while item ids start at 1.
  if (!SmallInt(j.value("id", json()), 0, 32767, &t.id)) return fail("dialog id must be 0..32767");
  if (j.contains("title")) {
    if (!j["title"].is_string()) return fail("title must be a string");
    t.title = j["title"].get<std::string>();
  }
  const json& size2 = j.value("size", json());
  if (!size2.is_array() || size2.size() != 2 || !SmallInt(size2[0], 1, 4096, &t.width) ||
      !SmallInt(size2[1], 1, 4096, &t.height))
    return fail("size must be [width, height] in dialog units");
  if (j.contains("font")) {
    const json& f = j["font"];
    if (!f.is_object()) return fail("font must be {face, points}");
    // A font without "face" keeps the template's default face.
    t.fontFace = f.value("face", t.fontFace);
    if (f.contains("points") && !SmallInt(f["points"], 4, 72, &t.fontPoints)) return fail("bad font size");
  }
  if (!ParseFlags(j.value("style", json()), kDialogStyles, &t.style, error)) return kErrFormat;
  // A template without "items" is valid and gets an empty list.
  const json& items = j.value("items", json::array());
  if (!items.is_array()) return fail("items must be a list");
  for (const json& ji : items) {
    GuiTemplateItem item;
    if (!ParseItem(ji, &item, error)) return kErrFormat;
    // Each new id is compared with all earlier items, and a single repeat fails the whole
    // template.
    for (const GuiTemplateItem& other : t.items) {
      if (other.id == item.id) return fail("duplicate item id " + std::to_string(item.id));
    }
    t.items.push_back(std::move(item));
  }
  *out = std::move(t);
  return 0;
}

// Finds the 'DLG ' resource with this id in the table and parses its bytes. No error string is
// passed, so any parse message is dropped and only kErrFormat reaches the caller.
int GuiTemplateLoad(const ValloResourceTable* table, int id, GuiTemplate* out) {
  if (!table || !out) return kErrParam;
  const ValloResource* res = SysResFind(table, SysFourCC("DLG "), id);
  if (!res || !res->data) return kErrNotFound;
  return GuiTemplateParse(reinterpret_cast<const char*>(res->data), res->size, out);
}
