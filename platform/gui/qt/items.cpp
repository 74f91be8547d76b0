// Item operations: geometry, visibility, check marks, texts, focus and the
// entries of combo boxes, each on the control that a template item made.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>

#include "platform/gui/qt/qt_dialog.h"

// Finds template items by id through d->index, which maps an id to a position in d->items, and
// acts on the QWidget that each record holds, telling control kinds apart with qobject_cast.
// ITEM_OR_FAIL begins most calls: a dead dialog gives kErrParam, an unknown id gives kErrNotFound,
// and otherwise it declares rec and w. User items keep their drawing on the dialog surface, so
// moving, hiding or showing them erases their old place or adds the id to d->needsDraw. Changes
// also ask the window to repaint the rectangles they affect.
const GuiItemRec* GuiFindItem(const GuiDialog* d, int item) {
  if (!GuiDialogIsLive(d)) return nullptr;
  auto it = d->index.find(item);
  // The returned pointer points into d->items and stays valid only while that vector is not
  // reallocated.
  return it == d->index.end() ? nullptr : &d->items[it->second];
}

GuiItemRec* GuiFindItem(GuiDialog* d, int item) {
  return const_cast<GuiItemRec*>(GuiFindItem(static_cast<const GuiDialog*>(d), item));
}

// The macro declares rec and w in the caller's scope and returns int codes, so it fits only int
// functions that have no other names rec or w.
#define ITEM_OR_FAIL(d, item)                   \
  if (!GuiDialogIsLive(d)) return kErrParam;    \
  const GuiItemRec* rec = GuiFindItem(d, item); \
  if (!rec) return kErrNotFound;                \
  QWidget* w = rec->widget;

bool GuiItemExists(const GuiDialog* d, int item) { return GuiFindItem(d, item) != nullptr; }

int GuiItemKindOf(const GuiDialog* d, int item, GuiItemKind* kind) {
  ITEM_OR_FAIL(d, item);
  (void)w;
  if (!kind) return kErrParam;
  *kind = rec->kind;
  return 0;
}

int GuiItemRect(const GuiDialog* d, int item, int* left, int* top, int* right, int* bottom) {
  // Outputs are checked first, so a null pointer returns kErrParam even for an unknown item. right
  // and bottom are exclusive: left plus width.
  if (!left || !top || !right || !bottom) return kErrParam;
  ITEM_OR_FAIL(d, item);
  QRect g = w->geometry();
  *left = g.left();
  *top = g.top();
  *right = g.left() + g.width();
  *bottom = g.top() + g.height();
  return 0;
}

int GuiItemSetRect(GuiDialog* d, int item, int left, int top, int right, int bottom) {
  ITEM_OR_FAIL(d, item);
  // Zero width or height is allowed; reversed edges are not.
  if (right < left || bottom < top) return kErrParam;
  QRect old = w->geometry();
  // The old geometry is erased before the move; both the old and the new areas are repainted.
  if (rec->kind == GuiItemUser && w->isVisibleTo(d->window)) {
    // The surface keeps what the item drew; clear its old place.
    GuiEraseSurface(d, old);
    d->needsDraw.insert(item);
  }
  w->setGeometry(left, top, right - left, bottom - top);
  d->window->update(old);
  d->window->update(w->geometry());
  return 0;
}

int GuiItemInvalidate(GuiDialog* d, int item) {
  ITEM_OR_FAIL(d, item);
  // Only user items are queued for their drawing to run again; other controls are just repainted.
  if (rec->kind == GuiItemUser) d->needsDraw.insert(item);
  d->window->update(w->geometry());
  return 0;
}

int GuiItemShow(GuiDialog* d, int item, bool show) {
  ITEM_OR_FAIL(d, item);
  // When the item is already in the requested state nothing changes, needsDraw included. isHidden
  // is the widget's own flag, regardless of its parents.
  if (show == !w->isHidden()) return 0;
  w->setVisible(show);
  if (rec->kind == GuiItemUser) {
    if (show)
      d->needsDraw.insert(item);
    else
      GuiEraseSurface(d, w->geometry());
  }
  d->window->update(w->geometry());
  return 0;
}

