// Dialog windows: building the window and its controls from a template,
// the modal run, and turning the toolkit's events into the dialog
// procedure's events.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "platform/gui/automation.h"
#include "platform/gui/qt/qt_dialog.h"
#include "platform/sys/regular_file.h"

namespace {

// Every open dialog of the process (nested runs included), so that a stale
// pointer from any caller is recognised.
std::set<const GuiDialog*>& Live() {
  // Created on first use; a dialog is added only after its window and items exist, and is removed
  // before it is deleted.
  static std::set<const GuiDialog*> live;
  return live;
}

// Multiplies in 64 bits, then divides rounding half away from zero: MulDiv(10, 7, 4) is (70 + 2) /
// 4 = 18, and MulDiv(-10, 7, 4) is -18.
int MulDiv(int v, int num, int den) {
  long long p = (long long)v * num;
  return int(p >= 0 ? (p + den / 2) / den : -((-p + den / 2) / den));
}

QFont DialogFont(const GuiTemplate& t) {
  // The modules' dialogs name a Windows face; what matters is a sans-serif
  // face that also covers Chinese.
  QFont f;
  // The first face the font database knows wins; if none is installed, the default family with a
  // sans-serif hint is used.
  static const char* kFaces[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans"};
  QStringList families = QFontDatabase::families();
  for (const char* face : kFaces) {
    if (families.contains(face)) {
      f.setFamily(face);
      break;
    }
  }
  f.setStyleHint(QFont::SansSerif);
  // Points are converted at 96 pixels per 72 points; 9 points gives (864 + 36) / 72 = 12 pixels,
  // and the result is at least 1.
  f.setPixelSize(std::max(1, MulDiv(t.fontPoints, 96, 72)));
  return f;
}

// Unchecked cast; it is called only for KeyPress and KeyRelease events.
QKeyEvent* AsKey(QEvent* e) { return static_cast<QKeyEvent*>(e); }

int KeyCode(int qtKey) {
  // Qt's codes of letters and digits are their upper-case ASCII codes.
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
  switch (qtKey) {
    case Qt::Key_Escape: return GuiKeyEscape;
    case Qt::Key_Return:
    case Qt::Key_Enter: return GuiKeyReturn;
    case Qt::Key_Control: return GuiKeyControl;
    case Qt::Key_Alt: return GuiKeyAlt;
    case Qt::Key_Shift: return GuiKeyShift;
    case Qt::Key_Tab: return GuiKeyTab;
    case Qt::Key_Backtab: return GuiKeyBacktab;
    case Qt::Key_Left: return GuiKeyLeft;
    case Qt::Key_Right: return GuiKeyRight;
    case Qt::Key_Up: return GuiKeyUp;
    case Qt::Key_Down: return GuiKeyDown;
    case Qt::Key_PageUp: return GuiKeyPageUp;
    case Qt::Key_PageDown: return GuiKeyPageDown;
    case Qt::Key_Home: return GuiKeyHome;
    case Qt::Key_End: return GuiKeyEnd;
    case Qt::Key_F2: return GuiKeyF2;
    // Keys not listed here, such as F1 or Delete, reach the procedure as GuiKeyOther.
    default: return GuiKeyOther;
  }
}

// The widget that has the keyboard in this dialog: the application's focus
// when it lies here, else the one the window gives keys to while inactive.
QWidget* FocusIn(const GuiDialog* d) {
  // A focus widget in another window is ignored; the fallback can be null when nothing in the
  // window has had focus.
  QWidget* f = QApplication::focusWidget();
  if (f && (f == d->window || d->window->isAncestorOf(f))) return f;
  return d->window->focusWidget();
}

// Linear search over the items; 0 means the object is not an item, for example the dialog window
// itself.
int ItemIdOf(const GuiDialog* d, const QObject* o) {
  for (const GuiItemRec& r : d->items) {
    if (r.widget == o) return r.id;
  }
  return 0;
}

// The group is the run of items from the nearest GroupStart at or before the clicked radio up to
// the next GroupStart. With GroupStart on items 2 and 5, clicking item 3 scans items 2 to 4,
// checks item 3 and clears the other radios there. index.at throws for an id with no item.
void CheckRadioInGroup(GuiDialog* d, int id) {
  size_t at = d->index.at(id);
  size_t first = at;
  while (first > 0 && !(d->items[first].style & GuiStyleGroupStart)) --first;
  size_t last = at + 1;
  while (last < d->items.size() && !(d->items[last].style & GuiStyleGroupStart)) ++last;
  for (size_t n = first; n < last; ++n) {
    if (d->items[n].kind == GuiItemRadio)
      static_cast<QRadioButton*>(d->items[n].widget)->setChecked(n == at);
  }
}

// Every widget is a child of the dialog window, and its signals become commands carrying the
// template item id. The lambdas hold the raw dialog pointer, which stays valid because the window
// and its children are deleted before the dialog.
QWidget* MakeItem(GuiDialog* d, const GuiTemplateItem& ti) {
  QWidget* w = nullptr;
  QWidget* parent = d->window;
  QString text = QString::fromUtf8(ti.text.c_str());
  int id = ti.id;
  switch (ti.kind) {
    case GuiItemButton: {
      auto* b = new QPushButton(text, parent);
      // Only a button styled as default answers Return; auto-default would let whichever button
      // has focus take Return.
      b->setAutoDefault(false);
      if (ti.style & GuiStyleDefault) b->setDefault(true);
      QObject::connect(b, &QPushButton::clicked, [d, id] { GuiEmitCommand(d, id, GuiNotifyClicked); });
      w = b;
      break;
    }
    case GuiItemCheckBox: {
      auto* b = GuiMakeCheckBox(text, parent);
      b->setTristate((ti.style & GuiStyle3State) != 0);
      QObject::connect(b, &QCheckBox::clicked, [d, id] { GuiEmitCommand(d, id, GuiNotifyClicked); });
      w = b;
      break;
    }
    case GuiItemRadio: {
      auto* b = GuiMakeRadioButton(text, parent);
      // Qt's exclusivity would join every radio of the window into one group, because they share a
      // parent; the template's GroupStart runs decide instead.
      b->setAutoExclusive(false);
      QObject::connect(b, &QRadioButton::clicked, [d, id] {
        CheckRadioInGroup(d, id);
        GuiEmitCommand(d, id, GuiNotifyClicked);
      });
      w = b;
      break;
    }
    case GuiItemCombo: {
      auto* c = new QComboBox(parent);
      for (const std::string& e : ti.entries) c->addItem(QString::fromUtf8(e.c_str()));
      // activated fires only for a choice made by the user, so setting the selection in code sends
      // no command.
      QObject::connect(c, &QComboBox::activated, [d, id](int) { GuiEmitCommand(d, id, GuiNotifySelChange); });
      w = c;
      break;
    }
    case GuiItemEdit: {
      if (ti.style & GuiStyleMultiline) {
        auto* e = new QPlainTextEdit(text, parent);
        e->setReadOnly((ti.style & GuiStyleReadOnly) != 0);
        // textChanged also fires when the text is set in code, so the procedure sees its own
        // changes as edit-change commands.
        QObject::connect(e, &QPlainTextEdit::textChanged, [d, id] { GuiEmitCommand(d, id, GuiNotifyEditChange); });
        w = e;
      } else {
        auto* e = new QLineEdit(text, parent);
        e->setReadOnly((ti.style & GuiStyleReadOnly) != 0);
        if (ti.limit > 0) e->setMaxLength(ti.limit);
        if (ti.style & GuiStyleNumber) e->setInputMask("");
        QObject::connect(e, &QLineEdit::textChanged, [d, id] { GuiEmitCommand(d, id, GuiNotifyEditChange); });
        w = e;
      }
      break;
    }
    case GuiItemStatic:
    case GuiItemPicture: {
      auto* l = new QLabel(parent);
      if (ti.kind == GuiItemPicture) {
        // The picture comes from the dialog's resources by type and the item's bitmap id; if it
        // fails to load, the label stays empty.
        QImage img = GuiLoadResourceImage(d->resources, SysFourCC("BMP "), ti.bitmap);
        if (!img.isNull()) l->setPixmap(QPixmap::fromImage(img));
      } else {
        l->setText(text);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
      }
      // Center takes precedence over right when both styles are set.
      Qt::Alignment h = (ti.style & GuiStyleCenter) ? Qt::AlignHCenter
                        : (ti.style & GuiStyleRight) ? Qt::AlignRight
                                                     : Qt::AlignLeft;
      l->setAlignment(h | Qt::AlignTop);
      if (ti.style & GuiStyleBorder) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      w = l;
      break;
    }
    case GuiItemScroll: {
      // Without the vertical style, a bar taller than it is wide is made vertical.
      bool vertical = (ti.style & GuiStyleVertical) || ti.height > ti.width;
      w = GuiMakeScrollBar(d, id, vertical, parent);
      break;
    }
    case GuiItemGroup:
      w = new QGroupBox(text, parent);
      break;
    case GuiItemUser:
      w = new UserItemWidget(d, id, parent);
      break;
  }
  // Dialog units become pixels: x and width scale by baseX/4, y and height by baseY/8. With baseX
  // 7 and baseY 16, x 10 gives 18 px and y 20 gives 40 px.
  w->setFont(d->font);
  w->setGeometry(MulDiv(ti.x, d->baseX, 4), MulDiv(ti.y, d->baseY, 8), MulDiv(ti.width, d->baseX, 4),
                 MulDiv(ti.height, d->baseY, 8));
  // Tracking delivers button-less moves to the event filter, which turns them into set-cursor
  // events.
  w->setMouseTracking(true);
  // Each item's events pass through DialogWindow::eventFilter first.
  w->installEventFilter(d->window);
  if (ti.style & GuiStyleDisabled) w->setEnabled(false);
  return w;
}

// True when the dialog procedure used the key (a key down it answered).
bool SendKeyEvents(GuiDialog* d, QKeyEvent* k, bool down) {
  int key = KeyCode(k->key());
  int item = ItemIdOf(d, FocusIn(d));
  unsigned before = d->lastMods;
  // The key carries its own modifiers (Control+Z is Control held with Z).
  d->eventMods = GuiModsFromQt(k->modifiers());
  // The procedure's return value is kept; nonzero means it used the key.
  int handled = GuiSendEvent(d, down ? GuiEvKeyDown : GuiEvKeyUp, item, 0, key);
  // Stops using d if the dialog left the live set during the call.
  if (!GuiDialogIsLive(d)) return true;
  d->eventMods = 0;
  if (d->ended) return true;
  // Merges the key's modifiers with GuiModifiersNow; the fixes below then override the bit of a
  // modifier key's own event.
  unsigned now = GuiModsFromQt(k->modifiers()) | GuiModifiersNow();
  d->eventMods = 0;
  // A modifier's own event reports the state before it changed.
  if (key == GuiKeyControl) now = down ? (now | GuiModControl) : (now & ~GuiModControl);
  if (key == GuiKeyAlt) now = down ? (now | GuiModAlt) : (now & ~GuiModAlt);
  if (key == GuiKeyShift) now = down ? (now | GuiModShift) : (now & ~GuiModShift);
  // A modifiers event is sent only when the set differs from the last one reported, so holding
  // Shift with auto-repeat sends it once.
  if (now != before) {
    d->lastMods = now;
    GuiSendEvent(d, GuiEvModifiers, item, 0, key);
  }
  // An Escape press the procedure ignored becomes a close request, which the procedure can still
  // refuse.
  if (down && key == GuiKeyEscape && !handled && !d->ended) GuiSendEvent(d, GuiEvClose);
  return down && handled != 0;
}

}  // namespace

// ---- events -----------------------------------------------------------------

int GuiSendEvent(GuiDialog* d, GuiEventKind kind, int item, int notify, int key) {
  // After a failure the dialog gets no more events and each call returns 0.
  if (!d || !d->proc || d->failure != kOk) return 0;
  // Events carry the last mouse position recorded in window coordinates, plus the modifiers of the
  // current event and those held now.
  GuiEvent ev{kind, item, notify, d->lastX, d->lastY, d->eventMods | GuiModifiersNow(), key};
  int status = kOk;
  // An exception from the procedure is recorded as failure (kErrMemory for bad_alloc, kErrSystem
  // otherwise), logged, and the dialog is ended with cancel; GuiDialogRunModal returns that
  // failure.
  try {
    return d->proc(d, &ev, d->user);
  } catch (const std::bad_alloc&) {
    status = kErrMemory;
  } catch (...) {
    status = kErrSystem;
  }
  d->failure = status;
  // Drawing the procedure began and never ended is dropped with the dialog.
  d->painter.reset();
  d->hasClip = false;
  char line[96];
  std::snprintf(line, sizeof line, "dialog %d: the procedure failed on event %d (%d)", d->templateId, int(kind),
                status);
  gui_auto::Log(line);
  GuiDialogEnd(d, kGuiItemCancel);
  return 0;
}

void GuiEmitCommand(GuiDialog* d, int item, int notify) {
  // Commands reach the procedure only while the run is going and before it ends.
  if (!d || d->ended || !d->running) return;
  GuiSendEvent(d, GuiEvCommand, item, notify);
}

DialogWindow::DialogWindow(GuiDialog* d, QWidget* parent) : QDialog(parent), dialog(d) {
  setMouseTracking(true);
  // No background erase before painting: the surface image is copied over the whole exposed
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void DialogWindow::paintEvent(QPaintEvent* e) {
  GuiDialog* d = dialog;
  if (d->running && !d->ended) {
    d->inPaint = true;
    // The pending set is taken and needsDraw is emptied, so items marked while drawing wait for
    // the next paint.
    std::set<int> pending;
    pending.swap(d->needsDraw);
    // In template order, which is the stacking order: an item drawn on a
    // larger one (a panel's controls on its frame) comes after it.
    for (const GuiItemRec& r : d->items) {
      if (d->ended) break;
      // Hidden items are not drawn, and their marks are dropped with the taken set.
      if (pending.count(r.id) && r.widget->isVisibleTo(this)) GuiSendEvent(d, GuiEvDrawItem, r.id);
    }
    d->inPaint = false;
  }
  QPainter p(this);
  p.drawImage(e->rect(), d->surface, e->rect());
  // The first-paint event and the automation start are deferred to the event loop, after this
  // paint has finished.
  if (!d->firstPaintDone && d->running) {
    d->firstPaintDone = true;
    QTimer::singleShot(0, this, [d] {
      if (d->ended) return;
      GuiSendEvent(d, GuiEvFirstPaint);
      if (!d->ended) GuiAutomationStart(d);
    });
  }
}

void DialogWindow::keyPressEvent(QKeyEvent* e) {
  // Escape is the dialog procedure's business (see the event filter); Return
  // still presses the default button.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

// Closing from the title bar never closes the window by itself; the procedure receives a close
// event and ends the dialog with GuiDialogEnd if it agrees.
void DialogWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (dialog->running && !dialog->ended) GuiSendEvent(dialog, GuiEvClose);
}

// QDialog's own reject, which would hide the window, is replaced by a close request to the
// procedure.
void DialogWindow::reject() {
  if (dialog->running && !dialog->ended) GuiSendEvent(dialog, GuiEvClose);
}

// The surface follows the new size before the resize event, so the procedure draws on an image of
// the right size.
void DialogWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  GuiResizeSurface(dialog);
  // Laid out again before the paint this resize brings, so the old layout
  // is never shown at the new size.
  GuiDialog* d = dialog;
  // Moves made by GuiDialogSetBounds send no resize event, and an unchanged size is not reported
  // twice.
  if (d->resizable && d->running && !d->ended && !d->settingBounds && e->size() != d->knownClient) {
    d->knownClient = e->size();
    GuiSendEvent(d, GuiEvResize);
  }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* e) {
  GuiDialog* d = dialog;
  // Before the init event and after the end, events go straight to QDialog.
  if (!d->running || d->ended) return QDialog::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Seen once, at the widget that has the focus (not again on the way up).
      QWidget* focus = FocusIn(d);
      // The filter sees a key both at the focus widget and at the window it bubbles to; it is
      // taken at the focus widget, or at the window only when nothing else has focus.
      if (watched != focus && watched != this) break;
      if (watched == this && focus && focus != this) break;
      // Auto-repeat releases are dropped, so a held key sends repeated key-down events and one
      // key-up.
      if (AsKey(e)->isAutoRepeat() && e->type() == QEvent::KeyRelease) break;
      // A key the procedure used goes no further: no focus move, no
      // default button.
      const bool used = SendKeyEvents(d, AsKey(e), e->type() == QEvent::KeyPress);
      // Escape is always consumed, so QDialog never sees it even when the procedure ignored it.
      if (used || AsKey(e)->key() == Qt::Key_Escape) return true;
      break;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      auto* w = static_cast<QWidget*>(watched);
      // Moves with a button held are left to UserItemWidget, which reports drags itself.
      if (m->buttons() == Qt::NoButton) {
        QPoint p = w == this ? m->position().toPoint() : w->mapTo(this, m->position().toPoint());
        d->lastX = p.x();
        d->lastY = p.y();
        // The modifiers the move carries choose the cursor (Alt: magnifier...).
        d->eventMods = GuiModsFromQt(m->modifiers());
        GuiSendEvent(d, GuiEvSetCursor, ItemIdOf(d, watched));
        // The modifiers are cleared only if d still exists.
        if (GuiDialogIsLive(d)) d->eventMods = 0;
      }
      break;
    }
    case QEvent::MouseButtonPress: {
      int id = ItemIdOf(d, watched);
      const GuiItemRec* r = GuiFindItem(d, id);
      auto* m = static_cast<QMouseEvent*>(e);
      // Only enabled static or picture items with the notify style turn a left press into a
      // clicked command; the press goes no further.
      if (r && (r->kind == GuiItemStatic || r->kind == GuiItemPicture) && (r->style & GuiStyleNotify) &&
          m->button() == Qt::LeftButton && r->widget->isEnabled()) {
        QPoint p = r->widget->mapTo(this, m->position().toPoint());
        d->lastX = p.x();
        d->lastY = p.y();
        d->eventMods = GuiModsFromQt(m->modifiers());
        GuiEmitCommand(d, id, GuiNotifyClicked);
        if (GuiDialogIsLive(d)) d->eventMods = 0;
        return true;
      }
      break;
    }
    case QEvent::FocusOut:
    case QEvent::FocusIn: {
      const GuiItemRec* r = GuiFindItem(d, ItemIdOf(d, watched));
      // Leaving an edit field sends a kill-focus command; gaining focus sends nothing.
      if (r && r->kind == GuiItemEdit && e->type() == QEvent::FocusOut)
        GuiEmitCommand(d, r->id, GuiNotifyEditKillFocus);
      // A keyboard stop shows the focus: drawn again when it comes or goes.
      if (r && r->kind == GuiItemUser && (r->widget->focusPolicy() & Qt::TabFocus) && GuiDialogIsLive(d))
        GuiItemInvalidate(d, r->id);
      break;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, e);
}

