// A sweep of real clicks over a dialog: pointer steps at the centre of
// every item of its template, and the check that each click landed on the
// item itself (Qt's hit testing chose it) and did what a click on that kind
// of control does. Hidden and disabled items are passed over by the step and
// items outside the window are out of a person's reach; both are allowed.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pointer_sweep {

struct TemplateItem {
  int id = 0;
  std::string kind;  // "button", "checkbox", ...
  bool notify = false;
};

// The items of a dialog template file, in template order.
std::vector<TemplateItem> ReadTemplate(const std::string& path);

// Script steps (comma-separated, without brackets) that click the centre of
// each item in `ids`, in order.
std::string ClickSteps(const std::vector<int>& ids);

// The ids of `items` in order, without those in `skip` and without group
// boxes (frames whose centre their own controls cover).
std::vector<int> IdsExcept(const std::vector<TemplateItem>& items, const std::set<int>& skip);

struct Click {
  int asked = 0;         // the item the step aimed at
  int got = -1;          // the item Qt gave the press to (0: the dialog)
  bool reached = false;  // false when passed over (hidden, disabled, outside)
  int checkBefore = -1, checkAfter = -1;
  bool popup = false;
  std::vector<int> reported;  // items the dialog procedure heard of
  std::string line;
};

// The item-aimed pointer clicks the automation log records for `dialog`.
std::vector<Click> ReadClicks(const std::string& log, int dialog);

// Adds a test failure for every click that reached another item than the
// one aimed at, or did not do what a click on its kind does; returns the ids
// of the items that took a click. `markSetBack`: check boxes whose click
// the dialog undoes at once (it cancels a dialog the click opened).
std::set<int> ExpectClicksLand(const std::vector<Click>& clicks, const std::vector<TemplateItem>& items,
                               const std::set<int>& markSetBack = {});

}  // namespace pointer_sweep
