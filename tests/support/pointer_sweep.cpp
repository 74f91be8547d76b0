/*
 * Checks a recorded run of pointer clicks against a dialog's JSON template. ReadTemplate loads the
 * items, IdsExcept and ClickSteps turn their ids into click steps as JSON text, and ReadClicks
 * parses one dialog's lines from the run's log. ExpectClicksLand then checks that each click hit
 * its item and had the effect its kind calls for; all failures are non-fatal expectations.
 */
#include "tests/support/pointer_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace pointer_sweep {

std::vector<TemplateItem> ReadTemplate(const std::string& path) {
  std::ifstream in(path);
  // Parsed without exceptions: a missing or malformed file yields a discarded value, which fails
  // the object check and is reported once.
  const nlohmann::json t = nlohmann::json::parse(in, nullptr, false);
  std::vector<TemplateItem> items;
  if (!t.is_object() || !t.contains("items")) {
    ADD_FAILURE() << "no dialog template at " << path;
    return items;
  }
  for (const nlohmann::json& i : t["items"]) {
    TemplateItem item;
    // An item without an id gets 0, and one without a kind gets an empty kind.
    item.id = i.value("id", 0);
    item.kind = i.value("kind", "");
    const nlohmann::json style = i.value("style", nlohmann::json::array());
    // The item accepts notifications when its style array contains the string "notify".
    item.notify = std::find(style.begin(), style.end(), "notify") != style.end();
    items.push_back(item);
  }
  return items;
}

std::string ClickSteps(const std::vector<int>& ids) {
  std::string steps;
  for (int id : ids) {
    if (!steps.empty()) steps += ", ";
    // Ids {3, 7} give {"pointer": "click", "item": 3}, {"pointer": "click", "item": 7}, with no
    // enclosing brackets.
    steps += "{\"pointer\": \"click\", \"item\": " + std::to_string(id) + "}";
  }
  return steps;
}

std::vector<int> IdsExcept(const std::vector<TemplateItem>& items, const std::set<int>& skip) {
  std::vector<int> ids;
  for (const TemplateItem& i : items)
    if (!skip.count(i.id) && i.kind != "group") ids.push_back(i.id);
  return ids;
}

std::vector<Click> ReadClicks(const std::string& log, int dialog) {
  static const std::regex kLine(R"(^dialog (\d+): pointer click item (\d+) \((-?\d+),(-?\d+)\): (.*)$)");
  static const std::regex kGot(R"(^item (\d+))");
  static const std::regex kCheck(R"(, check (\d)->(\d))");
  static const std::regex kReported(R"(, reported ([\d ]+))");
  std::vector<Click> clicks;
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    // Lines in another format, or for another dialog, are passed over.
    if (!std::regex_match(line, m, kLine) || std::stoi(m[1]) != dialog) continue;
    Click c;
    c.asked = std::stoi(m[2]);
    c.line = line;
    const std::string rest = m[5];
    std::smatch part;
    // Only a rest starting with "item N" counts as reaching an item; without it the click stays
    // unreached and ExpectClicksLand ignores it.
    if (std::regex_search(rest, part, kGot)) {
      c.reached = true;
      c.got = std::stoi(part[1]);
    }
    if (std::regex_search(rest, part, kCheck)) {
      c.checkBefore = std::stoi(part[1]);
      c.checkAfter = std::stoi(part[2]);
    }
    c.popup = rest.find(", popup") != std::string::npos;
    if (std::regex_search(rest, part, kReported)) {
      std::istringstream ids(part[1].str());
      // Reads space-separated ids until the text runs out.
      for (int id; ids >> id;) c.reported.push_back(id);
    }
    clicks.push_back(c);
  }
  return clicks;
}

std::set<int> ExpectClicksLand(const std::vector<Click>& clicks, const std::vector<TemplateItem>& items,
                               const std::set<int>& markSetBack) {
  std::set<int> landed;
  for (const Click& c : clicks) {
    if (!c.reached) continue;
    EXPECT_EQ(c.got, c.asked) << "a click at the centre of item " << c.asked << " went elsewhere: " << c.line;
    // A click that hit another item is not checked further and is left out of the landed set.
    if (c.got != c.asked) continue;
    landed.insert(c.asked);
    auto item = std::find_if(items.begin(), items.end(), [&](const TemplateItem& i) { return i.id == c.asked; });
    if (item == items.end()) continue;
    const bool reported = std::find(c.reported.begin(), c.reported.end(), c.asked) != c.reported.end();
    const std::string& kind = item->kind;
    if (kind == "button" || kind == "checkbox" || kind == "radio" || kind == "user" ||
        ((kind == "static" || kind == "picture") && item->notify))
      EXPECT_TRUE(reported) << "the dialog never heard of the click: " << c.line;
    if (kind == "checkbox" || kind == "radio") {
      EXPECT_GE(c.checkBefore, 0) << c.line;
      // A radio button is on after its click; a check box's mark changes.
      if (kind == "radio") EXPECT_EQ(c.checkAfter, 1) << c.line;
      // Check boxes listed in markSetBack are exempt from the rule that the mark must change.
      if (kind == "checkbox" && !markSetBack.count(c.asked)) EXPECT_NE(c.checkAfter, c.checkBefore) << c.line;
    }
    if (kind == "combo") EXPECT_TRUE(c.popup) << "no list opened: " << c.line;
  }
  return landed;
}

}  // namespace pointer_sweep
