// The toolkit application and the services that are not about one dialog:
// starting Qt on the caller's thread (offscreen when there is no display),
// the key-state and message-box providers of the system layer, cursors,
// the screen's work area and the beep.
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gui/automation.h"
#include "platform/gui/qt/qt_dialog.h"

namespace {

// Escape is not a modifier, so its state is followed from the key events.
class KeyWatcher : public QObject {
 public:
  bool escapeDown = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() == Qt::Key_Escape && !k->isAutoRepeat()) escapeDown = e->type() == QEvent::KeyPress;
    }
    return QObject::eventFilter(o, e);
  }
};

// Process-wide with the toolkit's one application object, which they belong
// to (it keeps the argument pointers for its whole life).
KeyWatcher* g_keys = nullptr;

int g_argc = 1;
char g_arg0[] = "vallo";
char* g_argv[] = {g_arg0, nullptr};

// Qt's own chatter (missing runtime folder and the like) would clutter the
// standard error of command-line hosts; real warnings still go through.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (text.startsWith("QStandardPaths:")) return;
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

int KeyStateProvider(SysKey key) {
  int scripted = GuiAutomationKeyState(key);
  if (scripted == 1) return 1;
  if (!GuiHasDisplay() || !GuiEnsureApp()) return kSysKeyUnknown;
  if (key == SysKeyEscape) return g_keys && g_keys->escapeDown ? 1 : 0;
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  Qt::KeyboardModifier want = key == SysKeyControl ? Qt::ControlModifier
                              : key == SysKeyAlt   ? Qt::AltModifier
                                                   : Qt::ShiftModifier;
  return (m & want) ? 1 : 0;
}

int MessageBoxProvider(void* owner, const char* text, const char* caption, unsigned style) {
  // Unattended runs answer from the script through the system layer.
  if (!GuiHasDisplay() || GuiAutomationActive() || !GuiEnsureApp()) return 0;
  QWidget* parent = nullptr;
  if (owner && GuiDialogIsLive(static_cast<GuiDialog*>(owner))) parent = static_cast<GuiDialog*>(owner)->window;
  QMessageBox box(parent);
  box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
  box.setText(QString::fromUtf8(text ? text : ""));
  switch (style & 0xF0) {
    case SysMbIconStop: box.setIcon(QMessageBox::Critical); break;
    case SysMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case SysMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case SysMbIconInfo: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  bool okCancel = (style & 0x0F) == SysMbOkCancel;
  box.setStandardButtons(okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  int r = box.exec();
  return r == QMessageBox::Cancel ? SysIdCancel : SysIdOk;
}

}  // namespace

bool GuiEnsureApp() {
  if (QCoreApplication::instance()) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    GuiFollowInterfaceLanguage();
    return true;
  }
  if (!EnvSet("QT_QPA_PLATFORM") && !EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietMessages);
  // Never destroyed: the module that made it may be called again, and the
  // toolkit must outlive every dialog of the process.
  new QApplication(g_argc, g_argv);
  g_keys = new KeyWatcher;
  qApp->installEventFilter(g_keys);
  GuiFollowInterfaceLanguage();
  return true;
}

bool GuiHasDisplay() {
  if (!QCoreApplication::instance()) {
    const char* p = std::getenv("QT_QPA_PLATFORM");
    if (p && *p) return std::strncmp(p, "offscreen", 9) != 0 && std::strncmp(p, "minimal", 7) != 0;
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY");
  }
  QString name = QGuiApplication::platformName();
  return name != "offscreen" && name != "minimal";
}

void GuiAttach() {
  SysSetKeyStateProvider(KeyStateProvider);
  SysSetMessageBoxProvider(MessageBoxProvider);
}

unsigned GuiModifiersNow() {
  unsigned m = 0;
  if (SysKeyDown(SysKeyControl)) m |= GuiModControl;
  if (SysKeyDown(SysKeyAlt)) m |= GuiModAlt;
  if (SysKeyDown(SysKeyShift)) m |= GuiModShift;
  return m;
}

unsigned GuiModsFromQt(Qt::KeyboardModifiers q) {
  unsigned m = 0;
  if (q & Qt::ControlModifier) m |= GuiModControl;
  if (q & Qt::AltModifier) m |= GuiModAlt;
  if (q & Qt::ShiftModifier) m |= GuiModShift;
  return m;
}

QColor GuiFaceColor() {
  if (!GuiEnsureApp()) return QColor(240, 240, 240);
  return QApplication::palette().color(QPalette::Window);
}

void GuiSystemFaceColor(uint8_t* r, uint8_t* g, uint8_t* b) {
  QColor c = GuiFaceColor();
  if (r) *r = uint8_t(c.red());
  if (g) *g = uint8_t(c.green());
  if (b) *b = uint8_t(c.blue());
}

QImage GuiLoadResourceImage(const ValloResourceTable* table, uint32_t type, int id) {
  if (!table) return QImage();
  const ValloResource* res = SysResFind(table, type, id);
  if (!res || !res->data || res->size == 0) return QImage();
  return QImage::fromData(res->data, int(res->size)).convertToFormat(QImage::Format_ARGB32);
}

int GuiSetCursor(const ValloResourceTable* table, int cursor) {
  if (!GuiEnsureApp()) return kErrSystem;
  // Unattended runs cannot see the pointer; the log shows its changes. The
  // pointer is the process's, so is the shape last logged.
  static int logged = -1;
  if (cursor != logged && (GuiAutomationActive() || !GuiHasDisplay())) {
    logged = cursor;
    gui_auto::Log("cursor " + std::to_string(cursor));
  }
  if (cursor == GuiCursorArrow) {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    return 0;
  }
  QCursor shape;
  if (cursor == GuiCursorWatch) {
    shape = QCursor(Qt::WaitCursor);
  } else {
    QImage img = GuiLoadResourceImage(table, SysFourCC("CURS"), cursor);
    if (img.isNull()) return kErrRead;
    // The hot spot comes from the PNG's "hotspot" text ("x,y"), else the centre.
    int hx = img.width() / 2, hy = img.height() / 2;
    QStringList spot = img.text("hotspot").split(',');
    if (spot.size() == 2) {
      bool okX = false, okY = false;
      int x = spot[0].trimmed().toInt(&okX), y = spot[1].trimmed().toInt(&okY);
      if (okX && okY && x >= 0 && y >= 0 && x < img.width() && y < img.height()) hx = x, hy = y;
    }
    shape = QCursor(QPixmap::fromImage(img), hx, hy);
  }
  if (QGuiApplication::overrideCursor())
    QGuiApplication::changeOverrideCursor(shape);
  else
    QGuiApplication::setOverrideCursor(shape);
  return 0;
}

int GuiWorkArea(int* left, int* top, int* right, int* bottom) {
  if (!left || !top || !right || !bottom) return kErrParam;
  if (!GuiEnsureApp() || !QGuiApplication::primaryScreen()) return kErrSystem;
  QRect r = QGuiApplication::primaryScreen()->availableGeometry();
  *left = r.left();
  *top = r.top();
  *right = r.left() + r.width();
  *bottom = r.top() + r.height();
  return 0;
}

void GuiBeep() {
  if (GuiEnsureApp()) QApplication::beep();
  if (!GuiHasDisplay()) gui_auto::Log("beep");
}
