// Resource lookup in a module's compiled table, with the user's language
// chosen from the locale variables and a fixed fallback per module.
#include <cstdlib>
#include <cstring>

#include "platform/sys/sys.h"

namespace {

// "zh_CN.UTF-8" -> "zh"; empty when unset or "C"/"POSIX".
std::string LocaleLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string s(v);
      if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return {};
      return s.substr(0, s.find_first_of("_.@"));
    }
  }
  return {};
}

bool HasLanguage(const ValloResourceTable* table, const std::string& lang) {
  for (uint32_t i = 0; i < table->count; ++i)
    if (lang == table->items[i].lang) return true;
  return false;
}

}  // namespace

const char* SysResLanguage(const ValloResourceTable* table) {
  if (!table) return "";
  const std::string wanted = LocaleLanguage();
  if (!wanted.empty() && HasLanguage(table, wanted)) {
    for (uint32_t i = 0; i < table->count; ++i)
      if (wanted == table->items[i].lang) return table->items[i].lang;
  }
  return table->defaultLang ? table->defaultLang : "";
}

const ValloResource* SysResFind(const ValloResourceTable* table, uint32_t type, int32_t id) {
  if (!table) return nullptr;
  const char* lang = SysResLanguage(table);
  const ValloResource* fallback = nullptr;
  const ValloResource* any = nullptr;
  for (uint32_t i = 0; i < table->count; ++i) {
    const ValloResource& r = table->items[i];
    if (r.type != type || r.id != id) continue;
    if (!*r.lang || std::strcmp(r.lang, lang) == 0) return &r;
    if (table->defaultLang && std::strcmp(r.lang, table->defaultLang) == 0) fallback = &r;
    if (!any) any = &r;
  }
  return fallback ? fallback : any;
}

int SysResLoadString(const ValloResourceTable* table, int32_t id, char* buf, size_t size) {
  if (!buf || size == 0) return kErrParam;
  buf[0] = 0;
  const ValloResource* r = SysResFind(table, SysFourCC("STR "), id);
  if (!r) return kErrParam;
  size_t n = r->size < size - 1 ? r->size : size - 1;
  // Never cut a UTF-8 sequence in half.
  while (n > 0 && n < r->size && (r->data[n] & 0xC0) == 0x80) --n;
  std::memcpy(buf, r->data, n);
  buf[n] = 0;
  return int(n);
}
