// Rectangle arithmetic on UiRect (right and bottom exclusive).
#include <algorithm>

#include "filter/ui/ui.h"

// Right and bottom are exclusive, so equal top and bottom already counts as empty.
void Ui_Rect_Set(UiRect* r, int top, int left, int bottom, int right) {
  *r = UiRect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

bool Ui_Rect_IsEmpty(const UiRect* r) { return r->bottom <= r->top || r->right <= r->left; }

void Ui_Rect_Inset(UiRect* r, int dx, int dy) {
  Ui_Rect_Set(r, r->top + dy, r->left + dx, r->bottom - dy, r->right - dx);
  // Insetting past the middle crosses the edges; for example, a rectangle 10 wide inset by 6 gives
  // right < left. The result is then collapsed to all zeros instead of being kept inverted.
  if (Ui_Rect_IsEmpty(r)) *r = UiRect{0, 0, 0, 0};
}

void Ui_Rect_Offset(UiRect* r, int dx, int dy) {
  Ui_Rect_Set(r, r->top + dy, r->left + dx, r->bottom + dy, r->right + dx);
}

// The overlap runs from the larger start edges to the smaller end edges; for example, 0..10 and
// 5..20 give 5..10. No overlap gives a zero rectangle and false.
bool Ui_Rect_Intersect(const UiRect* a, const UiRect* b, UiRect* out) {
  UiRect r{std::max(a->top, b->top), std::max(a->left, b->left), std::min(a->bottom, b->bottom),
           std::min(a->right, b->right)};
  if (Ui_Rect_IsEmpty(&r)) {
    *out = UiRect{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

bool Ui_Rect_PtIn(const UiRect* r, int h, int v) {
  // A point on right or bottom lies outside.
  return h >= r->left && h < r->right && v >= r->top && v < r->bottom;
}
