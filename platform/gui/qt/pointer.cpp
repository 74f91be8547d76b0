// Pointer steps of the automation script: a click, drag, hover or wheel turn
// at a point of the dialog, handed to the dialog's top-level window so that
// Qt's own hit testing and stacking choose the widget, exactly as for a
// person's mouse. The by-id steps reach an item even when something covers
// it; these do not, which is what makes them worth having.
//
//   {"pointer": "click" | "double" | "press" | "release" | "hover" | "drag" | "scroll",
//    "at": [x, y]  or  "item": ID  (the centre of the item's rectangle),
//    "path": [[x, y], ...]  (drag), "delta": N  (scroll, notches, up > 0),
//    "modifiers": [...]}
// Points are dialog client pixels. Each step logs what Qt delivered it to and
// what reached the dialog procedure:
//   "pointer click [item N ](x,y): item H[, check A->B][, popup][, reported I J...]"
// H is the item whose widget got the event (0: the dialog itself), I J the
// items the dialog procedure heard a command or a mouse-down from.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/automation.h"
#include "platform/gui/qt/qt_dialog.h"

namespace {

using nlohmann::json;

constexpr int kCoordinateLimit = 1 << 20;
constexpr size_t kPathLimit = 10000;

Qt::KeyboardModifiers QtMods(unsigned heldBits) {
  Qt::KeyboardModifiers m;
  if (heldBits & (GuiModControl << 1)) m |= Qt::ControlModifier;
  if (heldBits & (GuiModAlt << 1)) m |= Qt::AltModifier;
  if (heldBits & (GuiModShift << 1)) m |= Qt::ShiftModifier;
  return m;
}

// The first widget an event of `type` reaches while one step is delivered.
class ReceiverSpy : public QObject {
 public:
  explicit ReceiverSpy(QEvent::Type type) : type_(type) { qApp->installEventFilter(this); }
  ~ReceiverSpy() override { qApp->removeEventFilter(this); }
  QWidget* receiver() const { return receiver_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!receiver_ && e->type() == type_ && watched->isWidgetType()) receiver_ = static_cast<QWidget*>(watched);
    return false;
  }

 private:
  QEvent::Type type_;
  QPointer<QWidget> receiver_;
};

// Stands in for the dialog procedure during one step: notes which items the
// procedure heard about (commands and mouse-downs), then passes everything on.
struct ProcRecorder {
  GuiDialogProc proc;
  void* user;
  std::vector<int> reported;
};

int RecordingProc(GuiDialog* d, const GuiEvent* ev, void* user) {
  auto* rec = static_cast<ProcRecorder*>(user);
  if ((ev->kind == GuiEvCommand || ev->kind == GuiEvMouseDown) && ev->item != 0 &&
      std::find(rec->reported.begin(), rec->reported.end(), ev->item) == rec->reported.end())
    rec->reported.push_back(ev->item);
  return rec->proc ? rec->proc(d, ev, rec->user) : 0;
}

int ItemOfWidget(const GuiDialog* d, const QWidget* w) {
  for (; w && w != d->window; w = w->parentWidget()) {
    for (const GuiItemRec& r : d->items)
      if (r.widget == w) return r.id;
  }
  return 0;
}

// -1 for an item without a check mark.
int CheckOf(const GuiDialog* d, int item) {
  const GuiItemRec* r = GuiFindItem(d, item);
  auto* b = r ? qobject_cast<QAbstractButton*>(r->widget) : nullptr;
  if (!b || !b->isCheckable()) return -1;
  if (auto* c = qobject_cast<QCheckBox*>(b)) return int(c->checkState()) == Qt::PartiallyChecked ? 2 : c->isChecked();
  return b->isChecked() ? 1 : 0;
}

bool ReadPoint(const json& p, QPoint* out) {
  if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
  auto clamp = [](const json& v) {
    double x = v.get<double>();
    return int(std::clamp(x, double(-kCoordinateLimit), double(kCoordinateLimit)));
  };
  *out = QPoint(clamp(p[0]), clamp(p[1]));
  return true;
}

void Log(GuiDialog* d, const std::string& what) {
  gui_auto::Log("dialog " + std::to_string(d->templateId) + ": " + what);
}

std::string PointText(QPoint p) { return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")"; }

struct Delivery {
  GuiDialog* d;
  QWindow* window;
  Qt::KeyboardModifiers mods;
};

void SendMouse(const Delivery& at, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QPointF local(p);
  QMouseEvent ev(type, local, local, at.window->mapToGlobal(local), button, buttons, at.mods);
  QApplication::sendEvent(at.window, &ev);
}

void SendWheel(const Delivery& at, QPoint p, int notches) {
  QPointF local(p);
  QWheelEvent ev(local, at.window->mapToGlobal(local), QPoint(), QPoint(0, notches * 120), Qt::NoButton, at.mods,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(at.window, &ev);
}

bool Live(const Delivery& at) { return GuiDialogIsLive(at.d) && !at.d->ended; }

}  // namespace

