// File choosers and the folder browser. Unattended runs take their answers
// from the automation script; without a display and without an answer the
// chooser counts as cancelled, so nothing waits for a person.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/gui/automation.h"
#include "platform/gui/qt/qt_dialog.h"

namespace {

// Returns the path unchanged when ext is empty or QFileInfo finds a suffix, else appends a dot and
// ext; "report" with "txt" becomes "report.txt", while "report.csv" stays as it is.
std::string WithDefaultExt(const std::string& path, const std::string& ext) {
  if (ext.empty()) return path;
  QFileInfo info(QString::fromUtf8(path.c_str()));
  if (!info.suffix().isEmpty()) return path;
  return path + "." + ext;
}

// Used only in log lines; any mode other than open or save is logged as "folder".
const char* ModeName(GuiChooserMode m) {
  return m == GuiChooseOpen ? "open" : m == GuiChooseSave ? "save" : "folder";
}

// The asked-for folder, or the nearest folder above it that exists (a
// remembered folder may have been removed, a system folder never made), or
// the home folder.
QString StartFolder(const std::string& wanted) {
  // Climbs one parent per pass; the 256 cap bounds the walk, and the loop stops at a root, whose
  // absolutePath equals itself. For example, a missing "/home/u/gone/sub" tries "/home/u/gone",
  // then returns "/home/u" if that exists. An empty request skips the loop and goes straight to
  // the home folder.
  QString dir = QString::fromUtf8(wanted.c_str());
  for (int depth = 0; depth < 256 && !dir.isEmpty(); ++depth) {
    QFileInfo info(dir);
    if (info.isDir()) return info.absoluteFilePath();
    const QString up = info.absolutePath();
    if (up == info.absoluteFilePath()) break;
    dir = up;
  }
  return QDir::homePath();
}

}  // namespace

// Returns 0 with *path set, kErrCancel, kErrParam or kErrSystem, and writes *path only on success;
// `what` describes the chooser for the automation log and is not shown to anyone.
int GuiChooseFile(const GuiChooserParams* params, std::string* path) {
  if (!params || !path) return kErrParam;
  std::string answer;
  bool cancel = false;
  std::string what = std::string("chooser (") + ModeName(params->mode) + ") \"" + params->title + "\"";
  if (!params->acceptLabel.empty()) what += " [" + params->acceptLabel + "]";
  // With automation on or no display, the next scripted answer is taken without showing anything;
  // a missing answer and a scripted cancel both end as kErrCancel.
  if (GuiAutomationActive() || !GuiHasDisplay()) {
    if (!gui_auto::NextChooserAnswer(&answer, &cancel)) {
      gui_auto::Log(what + ": no answer in the script, cancelled");
      return kErrCancel;
    }
    if (cancel) {
      gui_auto::Log(what + ": cancelled by the script");
      return kErrCancel;
    }
    // Only here does a scripted save answer get the default extension added; the interactive
    // dialog gets it through setDefaultSuffix below.
    if (params->mode == GuiChooseSave) answer = WithDefaultExt(answer, params->defaultExt);
    gui_auto::Log(what + ": " + answer);
    *path = answer;
    return 0;
  }
  if (!GuiEnsureApp()) return kErrSystem;
  // A stale owner pointer is not used; the chooser then opens without a parent.
  QWidget* parent = GuiDialogIsLive(params->owner) ? params->owner->window : nullptr;
  QFileDialog dlg(parent, QString::fromUtf8(params->title.c_str()));
  // Qt's widget-based dialog is used instead of the platform's native one.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  if (params->mode == GuiChooseFolder) {
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
  } else if (params->mode == GuiChooseSave) {
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // Overwrite confirmation is on exactly when params->confirmOverwrite is true.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !params->confirmOverwrite);
    if (!params->defaultExt.empty()) dlg.setDefaultSuffix(QString::fromUtf8(params->defaultExt.c_str()));
  } else {
    dlg.setFileMode(QFileDialog::ExistingFile);
  }
  QStringList filters;
  for (const GuiFileFilter& f : params->filters) {
    QString name = QString::fromUtf8(f.name.c_str());
    // Semicolon-separated patterns become the space-separated list Qt expects, and "*.*" becomes
    // "*" so names without a dot also match. Any parenthesised part of the name is cut and
    // rebuilt, so "Text (*.txt)" with "*.txt;*.log" becomes "Text (*.txt *.log)".
    QString pattern = QString::fromUtf8(f.pattern.c_str()).replace(';', ' ');
    if (pattern == "*.*") pattern = "*";
    filters << (name.contains('(') ? name.left(name.indexOf('(')).trimmed() : name) + " (" + pattern + ")";
  }
  if (!filters.isEmpty()) {
    dlg.setNameFilters(filters);
    // A negative or too large index falls back to the last filter; with 3 filters and
    // selectedFilter 5 the third is selected.
    int sel = params->selectedFilter < 0 || params->selectedFilter >= filters.size() ? int(filters.size()) - 1
                                                                                     : params->selectedFilter;
    dlg.selectNameFilter(filters[sel]);
  }
  if (!params->acceptLabel.empty()) dlg.setLabelText(QFileDialog::Accept, QString::fromUtf8(params->acceptLabel.c_str()));
  dlg.setDirectory(StartFolder(params->directory));
  if (!params->fileName.empty()) dlg.selectFile(QString::fromUtf8(params->fileName.c_str()));
  // Rejection or an empty selection counts as cancelled; otherwise the first selected file is
  // returned in UTF-8.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return kErrCancel;
  *path = dlg.selectedFiles().first().toUtf8().toStdString();
  return 0;
}
