// The interface language: one decision for every module and the windowing
// layer, so that the two modules and Qt's own dialogs never disagree.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys/sys.h"

namespace {

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

bool IsCLocale(const std::string& s) { return s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0; }

// "zh_CN.UTF-8", "zh-Hans", "de_AT@euro", "en" -> "zh", "de", "en".
const char* Family(const std::string& locale) {
  const std::string code = locale.substr(0, locale.find_first_of("_.@-"));
  if (code == "zh") return "zh";
  if (code == "de") return "de";
  return "en";
}

}  // namespace

const char* SysUiLanguage() {
  if (const char* forced = Env("VALLO_LANG")) return Family(forced);
  // As gettext reads them: the locale of messages decides whether texts are
  // translated at all; LANGUAGE, a list, then names the preferred one.
  const char* locale = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if ((locale = Env(var))) break;
  if (!locale || IsCLocale(locale)) return "en";
  if (const char* list = Env("LANGUAGE")) {
    const std::string all(list);
    for (size_t at = 0; at <= all.size();) {
      const size_t end = std::min(all.find(':', at), all.size());
      const std::string first = all.substr(at, end - at);
      if (!first.empty() && !IsCLocale(first)) return Family(first);
      at = end + 1;
    }
  }
  return Family(locale);
}