// ---- user items -------------------------------------------------------------------

UserItemWidget::UserItemWidget(GuiDialog* d, int itemId, QWidget* parent)
    : QWidget(parent), dialog(d), id(itemId) {
  // Click focus alone makes a user item no keyboard stop; the redraw on focus change in the event
  // filter needs the TabFocus bit.
  setFocusPolicy(Qt::ClickFocus);
}

// The click count is passed only with mouse down; move and up events carry 0.
static void UserMouse(UserItemWidget* w, QMouseEvent* e, GuiEventKind kind, int clicks = 1) {
  GuiDialog* d = w->dialog;
  if (!d->running || d->ended) return;
  QPoint p = w->mapTo(d->window, e->position().toPoint());
  d->lastX = p.x();
  d->lastY = p.y();
  d->eventMods = GuiModsFromQt(e->modifiers());
  GuiSendEvent(d, kind, w->id, kind == GuiEvMouseDown ? clicks : 0);
  if (GuiDialogIsLive(d)) d->eventMods = 0;
}

void UserItemWidget::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Recording the pressed item keeps the following moves and the release with this item only.
  dialog->trackingItem = id;
  UserMouse(this, e, GuiEvMouseDown);
}

// The second press of a double click is a press too, which says so.
void UserItemWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dialog->trackingItem = id;
  UserMouse(this, e, GuiEvMouseDown, 2);
}

