// Check boxes and radio buttons that answer a click anywhere in their
// rectangle. Qt's own take a click only on the mark and the label text; a
// template's check box is often wider than its label, and a person clicking
// the blank part of the control expects the mark to change.
#include <QCheckBox>
#include <QRadioButton>

#include "platform/gui/qt/qt_dialog.h"

namespace {

class WholeCheckBox : public QCheckBox {
 public:
  WholeCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

class WholeRadioButton : public QRadioButton {
 public:
  WholeRadioButton(const QString& text, QWidget* parent) : QRadioButton(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

QCheckBox* GuiMakeCheckBox(const QString& text, QWidget* parent) { return new WholeCheckBox(text, parent); }
QRadioButton* GuiMakeRadioButton(const QString& text, QWidget* parent) { return new WholeRadioButton(text, parent); }
