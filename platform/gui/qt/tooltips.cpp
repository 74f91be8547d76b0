// Tooltips: the short help a person sees when the pointer rests on a control.
#include <QWidget>

#include "platform/gui/qt/qt_dialog.h"

int GuiItemSetToolTip(GuiDialog* d, int item, const char* text) {
  if (!GuiDialogIsLive(d) || !text) return kErrParam;
  GuiItemRec* rec = GuiFindItem(d, item);
  if (!rec) return kErrNotFound;
  rec->widget->setToolTip(QString::fromUtf8(text));
  return 0;
}

int GuiItemToolTip(const GuiDialog* d, int item, std::string* text) {
  if (!GuiDialogIsLive(d) || !text) return kErrParam;
  const GuiItemRec* rec = GuiFindItem(d, item);
  if (!rec) return kErrNotFound;
  *text = rec->widget->toolTip().toUtf8().toStdString();
  return 0;
}