void UserItemWidget::mouseMoveEvent(QMouseEvent* e) {
  // Moves are reported only while the left button is held after a press on this same item.
  if (!(e->buttons() & Qt::LeftButton) || dialog->trackingItem != id) return;
  UserMouse(this, e, GuiEvMouseMove);
}

void UserItemWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || dialog->trackingItem != id) return;
  dialog->trackingItem = 0;
  UserMouse(this, e, GuiEvMouseUp);
}

// Keys stop here so they do not bubble to the dialog (Return would press the default button); the
// procedure has already had them through the event filter.
void UserItemWidget::keyPressEvent(QKeyEvent* e) { e->accept(); }
void UserItemWidget::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

// ---- surface ---------------------------------------------------------------------

void GuiEraseSurface(GuiDialog* d, const QRect& r) {
  // Paints straight onto the surface image; the screen shows it only at the next paint.
  QPainter p(&d->surface);
  p.fillRect(r, d->background);
}

// The new image is at least 1x1, filled with the background, with the old content copied at the
// top-left corner. Every user item is then marked for drawing, because the area it gets may be
// new.
void GuiResizeSurface(GuiDialog* d) {
  QSize size = d->window->size();
  if (size == d->surface.size()) return;
  QImage next(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  next.fill(d->background);
  if (!d->surface.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, d->surface);
  }
  d->surface = next;
  if (d->painter) {
    // A resize while drawing: continue on the new surface.
    d->painter.reset(new QPainter(&d->surface));
    if (d->hasClip) d->painter->setClipRegion(d->clip);
  }
  for (const GuiItemRec& r : d->items) {
    if (r.kind == GuiItemUser) d->needsDraw.insert(r.id);
  }
}

