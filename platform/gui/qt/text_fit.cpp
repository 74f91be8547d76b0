// Whether an item's text fits its rectangle, from the toolkit's own font
// measurement: what a layout check of every dialog in every language needs.
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

#include "platform/gui/qt/qt_dialog.h"

namespace {

// One line as a button draws it: a mnemonic marker takes no room.
int LineWidth(const QFontMetrics& fm, QString text) {
  text.remove(QRegularExpression("&(?!&)"));
  return fm.horizontalAdvance(text);
}

int ButtonMissing(QAbstractButton* b, GuiItemKind kind) {
  if (b->text().isEmpty()) return 0;
  const QFontMetrics fm(b->font());
  int room = b->width();
  if (kind == GuiItemButton) {
    // The frame and the room a pressed or focused button keeps around its label.
    room -= 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 2;
  } else {
    const bool radio = kind == GuiItemRadio;
    room -= b->style()->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, b);
    room -= b->style()->pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing,
                                    nullptr, b);
  }
  return std::max(0, LineWidth(fm, b->text()) - room);
}

int LabelMissing(QLabel* l) {
  if (l->text().isEmpty()) return 0;
  const QFontMetrics fm(l->font());
  const QRect room = l->contentsRect();
  const QRect need = fm.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, l->text());
  return std::max({0, need.height() - room.height(), need.width() - room.width()});
}

int ComboMissing(QComboBox* c) {
  const QFontMetrics fm(c->font());
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = false;
  const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
  int missing = 0;
  for (int i = 0; i < c->count(); ++i) missing = std::max(missing, fm.horizontalAdvance(c->itemText(i)) - field.width());
  return std::max(0, missing);
}

int GroupMissing(QGroupBox* g) {
  const QFontMetrics fm(g->font());
  // The title sits in the frame's top edge with a little room at both ends.
  return std::max(0, fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth() - g->width());
}

}  // namespace

int GuiItemTextMissing(const GuiDialog* d, int item, int* missing) {
  if (!GuiDialogIsLive(d) || !missing) return kErrParam;
  const GuiItemRec* rec = GuiFindItem(d, item);
  if (!rec) return kErrNotFound;
  *missing = 0;
  switch (rec->kind) {
    case GuiItemButton:
    case GuiItemCheckBox:
    case GuiItemRadio:
      if (auto* b = qobject_cast<QAbstractButton*>(rec->widget)) *missing = ButtonMissing(b, rec->kind);
      break;
    case GuiItemStatic:
      if (auto* l = qobject_cast<QLabel*>(rec->widget)) *missing = LabelMissing(l);
      break;
    case GuiItemCombo:
      if (auto* c = qobject_cast<QComboBox*>(rec->widget)) *missing = ComboMissing(c);
      break;
    case GuiItemGroup:
      if (auto* g = qobject_cast<QGroupBox*>(rec->widget)) *missing = GroupMissing(g);
      break;
    default:
      break;
  }
  return 0;
}
