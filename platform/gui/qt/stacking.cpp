// Stacking of a dialog's items. Widgets stack in the order they are made,
// later ones on top, and Qt gives a click to the topmost widget under the
// pointer. A frame (a user item or group box that encloses other items, such
// as the panel behind a tool's controls) must lie beneath everything it
// encloses, wherever the template lists it, or the controls on it never see
// the pointer.
#include <QWidget>

#include "platform/gui/qt/qt_dialog.h"

namespace {

bool IsFrameKind(GuiItemKind kind) { return kind == GuiItemUser || kind == GuiItemGroup; }

}  // namespace

void GuiStackFramesBeneath(GuiDialog* d) {
  for (size_t f = 0; f < d->items.size(); ++f) {
    const GuiItemRec& frame = d->items[f];
    if (!IsFrameKind(frame.kind)) continue;
    const QRect outer = frame.widget->geometry();
    // The earliest enclosed item is the lowest of them; anything later than
    // the frame already lies above it.
    for (size_t n = 0; n < f; ++n) {
      const QRect inner = d->items[n].widget->geometry();
      if (!inner.isEmpty() && outer != inner && outer.contains(inner)) {
        frame.widget->stackUnder(d->items[n].widget);
        break;
      }
    }
  }
}