// ---- the modal run -------------------------------------------------------------------

int GuiDialogRunModal(const GuiRunParams* params, int* item) {
  // Returns kErrParam or kErrSystem before any window exists; otherwise the dialog's failure
  // status, with the ending item in *item.
  if (!params || !params->tmpl || !params->proc || !item) return kErrParam;
  *item = 0;
  if (!GuiEnsureApp()) return kErrSystem;
  const GuiTemplate& t = *params->tmpl;
  // Owned by this function and deleted at its end, after its window.
  auto* d = new GuiDialog;
  d->templateId = t.id;
  d->proc = params->proc;
  d->user = params->user;
  d->resources = params->resources;
  d->background = GuiFaceColor();
  // A stale owner pointer leaves the dialog without a parent.
  QWidget* parent = params->owner && GuiDialogIsLive(params->owner) ? params->owner->window : nullptr;
  d->window = new DialogWindow(d, parent);
  d->window->setWindowModality(Qt::ApplicationModal);
  d->font = DialogFont(t);
  d->window->setFont(d->font);
  QFontMetrics fm(d->font);
  // The 52 letters divided by 26 give twice the average width, and (x + 1) / 2 halves it with
  // rounding: a width of 364 gives 14, then 7.
  int avg = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  d->baseX = std::max(1, (avg / 26 + 1) / 2);
  d->baseY = std::max(1, fm.height());
  d->window->setWindowTitle(QString::fromUtf8(t.title.c_str()));
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (t.style & GuiDlgNoCaption) flags = Qt::Dialog | Qt::FramelessWindowHint;
  d->window->setWindowFlags(flags);
  // The client size uses the same scaling as the items, width by baseX/4 and height by baseY/8.
  QSize client(MulDiv(t.width, d->baseX, 4), MulDiv(t.height, d->baseY, 8));
  d->window->resize(client);
  // Size limits are requests to a window manager. The offscreen platform has
  // none and warns on standard error each time a created window gets limits.
  d->resizable = (t.style & GuiDlgResizable) != 0;
  d->minClient = d->knownClient = client;
  if (GuiHasDisplay()) {
    if (d->resizable)
      d->window->setMinimumSize(client);
    else
      d->window->setFixedSize(client);
  }
  // The window filters its own events too, which catches keys when no item has focus.
  d->window->installEventFilter(d->window);
  for (const GuiTemplateItem& ti : t.items) {
    GuiItemRec r;
    r.id = ti.id;
    r.kind = ti.kind;
    r.style = ti.style;
    r.widget = MakeItem(d, ti);
    // index maps an item id to its position in items; with a duplicate id it points at the later
    // item.
    d->index[r.id] = d->items.size();
    d->items.push_back(r);
    if (ti.style & GuiStyleHidden) r.widget->hide();
  }
  // Must follow the loop, because it works on the complete item list.
  GuiStackFramesBeneath(d);
  // Creates the first surface at the window's size, filled with the background.
  GuiResizeSurface(d);
  // The native window exists before the client's init proc runs, so outer
  // bounds (frame included) mean the same before and after it is shown.
  d->window->winId();
  // From here GuiDialogIsLive accepts d, which the procedure's calls need.
  Live().insert(d);

  // The script's steps for this template, looked up whether or not automation is active.
  d->steps = gui_auto::NextDialogSteps(t.id);
  bool scripted = GuiAutomationActive();
  char line[160];
  std::snprintf(line, sizeof line, "dialog %d opened", t.id);
  if (scripted || !GuiHasDisplay()) gui_auto::Log(line);

  // Placed before the init event, so a client that moves its dialog there wins.
  if (t.style & GuiDlgCentered) {
    // Centered across the parent's frame or the primary screen's free area, one third down its
    // free height (800x600 if there is no screen). On a 1920x1080 area a 400x300 window lands at
    // 760, 260.
    QRect area = parent ? parent->frameGeometry()
                        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect(0, 0, 800, 600));
    QSize size = d->window->size();
    d->window->move(area.left() + std::max(0, (area.width() - size.width()) / 2),
                    area.top() + std::max(0, (area.height() - size.height()) / 3));
  }
  d->running = true;
  // A nonzero answer to the init event ends the dialog with cancel.
  if (GuiSendEvent(d, GuiEvInit) != 0 && !d->ended) GuiDialogEnd(d, kGuiItemCancel);
  // Without a display and without a script, nobody could answer, so the dialog is captured once
  // and then cancelled.
  if (!d->ended && !scripted && !GuiHasDisplay()) {
    // Rendered once for the screenshot folder before nobody answers it.
    d->window->ensurePolished();
    d->firstPaintDone = true;
    GuiAutomationScreenshot(d);
    std::snprintf(line, sizeof line, "dialog %d: no display and no script, cancelled", t.id);
    gui_auto::Log(line);
    GuiDialogEnd(d, kGuiItemCancel);
  }
  if (!d->ended) {
    d->window->show();
    if (scripted) {
      // A platform that never paints must not leave a scripted run waiting.
      QTimer::singleShot(1500, d->window, [d] {
        if (d->ended || d->stepsStarted) return;
        d->firstPaintDone = true;
        GuiSendEvent(d, GuiEvFirstPaint);
        if (!d->ended) GuiAutomationStart(d);
      });
    }
    QEventLoop loop;
    QObject::connect(d->window, &QDialog::finished, &loop, &QEventLoop::quit);
    // The loop runs until GuiDialogEnd emits finished; an init that already ended the dialog skips
    // it.
    if (!d->ended) loop.exec(QEventLoop::DialogExec);
  }
  // Teardown order matters: timers stop and the painter is dropped before d leaves the live set,
  // and d leaves it before the window and d are deleted.
  d->running = false;
  *item = d->endItem;
  if (scripted || !GuiHasDisplay()) {
    std::snprintf(line, sizeof line, "dialog %d ended with item %d", t.id, d->endItem);
    gui_auto::Log(line);
  }
  for (auto& [id, timer] : d->timers) timer->stop();
  if (d->painter) d->painter.reset();
  Live().erase(d);
  d->window->hide();
  delete d->window;
  // Read before d is deleted.
  const int failure = d->failure;
  delete d;
  return failure;
}

