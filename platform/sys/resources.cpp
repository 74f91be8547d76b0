// Resource lookup in a module's compiled table, in the interface language
// where the module has it and a fixed fallback per module.
#include <cstring>

#include "platform/sys/sys.h"

namespace {

bool HasLanguage(const ValloResourceTable* table, const char* lang) {
  for (uint32_t i = 0; i < table->count; ++i)
    if (std::strcmp(lang, table->items[i].lang) == 0) return true;
  return false;
}

}  // namespace

const char* SysResLanguage(const ValloResourceTable* table) {
  if (!table) return "";
  // The user's language where the module speaks it, else English, else the
  // module's own.
  for (const char* lang : {SysUiLanguage(), "en"})
    if (HasLanguage(table, lang)) return lang;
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
