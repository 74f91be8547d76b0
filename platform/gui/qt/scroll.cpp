// Scroll bars that only report their arrows: the client owns the position,
// as with the spin arrows next to an edit field on the original platform.
#include <QScrollBar>

#include "platform/gui/qt/qt_dialog.h"

namespace {

QScrollBar* BarOf(const GuiDialog* d, int item) {
  const GuiItemRec* rec = GuiFindItem(d, item);
  return rec ? qobject_cast<QScrollBar*>(rec->widget) : nullptr;
}

}  // namespace

QWidget* GuiMakeScrollBar(GuiDialog* d, int id, bool vertical, QWidget* parent) {
  auto* bar = new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, parent);
  bar->setRange(0, 0);
  QObject::connect(bar, &QAbstractSlider::actionTriggered, [d, id, bar](int action) {
    // Undo whatever the bar was about to do; only the arrows mean something.
    bar->setSliderPosition(bar->value());
    if (action != QAbstractSlider::SliderSingleStepSub && action != QAbstractSlider::SliderSingleStepAdd)
      return;
    if (!d->running || d->ended) return;
    GuiSendEvent(d, GuiEvScroll, id,
                 action == QAbstractSlider::SliderSingleStepSub ? GuiScrollUp : GuiScrollDown);
  });
  return bar;
}

int GuiScrollSetRange(GuiDialog* d, int item, int min, int max) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  QScrollBar* bar = BarOf(d, item);
  if (!bar) return GuiFindItem(d, item) ? kErrUnsupported : kErrNotFound;
  if (max < min) return kErrParam;
  bar->setRange(min, max);
  return 0;
}

int GuiScrollRange(const GuiDialog* d, int item, int* min, int* max) {
  if (!GuiDialogIsLive(d) || !min || !max) return kErrParam;
  QScrollBar* bar = BarOf(d, item);
  if (!bar) return GuiFindItem(d, item) ? kErrUnsupported : kErrNotFound;
  *min = bar->minimum();
  *max = bar->maximum();
  return 0;
}

int GuiScrollSetPos(GuiDialog* d, int item, int pos) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  QScrollBar* bar = BarOf(d, item);
  if (!bar) return GuiFindItem(d, item) ? kErrUnsupported : kErrNotFound;
  bar->setValue(pos);  // Qt limits it to the range
  return 0;
}

int GuiScrollPos(const GuiDialog* d, int item, int* pos) {
  if (!GuiDialogIsLive(d) || !pos) return kErrParam;
  QScrollBar* bar = BarOf(d, item);
  if (!bar) return GuiFindItem(d, item) ? kErrUnsupported : kErrNotFound;
  *pos = bar->value();
  return 0;
}