// A second call returns 0 and keeps the first end item.
int GuiDialogEnd(GuiDialog* d, int item) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  if (d->ended) return 0;
  d->ended = true;
  d->endItem = item;
  for (auto& [id, timer] : d->timers) timer->stop();
  // finished() leaves the run's loop once the current event is done.
  QTimer::singleShot(0, d->window, [w = d->window] { emit w->finished(0); });
  return 0;
}

bool GuiDialogIsLive(const GuiDialog* d) { return d && Live().count(d) != 0; }
int GuiDialogTemplateId(const GuiDialog* d) { return GuiDialogIsLive(d) ? d->templateId : 0; }
void GuiDialogSetUserData(GuiDialog* d, void* data) {
  if (GuiDialogIsLive(d)) d->userData = data;
}
void* GuiDialogUserData(const GuiDialog* d) { return GuiDialogIsLive(d) ? d->userData : nullptr; }

int GuiDialogBaseUnits(const GuiDialog* d, int* baseX, int* baseY) {
  if (!GuiDialogIsLive(d) || !baseX || !baseY) return kErrParam;
  *baseX = d->baseX;
  *baseY = d->baseY;
  return 0;
}

// ---- geometry and appearance ----------------------------------------------------------

int GuiDialogBounds(const GuiDialog* d, int* left, int* top, int* right, int* bottom) {
  if (!GuiDialogIsLive(d) || !left || !top || !right || !bottom) return kErrParam;
  // Outer bounds include the frame; right and bottom are one past the last pixel.
  QRect f = d->window->frameGeometry();
  *left = f.left();
  *top = f.top();
  *right = f.left() + f.width();
  *bottom = f.top() + f.height();
  return 0;
}

