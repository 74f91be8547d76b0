// The layout of an open dialog as data: its client size and where each item
// is, so a test can check a layout (no two visible controls overlapping,
// none cut off by the window's edge) the way a person would look at it.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/gui/qt/qt_dialog.h"
#include "platform/sys/regular_file.h"

namespace {

const char* KindName(GuiItemKind kind) {
  switch (kind) {
    case GuiItemButton: return "button";
    case GuiItemCheckBox: return "checkbox";
    case GuiItemRadio: return "radio";
    case GuiItemCombo: return "combo";
    case GuiItemEdit: return "edit";
    case GuiItemStatic: return "static";
    case GuiItemPicture: return "picture";
    case GuiItemScroll: return "scroll";
    case GuiItemGroup: return "group";
    case GuiItemUser: return "user";
  }
  return "?";
}

}  // namespace

int GuiDialogSaveGeometry(GuiDialog* d, const char* path) {
  if (!GuiDialogIsLive(d) || !path || !*path) return kErrParam;
  // As with screenshots: only a regular file or nothing where the data goes.
  const int kind = SysFileKindOf(path);
  if (kind != kSysFileRegular && kind != kSysFileMissing) return kErrWrite;
  nlohmann::json items = nlohmann::json::array();
  for (const GuiItemRec& r : d->items) {
    const QRect g = r.widget->geometry();
    items.push_back({{"id", r.id},
                     {"kind", KindName(r.kind)},
                     {"visible", r.widget->isVisibleTo(d->window)},
                     {"rect", {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}}});
  }
  const nlohmann::json doc{{"client", {d->window->width(), d->window->height()}}, {"items", items}};
  const QString file = QString::fromUtf8(path);
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return kErrWrite;
  const std::string text = doc.dump();
  return out.write(text.data(), qint64(text.size())) == qint64(text.size()) ? kOk : kErrWrite;
}
