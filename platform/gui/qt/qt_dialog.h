// Private to the Qt backend: the record behind a GuiDialog, its window and
// item widgets, and helpers the backend's files share.
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gui/gui.h"

class DialogWindow;
class QCheckBox;
class QRadioButton;

struct GuiItemRec {
  int id = 0;
  GuiItemKind kind = GuiItemStatic;
  unsigned style = 0;
  QWidget* widget = nullptr;
};

struct GuiDialog {
  int templateId = 0;
  GuiDialogProc proc = nullptr;
  void* user = nullptr;
  void* userData = nullptr;
  const ValloResourceTable* resources = nullptr;
  DialogWindow* window = nullptr;
  std::vector<GuiItemRec> items;  // template order
  std::map<int, size_t> index;    // id -> items
  QFont font;
  int baseX = 6, baseY = 13;

  bool ended = false;
  int endItem = 0;
  bool running = false;
  // An exception that left the procedure: the status the run returns
  // (kErrMemory or kErrSystem); the procedure sees no event after it.
  int failure = kOk;

  // Resizable templates: the template's client size is the smallest, and a
  // resize from outside (not by GuiDialogSetBounds) is sent as GuiEvResize.
  bool resizable = false;
  QSize minClient;
  QSize knownClient;  // the size last set or reported: a resize to it is no news
  bool settingBounds = false;

  QImage surface;  // RGB32, the dialog's client size
  QColor background;
  std::set<int> needsDraw;  // user items to draw at the next paint
  bool inPaint = false;
  bool firstPaintDone = false;

  std::unique_ptr<QPainter> painter;  // between GuiDrawBegin and GuiDrawEnd
  QRegion clip;
  bool hasClip = false;
  QRect dirty;

  std::map<int, QTimer*> timers;
  int lastX = 0, lastY = 0;
  unsigned lastMods = 0;   // modifiers as the last key event left them
  unsigned eventMods = 0;  // modifiers carried by the mouse event being sent
  int trackingItem = 0;  // user item that got the press, 0 none

  nlohmann::json steps;  // automation for this opening
  size_t nextStep = 0;
  bool stepsStarted = false;
};

// Sends one event to the dialog procedure; fills mouse point and modifiers.
// Every call from the toolkit into client code passes through here, so this
// is where an exception stops: it ends the dialog, and the run returns its
// status, instead of unwinding through the toolkit's event loop.
int GuiSendEvent(GuiDialog* d, GuiEventKind kind, int item = 0, int notify = 0, int key = 0);
const GuiItemRec* GuiFindItem(const GuiDialog* d, int item);
GuiItemRec* GuiFindItem(GuiDialog* d, int item);
// Fills the surface with the background where an item used to be.
void GuiEraseSurface(GuiDialog* d, const QRect& r);
void GuiResizeSurface(GuiDialog* d);
QImage GuiLoadResourceImage(const ValloResourceTable* table, uint32_t type, int id);
QColor GuiFaceColor();
unsigned GuiModsFromQt(Qt::KeyboardModifiers m);
// Starts the automation steps of a dialog (after its first paint).
void GuiAutomationStart(GuiDialog* d);
// Saves the dialog into the screenshot folder, when one is set.
void GuiAutomationScreenshot(GuiDialog* d);
// Check boxes and radio buttons clickable in their whole rectangle (buttons.cpp).
QCheckBox* GuiMakeCheckBox(const QString& text, QWidget* parent);
QRadioButton* GuiMakeRadioButton(const QString& text, QWidget* parent);
// Puts every frame beneath the items it encloses (stacking.cpp).
void GuiStackFramesBeneath(GuiDialog* d);
// Runs a {"pointer": ...} script step: a mouse event at a dialog point,
// delivered through the top-level window so Qt picks the widget.
void GuiPointerStep(GuiDialog* d, const nlohmann::json& step);
// Dispatches a command as a person's action on the control would.
void GuiEmitCommand(GuiDialog* d, int item, int notify);
// Loads Qt's translations for the interface language when it changed since
// the last call (translations.cpp); GuiEnsureApp calls it.
void GuiFollowInterfaceLanguage();
// A scroll bar whose arrow clicks become GuiEvScroll events.
QWidget* GuiMakeScrollBar(GuiDialog* d, int id, bool vertical, QWidget* parent);

class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(GuiDialog* d, QWidget* parent);
  GuiDialog* dialog;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};

class UserItemWidget : public QWidget {
 public:
  UserItemWidget(GuiDialog* d, int id, QWidget* parent);
  GuiDialog* dialog;
  int id;

 protected:
  void paintEvent(QPaintEvent*) override {}
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
};