// The outer rectangle becomes a client size by subtracting the current frame margins. With the
// frame at 0,0 sized 420x340 and the client at 10,30 sized 400x300, the margins are 10, 30, 10 and
// 10, so bounds 100,100,520,440 give a 400x300 client.
int GuiDialogSetBounds(GuiDialog* d, int left, int top, int right, int bottom) {
  if (!GuiDialogIsLive(d) || right <= left || bottom <= top) return kErrParam;
  QRect frame = d->window->frameGeometry();
  QRect inner = d->window->geometry();
  int ml = inner.left() - frame.left(), mt = inner.top() - frame.top();
  int mr = frame.width() - inner.width() - ml, mb = frame.height() - inner.height() - mt;
  QSize client(std::max(1, right - left - ml - mr), std::max(1, bottom - top - mt - mb));
  const bool managed = GuiHasDisplay();
  d->settingBounds = true;
  // A fixed size blocks resize, so the limits are lifted and set again afterwards.
  if (managed && !d->resizable) {
    d->window->setMinimumSize(0, 0);
    d->window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  d->window->move(left, top);
  d->window->resize(client);
  if (managed && !d->resizable) d->window->setFixedSize(client);
  // Setting knownClient keeps this size from being reported later as a user resize.
  d->knownClient = client;
  d->settingBounds = false;
  GuiResizeSurface(d);
  return 0;
}

int GuiDialogClientSize(const GuiDialog* d, int* width, int* height) {
  if (!GuiDialogIsLive(d) || !width || !height) return kErrParam;
  *width = d->window->width();
  *height = d->window->height();
  return 0;
}

int GuiDialogSetTitle(GuiDialog* d, const char* title) {
  if (!GuiDialogIsLive(d) || !title) return kErrParam;
  d->window->setWindowTitle(QString::fromUtf8(title));
  return 0;
}

int GuiDialogTitle(const GuiDialog* d, char* buf, size_t size) {
  if (!GuiDialogIsLive(d) || !buf || size == 0) return kErrParam;
  QByteArray t = d->window->windowTitle().toUtf8();
  // Copies at most size - 1 bytes and always terminates the string.
  size_t n = std::min(size - 1, size_t(t.size()));
  std::memcpy(buf, t.constData(), n);
  buf[n] = 0;
  return 0;
}

// Marks every user item for drawing and repaints the whole window.
int GuiDialogInvalidate(GuiDialog* d) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  for (const GuiItemRec& r : d->items) {
    if (r.kind == GuiItemUser) d->needsDraw.insert(r.id);
  }
  d->window->update();
  return 0;
}