void GuiPointerStep(GuiDialog* d, const json& step) {
  const std::string action = step["pointer"].is_string() ? step["pointer"].get<std::string>() : "";
  static const char* kActions[] = {"click", "double", "press", "release", "hover", "drag", "scroll"};
  if (std::none_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return action == a; })) {
    Log(d, "pointer: unknown action '" + action + "'");
    return;
  }
  std::vector<QPoint> path;
  std::string target;  // " item N" when the step names an item
  if (action == "drag") {
    if (step.contains("path") && step["path"].is_array()) {
      for (const json& p : step["path"]) {
        QPoint q;
        if (path.size() >= kPathLimit || !ReadPoint(p, &q)) break;
        path.push_back(q);
      }
    }
  } else if (step.contains("item")) {
    const GuiItemRec* r = step["item"].is_number_integer() ? GuiFindItem(d, step["item"].get<int>()) : nullptr;
    if (!r) {
      Log(d, "pointer: no such item");
      return;
    }
    if (!r->widget->isVisibleTo(d->window) || !r->widget->isEnabled()) {
      Log(d, "pointer: item " + std::to_string(r->id) + " is hidden or disabled; nothing done");
      return;
    }
    if (r->widget->rect().isEmpty()) {
      Log(d, "pointer: item " + std::to_string(r->id) + " has no area; nothing done");
      return;
    }
    path.push_back(r->widget->mapTo(d->window, r->widget->rect().center()));
    target = " item " + std::to_string(r->id);
  } else {
    QPoint q;
    if (ReadPoint(step.value("at", json()), &q)) path.push_back(q);
  }
  if (path.empty()) {
    Log(d, "pointer " + action + ": no point given");
    return;
  }
  const std::string head = "pointer " + action + target + " " + PointText(path.front());
  if (!d->window->rect().contains(path.front())) {
    // Out of a person's reach too: nothing there to click.
    Log(d, head + ": outside the dialog; nothing done");
    return;
  }
  d->window->winId();
  Delivery at{d, d->window->windowHandle(), {}};
  if (!at.window) return;

  const unsigned heldBefore = gui_auto::HeldKeys();
  const unsigned withMods = heldBefore | gui_auto::KeyBitsFromNames(step.value("modifiers", json::array()));
  gui_auto::SetHeldKeys(withMods);
  at.mods = QtMods(withMods);

  const QEvent::Type watched = action == "hover" ? QEvent::MouseMove
                               : action == "scroll" ? QEvent::Wheel
                               : action == "release" ? QEvent::MouseButtonRelease
                                                     : QEvent::MouseButtonPress;
  ReceiverSpy spy(watched);
  QWidget* hit = d->window->childAt(path.front());
  const int hitItem = ItemOfWidget(d, hit);
  const int checkBefore = CheckOf(d, hitItem);
  ProcRecorder rec{d->proc, d->user, {}};
  d->proc = RecordingProc;
  d->user = &rec;

  const QPoint first = path.front();
  if (action == "hover") {
    SendMouse(at, QEvent::MouseMove, first, Qt::NoButton, Qt::NoButton);
  } else if (action == "scroll") {
    const json asked = step.value("delta", json());
    SendWheel(at, first, asked.is_number_integer() ? std::clamp(asked.get<int>(), -100, 100) : 1);
  } else if (action == "release") {
    SendMouse(at, QEvent::MouseButtonRelease, first, Qt::LeftButton, Qt::NoButton);
  } else {
    SendMouse(at, QEvent::MouseButtonPress, first, Qt::LeftButton, Qt::LeftButton);
    for (size_t n = 1; n < path.size() && Live(at); ++n)
      SendMouse(at, QEvent::MouseMove, path[n], Qt::NoButton, Qt::LeftButton);
    if (action != "press" && Live(at))
      SendMouse(at, QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
    if (action == "double" && Live(at)) {
      SendMouse(at, QEvent::MouseButtonDblClick, first, Qt::LeftButton, Qt::LeftButton);
      if (Live(at)) SendMouse(at, QEvent::MouseButtonRelease, first, Qt::LeftButton, Qt::NoButton);
    }
  }

  if (GuiDialogIsLive(d)) {
    d->proc = rec.proc;
    d->user = rec.user;
  }
  gui_auto::SetHeldKeys(heldBefore);
  if (!GuiDialogIsLive(d)) return;

  // Qt picked `spy.receiver()`; childAt is what it consults, logged when the
  // two disagree (a grab or a popup took the event).
  const int gotItem = spy.receiver() ? ItemOfWidget(d, spy.receiver()) : hitItem;
  std::string line = head + ": item " + std::to_string(gotItem);
  if (spy.receiver() && gotItem != hitItem) line += " (childAt: item " + std::to_string(hitItem) + ")";
  const int checkAfter = CheckOf(d, gotItem);
  if (gotItem == hitItem && checkBefore >= 0)
    line += ", check " + std::to_string(checkBefore) + "->" + std::to_string(checkAfter);
  if (QWidget* popup = QApplication::activePopupWidget()) {
    // A list that opened waits for a choice the step does not make.
    line += ", popup";
    popup->close();
  }
  if (!rec.reported.empty()) {
    line += ", reported";
    for (int item : rec.reported) line += " " + std::to_string(item);
  }
  Log(d, line);
}
