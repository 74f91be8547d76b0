// The automation driver: walks a dialog's script steps once the dialog has
// been painted, delivering each as the toolkit would deliver a person's
// action (button clicks, mouse events on user items, keys), and cancels a
// dialog the script leaves open, so an unattended run always ends.
//
// Steps (objects; item coordinates are relative to the item's top left):
//   {"set": ID, "text": "..."}         edit text typed, then focus leaves
//   {"set": ID, "check": 0|1|2}        check box or radio button
//   {"set": ID, "popup": N}            combo entry, 1-based
//   {"click": ID, "modifiers": [...]}  button, check box, notify picture, user item
//   {"mouse": ID, "at": [x, y], "modifiers": [...]}       click in a user item
//   {"drag": ID, "path": [[x, y], ...], "modifiers": [...]}
//   {"hover": ID, "at": [x, y], "modifiers": [...]}       move without a button
//   {"key": "escape" | "return"}       pressed for a quarter second
//   {"key": NAME, "modifiers": [...], "count": N}   pressed and released N times at the
//                                      window, which gives it to the focused widget: "tab",
//                                      "backtab", "left", "right", "up", "down", "pageup",
//                                      "pagedown", "home", "end", "f2", a letter or a digit
//   {"type": "text"}                   the characters typed at the window
//   {"hold": ["control", "alt", "shift", "escape"]}, {"release": [...] | "all"}
//   {"wait": MS}                       lets timers and idle procs run
//   {"screenshot": "file.png"}
//   {"end": ITEM}                      ends the dialog without the client
//   {"scroll": ID, "arrow": "up" | "down", "count": N}   N clicks (default 1) on a scroll bar's arrow
//   {"pointer": "click", "at": [x, y]}  a real mouse event at a dialog point (pointer.cpp)
//   {"resize": [width, height]}        the client area resized as a window manager would
//   {"geometry": "file.json"}          the client size and every item's kind, visibility and rectangle
//   {"tooltips": true}                 logs the tooltip of every button, check box, radio button and picture
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWindow>

#include <cctype>
#include <cstdio>
#include <map>

#include "platform/gui/automation.h"
#include "platform/gui/qt/qt_dialog.h"

namespace {

using nlohmann::json;

void RunNextStep(GuiDialog* d);

void Schedule(GuiDialog* d, int ms) {
  QTimer::singleShot(ms, d->window, [d] { RunNextStep(d); });
}

void Log(GuiDialog* d, const std::string& what) {
  gui_auto::Log("dialog " + std::to_string(d->templateId) + ": " + what);
}

Qt::KeyboardModifiers QtMods(unsigned heldBits) {
  Qt::KeyboardModifiers m;
  if (heldBits & (GuiModControl << 1)) m |= Qt::ControlModifier;
  if (heldBits & (GuiModAlt << 1)) m |= Qt::AltModifier;
  if (heldBits & (GuiModShift << 1)) m |= Qt::ShiftModifier;
  return m;
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QPointF global = w->mapToGlobal(QPointF(local));
  QMouseEvent ev(type, QPointF(local), global, button, buttons, QtMods(gui_auto::HeldKeys()));
  QApplication::sendEvent(w, &ev);
}

bool Usable(GuiDialog* d, const GuiItemRec* r, const std::string& step) {
  if (!r) {
    Log(d, step + ": no such item");
    return false;
  }
  if (r->widget->isHidden() || !r->widget->isEnabled()) {
    Log(d, step + ": item " + std::to_string(r->id) + " is hidden or disabled; nothing done");
    return false;
  }
  return true;
}

QPoint PointOf(const json& p, QPoint fallback) {
  if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number())
    return QPoint(p[0].get<int>(), p[1].get<int>());
  return fallback;
}

void Click(GuiDialog* d, GuiItemRec* r) {
  QWidget* w = r->widget;
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->click();
  } else {
    QPoint c(w->width() / 2, w->height() / 2);
    SendMouse(w, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton);
    if (!d->ended && r->kind == GuiItemUser)
      SendMouse(w, QEvent::MouseButtonRelease, c, Qt::LeftButton, Qt::NoButton);
  }
}