bool GuiItemVisible(const GuiDialog* d, int item) {
  const GuiItemRec* rec = GuiFindItem(d, item);
  // Unknown items and dead dialogs report false.
  return rec && !rec->widget->isHidden();
}

int GuiItemEnable(GuiDialog* d, int item, bool enable) {
  ITEM_OR_FAIL(d, item);
  w->setEnabled(enable);
  // For user items, the invalidate queues their drawing to run again in the new state.
  if (rec->kind == GuiItemUser) GuiItemInvalidate(d, item);
  return 0;
}

bool GuiItemEnabled(const GuiDialog* d, int item) {
  const GuiItemRec* rec = GuiFindItem(d, item);
  return rec && rec->widget->isEnabled();
}

int GuiItemCheck(const GuiDialog* d, int item, int* state) {
  ITEM_OR_FAIL(d, item);
  if (!state) return kErrParam;
  // QCheckBox is tested before QAbstractButton because it is one too. Check boxes report 0, 1 or 2
  // (partial); other buttons report only 0 or 1.
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    Qt::CheckState s = c->checkState();
    *state = s == Qt::Checked ? 1 : s == Qt::PartiallyChecked ? 2 : 0;
    return 0;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    *state = b->isChecked() ? 1 : 0;
    return 0;
  }
  return kErrUnsupported;
}

int GuiItemSetCheck(GuiDialog* d, int item, int state) {
  ITEM_OR_FAIL(d, item);
  if (state < 0 || state > 2) return kErrParam;
  if (auto* c = qobject_cast<QCheckBox*>(w)) {
    // Tristate is turned on when state 2 is needed and is never turned off here.
    if (state == 2) c->setTristate(true);
    c->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    return 0;
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // Push buttons that cannot be checked return kErrUnsupported.
    if (!b->isCheckable()) return kErrUnsupported;
    b->setChecked(state == 1);
    return 0;
  }
  return kErrUnsupported;
}

int GuiItemText(const GuiDialog* d, int item, std::string* text) {
  if (!text) return kErrParam;
  // The text is cleared first, so any failure leaves the caller an empty string.
  text->clear();
  ITEM_OR_FAIL(d, item);
  QString s;
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    s = b->text();
  else if (auto* l = qobject_cast<QLabel*>(w))
    s = l->text();
  else if (auto* e = qobject_cast<QLineEdit*>(w))
    s = e->text();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    s = p->toPlainText();
  else if (auto* c = qobject_cast<QComboBox*>(w))
    s = c->currentText();
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    s = g->title();
  else
    s = w->windowTitle();
  *text = s.toUtf8().toStdString();
  return 0;
}

int GuiItemSetText(GuiDialog* d, int item, const char* text) {
  if (!text) return kErrParam;
  ITEM_OR_FAIL(d, item);
  QString s = QString::fromUtf8(text);
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(s);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(s);
  else if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(s);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    p->setPlainText(s);
  else if (auto* g = qobject_cast<QGroupBox*>(w))
    g->setTitle(s);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // A combo's text selects an existing entry by exact, case-sensitive match and never adds one.
    int n = c->findText(s);
    if (n < 0) return kErrNotFound;
    c->setCurrentIndex(n);
  } else
    w->setWindowTitle(s);
  return 0;
}

int GuiItemSelectText(GuiDialog* d, int item, int start, int end) {
  ITEM_OR_FAIL(d, item);
  auto* e = qobject_cast<QLineEdit*>(w);
  if (!e) return kErrUnsupported;
  int len = int(e->text().size());
  // end before start selects everything; with 5 characters, start 2 and end 9 clamp to a
  // 3-character selection.
  if (end < start) {
    start = 0;
    end = len;
  }
  start = std::clamp(start, 0, len);
  end = std::clamp(end, start, len);
  e->setFocus(Qt::OtherFocusReason);
  e->setSelection(start, end - start);
  return 0;
}