bool GuiDialogIsActive(const GuiDialog* d) {
  if (!GuiDialogIsLive(d)) return false;
  if (!GuiHasDisplay()) {
    // Offscreen there is no window manager; the innermost dialog counts.
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal widget, the dialog counts as active if it is visible.
    return modal == d->window || (!modal && d->window->isVisible());
  }
  return d->window->isActiveWindow();
}

int GuiDialogSetTimer(GuiDialog* d, int timerId, int ms) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  // operator[] adds a null entry for a new id; a zero or negative interval stops the timer but
  // keeps it for reuse.
  QTimer*& timer = d->timers[timerId];
  if (ms <= 0) {
    if (timer) timer->stop();
    return 0;
  }
  if (!timer) {
    // The timer belongs to the window and is deleted with it; later calls with the same id restart
    // the same timer.
    timer = new QTimer(d->window);
    QObject::connect(timer, &QTimer::timeout, [d, timerId] {
      if (d->running && !d->ended) GuiSendEvent(d, GuiEvTimer, timerId);
    });
  }
  timer->start(ms);
  return 0;
}

int GuiDialogSetBackground(GuiDialog* d, uint8_t r, uint8_t g, uint8_t b) {
  if (!GuiDialogIsLive(d)) return kErrParam;
  d->background = QColor(r, g, b);
  QPalette pal = d->window->palette();
  pal.setColor(QPalette::Window, d->background);
  d->window->setPalette(pal);
  // Anything drawn on the surface is wiped, and the user items are redrawn over the new color.
  d->surface.fill(d->background);
  GuiDialogInvalidate(d);
  return 0;
}

int GuiDialogBackground(const GuiDialog* d, uint8_t* r, uint8_t* g, uint8_t* b) {
  if (!GuiDialogIsLive(d) || !r || !g || !b) return kErrParam;
  *r = uint8_t(d->background.red());
  *g = uint8_t(d->background.green());
  *b = uint8_t(d->background.blue());
  return 0;
}

int GuiDialogItemCount(const GuiDialog* d) { return GuiDialogIsLive(d) ? int(d->items.size()) : 0; }

int GuiDialogScreenshot(GuiDialog* d, const char* path) {
  if (!GuiDialogIsLive(d) || !path || !*path) return kErrParam;
  // Only a regular file or nothing may stand where the picture goes: saving
  // into a FIFO nobody reads would stop the run for good.
  const int kind = SysFileKindOf(path);
  if (kind != kSysFileRegular && kind != kSysFileMissing) return kErrWrite;
  QString file = QString::fromUtf8(path);
  // Missing parent folders of the picture are created first.
  QDir().mkpath(QFileInfo(file).absolutePath());
  // Renders the window's widgets; the user items appear as last drawn on the surface.
  QPixmap shot = d->window->grab();
  return shot.save(file, "PNG") ? 0 : kErrWrite;
}