void SetValue(GuiDialog* d, GuiItemRec* r, const json& step) {
  QWidget* w = r->widget;
  if (step.contains("text") && step["text"].is_string()) {
    QString text = QString::fromUtf8(step["text"].get<std::string>().c_str());
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w))
      e->setText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
      p->setPlainText(text);
    else
      GuiItemSetText(d, r->id, step["text"].get<std::string>().c_str());
    if (!d->ended) GuiEmitCommand(d, r->id, GuiNotifyEditKillFocus);
  } else if (step.contains("check") && step["check"].is_number_integer()) {
    int want = step["check"].get<int>();
    auto* b = qobject_cast<QAbstractButton*>(w);
    int now = -1;
    GuiItemCheck(d, r->id, &now);
    if (b && now != want) {
      // A person clicks until the mark is right; at most three clicks.
      for (int n = 0; n < 3 && now != want && !d->ended; ++n) {
        b->click();
        GuiItemCheck(d, r->id, &now);
      }
    }
  } else if (step.contains("popup") && step["popup"].is_number_integer()) {
    auto* c = qobject_cast<QComboBox*>(w);
    int n = step["popup"].get<int>();
    if (!c || n < 1 || n > c->count()) {
      Log(d, "set popup: no entry " + std::to_string(n));
      return;
    }
    c->setCurrentIndex(n - 1);
    emit c->activated(n - 1);
  }
}

// The named keys of a key step besides Escape and Return; letters and
// digits stand for themselves.
int QtKeyOf(const std::string& name) {
  static const std::map<std::string, int> kKeys = {
      {"tab", Qt::Key_Tab},       {"backtab", Qt::Key_Backtab},   {"left", Qt::Key_Left},
      {"right", Qt::Key_Right},   {"up", Qt::Key_Up},             {"down", Qt::Key_Down},
      {"pageup", Qt::Key_PageUp}, {"pagedown", Qt::Key_PageDown}, {"home", Qt::Key_Home},
      {"end", Qt::Key_End},       {"f2", Qt::Key_F2},             {"space", Qt::Key_Space},
      {"backspace", Qt::Key_Backspace}, {"delete", Qt::Key_Delete}};
  auto at = kKeys.find(name);
  if (at != kKeys.end()) return at->second;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  return 0;
}

QString KeyText(int qkey, Qt::KeyboardModifiers mods) {
  if (mods & (Qt::ControlModifier | Qt::AltModifier)) return QString();
  if (qkey >= Qt::Key_A && qkey <= Qt::Key_Z)
    return QString(QChar((mods & Qt::ShiftModifier) ? qkey : qkey - 'A' + 'a'));
  if (qkey >= Qt::Key_0 && qkey <= Qt::Key_9) return QString(QChar(qkey));
  if (qkey == Qt::Key_Space) return QStringLiteral(" ");
  return QString();
}

// A key pressed and released at the dialog's window: Qt hands it to the
// widget that has the keyboard, as it does a person's key.
void PressAtWindow(GuiDialog* d, int qkey, Qt::KeyboardModifiers mods, const QString& text) {
  d->window->winId();
  QWindow* window = d->window->windowHandle();
  if (!window) return;
  QKeyEvent press(QEvent::KeyPress, qkey, mods, text);
  QApplication::sendEvent(window, &press);
  if (!GuiDialogIsLive(d) || d->ended) return;
  QKeyEvent release(QEvent::KeyRelease, qkey, mods, text);
  QApplication::sendEvent(window, &release);
}

std::string FocusName(GuiDialog* d) {
  const int item = GuiItemFocused(d);
  return item ? "item " + std::to_string(item) : "no item";
}

