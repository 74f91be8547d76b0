// Qt's own texts (file choosers, the standard buttons of message boxes) in
// the interface language the modules speak, so that no dialog mixes two.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <string>

#include "platform/gui/qt/qt_dialog.h"

namespace {

// Process-wide, as the application object the translator is installed in.
QTranslator* g_translator = nullptr;
std::string g_loaded;

QString QtLocaleName(const std::string& lang) {
  if (lang == "zh") return "zh_CN";
  if (lang == "de") return "de_DE";
  return "en_US";
}

}  // namespace

void GuiFollowInterfaceLanguage() {
  if (!qApp) return;
  const std::string lang = SysUiLanguage();
  if (lang == g_loaded) return;
  g_loaded = lang;
  const QLocale locale(QtLocaleName(lang));
  QLocale::setDefault(locale);
  if (g_translator) {
    QCoreApplication::removeTranslator(g_translator);
    delete g_translator;
    g_translator = nullptr;
  }
  // English is Qt's own; a missing translation leaves Qt's English in place.
  if (lang == "en") return;
  auto* translator = new QTranslator;
  if (translator->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    g_translator = translator;
  } else {
    delete translator;
  }
}