int GuiItemFocus(GuiDialog* d, int item) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  // Item 0 means the dialog window itself.
  if (item == 0) {
    d->window->setFocus(Qt::OtherFocusReason);
    return 0;
  }
  ITEM_OR_FAIL(d, item);
  w->setFocus(Qt::OtherFocusReason);
  return 0;
}

// Returns 0 when focus is on the window itself or on no item.
int GuiItemFocused(const GuiDialog* d) {
  if (!GuiDialogIsLive(d)) return 0;
  QWidget* f = QApplication::focusWidget();
  // An inactive window still knows where its keys go.
  if (!f || (f != d->window && !d->window->isAncestorOf(f))) f = d->window->focusWidget();
  for (const GuiItemRec& r : d->items) {
    if (r.widget == f) return r.id;
  }
  return 0;
}

int GuiItemSetDefault(GuiDialog* d, int item) {
  ITEM_OR_FAIL(d, item);
  auto* b = qobject_cast<QPushButton*>(w);
  if (!b) return kErrUnsupported;
  for (const GuiItemRec& r : d->items) {
    // Every other push button loses the default flag, so at most one button is the default.
    if (auto* other = qobject_cast<QPushButton*>(r.widget)) other->setDefault(other == b);
  }
  b->setFocus(Qt::OtherFocusReason);
  return 0;
}

int GuiItemSetKeyboardStop(GuiDialog* d, int item, bool stop) {
  ITEM_OR_FAIL(d, item);
  if (!dynamic_cast<UserItemWidget*>(w)) return kErrUnsupported;
  // StrongFocus lets Tab and clicks reach the item; ClickFocus lets only clicks reach it.
  w->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
  return 0;
}

int GuiItemSetLimit(GuiDialog* d, int item, int chars) {
  ITEM_OR_FAIL(d, item);
  auto* e = qobject_cast<QLineEdit*>(w);
  if (!e || chars < 0) return kErrUnsupported;
  // 0 means a limit of 32767 characters; negative limits return kErrUnsupported.
  e->setMaxLength(chars == 0 ? 32767 : chars);
  return 0;
}

int GuiComboClear(GuiDialog* d, int item) {
  ITEM_OR_FAIL(d, item);
  auto* c = qobject_cast<QComboBox*>(w);
  if (!c) return kErrUnsupported;
  c->clear();
  return 0;
}

int GuiComboAdd(GuiDialog* d, int item, const char* text) {
  if (!text) return kErrParam;
  ITEM_OR_FAIL(d, item);
  auto* c = qobject_cast<QComboBox*>(w);
  if (!c) return kErrUnsupported;
  c->addItem(QString::fromUtf8(text));
  return 0;
}

int GuiComboCount(const GuiDialog* d, int item) {
  const GuiItemRec* rec = GuiFindItem(d, item);
  auto* c = rec ? qobject_cast<QComboBox*>(rec->widget) : nullptr;
  // Unknown items and non-combo items both return kErrUnsupported where a count would be.
  return c ? c->count() : kErrUnsupported;
}

int GuiComboSelected(const GuiDialog* d, int item, int* index) {
  if (!index) return kErrParam;
  ITEM_OR_FAIL(d, item);
  auto* c = qobject_cast<QComboBox*>(w);
  if (!c) return kErrUnsupported;
  *index = c->currentIndex();
  return 0;
}

int GuiComboSelect(GuiDialog* d, int item, int index) {
  ITEM_OR_FAIL(d, item);
  auto* c = qobject_cast<QComboBox*>(w);
  if (!c) return kErrUnsupported;
  // -1 is accepted and leaves the combo with no current entry.
  if (index < -1 || index >= c->count()) return kErrParam;
  c->setCurrentIndex(index);
  return 0;
}

int GuiItemPlainStyle(GuiDialog* d, int item) {
  ITEM_OR_FAIL(d, item);
  // Created once and shared by all items; if the style cannot be created, only the background fill
  // is changed.
  static QStyle* plain = QStyleFactory::create("Fusion");
  if (plain) w->setStyle(plain);
  w->setAutoFillBackground(false);
  return 0;
}