void RunStep(GuiDialog* d, const json& step, int* delay) {
  if (!step.is_object()) return;
  unsigned heldBefore = gui_auto::HeldKeys();
  unsigned withMods = heldBefore | gui_auto::KeyBitsFromNames(step.value("modifiers", json::array()));
  auto item = [&](const char* key) -> GuiItemRec* {
    return step[key].is_number_integer() ? GuiFindItem(d, step[key].get<int>()) : nullptr;
  };
  if (step.contains("set")) {
    GuiItemRec* r = item("set");
    if (Usable(d, r, "set")) SetValue(d, r, step);
  } else if (step.contains("click")) {
    GuiItemRec* r = item("click");
    if (Usable(d, r, "click")) {
      gui_auto::SetHeldKeys(withMods);
      Click(d, r);
      gui_auto::SetHeldKeys(heldBefore);
    }
  } else if (step.contains("mouse") || step.contains("drag")) {
    bool drag = step.contains("drag");
    GuiItemRec* r = item(drag ? "drag" : "mouse");
    if (Usable(d, r, drag ? "drag" : "mouse")) {
      std::vector<QPoint> path;
      if (drag && step.contains("path") && step["path"].is_array()) {
        for (const json& p : step["path"]) path.push_back(PointOf(p, QPoint()));
      } else {
        path.push_back(PointOf(step.value("at", json()), QPoint(r->widget->width() / 2, r->widget->height() / 2)));
      }
      if (!path.empty()) {
        gui_auto::SetHeldKeys(withMods);
        SendMouse(r->widget, QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
        for (size_t n = 1; n < path.size() && !d->ended; ++n)
          SendMouse(r->widget, QEvent::MouseMove, path[n], Qt::NoButton, Qt::LeftButton);
        if (!d->ended) SendMouse(r->widget, QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
        gui_auto::SetHeldKeys(heldBefore);
      }
    }
  } else if (step.contains("hover")) {
    // The pointer passes over the item with no button held: cursors and
    // readouts follow it as they would a person's mouse.
    GuiItemRec* r = item("hover");
    if (Usable(d, r, "hover")) {
      QPoint at = PointOf(step.value("at", json()), QPoint(r->widget->width() / 2, r->widget->height() / 2));
      gui_auto::SetHeldKeys(withMods);
      SendMouse(r->widget, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      gui_auto::SetHeldKeys(heldBefore);
    }
  } else if (step.contains("key") && step["key"].is_string() && QtKeyOf(step["key"].get<std::string>())) {
    const std::string name = step["key"].get<std::string>();
    const int qkey = QtKeyOf(name);
    const json asked = step.value("count", json());
    const int count = asked.is_number_integer() ? std::clamp(asked.get<int>(), 0, 1000) : 1;
    const Qt::KeyboardModifiers mods = QtMods(withMods);
    gui_auto::SetHeldKeys(withMods);
    for (int n = 0; n < count && GuiDialogIsLive(d) && !d->ended; ++n)
      PressAtWindow(d, qkey, mods, KeyText(qkey, mods));
    gui_auto::SetHeldKeys(heldBefore);
    if (GuiDialogIsLive(d) && !d->ended) Log(d, "key " + name + ": focus on " + FocusName(d));
  } else if (step.contains("type")) {
    const std::string text = step["type"].is_string() ? step["type"].get<std::string>() : "";
    for (QChar c : QString::fromUtf8(text.c_str())) {
      if (!GuiDialogIsLive(d) || d->ended) break;
      int qkey = Qt::Key_unknown;
      if (c.isLetterOrNumber())
        qkey = c.toUpper().unicode();
      else if (c == '-')
        qkey = Qt::Key_Minus;
      else if (c == '+')
        qkey = Qt::Key_Plus;
      else if (c == ' ')
        qkey = Qt::Key_Space;
      PressAtWindow(d, qkey, Qt::NoModifier, QString(c));
    }
  } else if (step.contains("key")) {
    std::string name = step["key"].is_string() ? step["key"].get<std::string>() : "";
    int qkey = name == "escape" ? Qt::Key_Escape : name == "return" ? Qt::Key_Return : 0;
    if (!qkey) {
      Log(d, "key: unknown key '" + name + "'");
      return;
    }
    // The widget that has the keyboard here, also while the window is not
    // the active one (offscreen nothing is).
    QWidget* target = QApplication::focusWidget();
    if (!target || !d->window->isAncestorOf(target)) target = d->window->focusWidget();
    if (!target || !d->window->isAncestorOf(target)) target = d->window;
    if (qkey == Qt::Key_Escape) gui_auto::SetHeldKeys(withMods | 1);
    QKeyEvent press(QEvent::KeyPress, qkey, QtMods(withMods));
    QApplication::sendEvent(target, &press);
    QPointer<QWidget> keep(target);
    QTimer::singleShot(250, d->window, [d, keep, qkey, heldBefore] {
      gui_auto::SetHeldKeys(heldBefore);
      if (keep && !d->ended) {
        QKeyEvent release(QEvent::KeyRelease, qkey, QtMods(heldBefore));
        QApplication::sendEvent(keep, &release);
      }
      RunNextStep(d);
    });
    *delay = -1;
  } else if (step.contains("hold")) {
    gui_auto::SetHeldKeys(heldBefore | gui_auto::KeyBitsFromNames(step["hold"]));
  } else if (step.contains("release")) {
    const json& what = step["release"];
    gui_auto::SetHeldKeys(what == "all" ? 0u : heldBefore & ~gui_auto::KeyBitsFromNames(what));
  } else if (step.contains("wait")) {
    *delay = step["wait"].is_number_integer() ? std::clamp(step["wait"].get<int>(), 0, 60000) : 0;
  } else if (step.contains("screenshot")) {
    std::string path = step["screenshot"].is_string() ? step["screenshot"].get<std::string>() : "";
    int rc = GuiDialogScreenshot(d, path.c_str());
    Log(d, "screenshot " + path + (rc == 0 ? "" : " failed"));
  } else if (step.contains("scroll")) {
    GuiItemRec* r = item("scroll");
    auto* bar = r ? qobject_cast<QScrollBar*>(r->widget) : nullptr;
    const std::string arrow = step.value("arrow", json()).is_string() ? step["arrow"].get<std::string>() : "";
    if (Usable(d, r, "scroll")) {
      if (!bar || (arrow != "up" && arrow != "down")) {
        Log(d, "scroll: item " + std::to_string(r->id) + " is not a scroll bar, or arrow is not up or down");
      } else {
        const json asked = step.value("count", json());
        const int count = asked.is_number_integer() ? std::clamp(asked.get<int>(), 0, 10000) : 1;
        const auto action = arrow == "up" ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
        for (int n = 0; n < count && !d->ended; ++n) bar->triggerAction(action);
      }
    }
  } else if (step.contains("tooltips")) {
    for (const GuiItemRec& r : d->items) {
      if (r.kind != GuiItemButton && r.kind != GuiItemCheckBox && r.kind != GuiItemRadio && r.kind != GuiItemPicture)
        continue;
      Log(d, "tooltip " + std::to_string(r.id) + ": " + r.widget->toolTip().toUtf8().toStdString());
    }
  } else if (step.contains("pointer")) {
    GuiPointerStep(d, step);
  } else if (step.contains("resize")) {
    const json& size = step["resize"];
    if (size.is_array() && size.size() == 2 && size[0].is_number_integer() && size[1].is_number_integer()) {
      d->window->resize(std::clamp(size[0].get<int>(), 1, 16000), std::clamp(size[1].get<int>(), 1, 16000));
      Log(d, "resized to " + std::to_string(d->window->width()) + " x " + std::to_string(d->window->height()));
    } else {
      Log(d, "resize: give [width, height]");
    }
  } else if (step.contains("geometry")) {
    std::string path = step["geometry"].is_string() ? step["geometry"].get<std::string>() : "";
    int rc = GuiDialogSaveGeometry(d, path.c_str());
    Log(d, "geometry " + path + (rc == 0 ? "" : " failed"));
  } else if (step.contains("end")) {
    GuiDialogEnd(d, step["end"].is_number_integer() ? step["end"].get<int>() : 2);
  } else {
    Log(d, "unknown step " + step.dump());
  }
}

void RunNextStep(GuiDialog* d) {
  if (!GuiDialogIsLive(d) || d->ended) return;
  if (!d->steps.is_array() || d->nextStep >= d->steps.size()) {
    // Nobody will answer this dialog: cancel it as its close box would.
    Log(d, "no more script steps, cancelled");
    GuiSendEvent(d, GuiEvClose);
    if (!d->ended) GuiDialogEnd(d, 2);
    return;
  }
  json step = d->steps[d->nextStep++];
  int delay = 0;
  RunStep(d, step, &delay);
  if (delay >= 0 && GuiDialogIsLive(d) && !d->ended) Schedule(d, delay);
}

GuiDialogObserver g_observer = nullptr;

}  // namespace

void GuiSetDialogObserver(GuiDialogObserver observer) { g_observer = observer; }

void GuiAutomationScreenshot(GuiDialog* d) {
  std::string dir = gui_auto::ScreenshotDir();
  if (dir.empty()) return;
  static std::map<int, int> shots;
  int n = ++shots[d->templateId];
  std::string file = dir + "/dialog_" + std::to_string(d->templateId) +
                     (n > 1 ? "_" + std::to_string(n) : std::string()) + ".png";
  int rc = GuiDialogScreenshot(d, file.c_str());
  Log(d, "screenshot " + file + (rc == 0 ? "" : " failed"));
}

void GuiAutomationStart(GuiDialog* d) {
  if (d->stepsStarted) return;
  d->stepsStarted = true;
  if (!GuiAutomationActive()) {
    // A person runs this dialog; the screenshot folder still gets it.
    GuiAutomationScreenshot(d);
    return;
  }
  if (g_observer) {
    g_observer(d);
    if (d->ended) return;
  }
  GuiAutomationScreenshot(d);
  Schedule(d, 0);
}
