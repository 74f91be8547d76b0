// Scripting descriptors: the read and write procedure tables modules use to
// store their parameters, the JSON form the host keeps them in (inside
// descriptor handles and in action files), and action-file loading and
// saving. A descriptor is an ordered list of keyed, typed values.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "host/host_context.h"
#include "host/json_input.h"
#include "host/temp_files.h"

namespace host {

using nlohmann::json;

namespace {

// Type code under which count items are stored and checked: PutCountProc writes it and
// GetCountProc requires it.
constexpr OSType kTypeCount = PI_FOURCC('l', 'o', 'n', 'g');

std::string CodeText(OSType code) { return FourCCText(code); }

// Accepts a code as exactly four characters, packed by PI_FOURCC, or as "0x" followed by eight hex
// digits, so "0x0000002a" gives 42. A non-string, any other length or trailing non-hex text
// returns false and leaves out untouched.
bool ParseCode(const json& j, OSType& out) {
  if (!j.is_string()) return false;
  std::string s = j.get<std::string>();
  if (s.size() == 4) {
    out = PI_FOURCC(s[0], s[1], s[2], s[3]);
    return true;
  }
  if (s.size() == 10 && s.rfind("0x", 0) == 0) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
    if (end && *end == 0) {
      out = OSType(v);
      return true;
    }
  }
  return false;
}

// Exactly what the JSON writer accepts as text.
bool ValidUtf8(const std::string& s) {
  // Serialising throws on text that is not valid UTF-8, so the try decides. Text that passes can
  // be stored as a JSON string; anything else goes out as hex.
  try {
    (void)json(s).dump();
    return true;
  } catch (...) {
    return false;
  }
}

// Two lowercase digits per byte, high nibble first: the byte 0xA7 gives "a7", so the output is
// twice the input's length.
std::string ToHex(const std::string& bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Reverses ToHex and also takes uppercase digits, so "4A" gives the byte 74. An odd length or any
// non-hex character returns false, and out may then hold the bytes decoded before it.
bool FromHex(const std::string& hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = hex[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out += char(v);
  }
  return true;
}

// Every item gets its key and type. The value's shape follows the type: numbers and booleans as
// JSON values, codes as text, and objects as a nested list built recursively. Text is a string
// only when valid UTF-8; otherwise it goes under "hex", like aliases and unknown types.
json ItemToJson(const DescriptorItem& item) {
  json j;
  j["key"] = CodeText(item.key);
  j["type"] = CodeText(item.type);
  switch (item.type) {
    case typeInteger: j["value"] = item.integer; break;
    case typeFloat: j["value"] = item.number; break;
    case typeUnitFloat:
      j["unit"] = CodeText(item.unit);
      j["value"] = item.number;
      break;
    case typeBoolean: j["value"] = item.integer != 0; break;
    case typeText:
      // Text the JSON writer would reject is kept byte-exact under "hex"; ItemFromJson reads
      // either form back as text.
      if (ValidUtf8(item.bytes)) j["value"] = item.bytes;
      else j["hex"] = ToHex(item.bytes);
      break;
    case typeEnumerated:
      j["enumType"] = CodeText(item.enumType);
      j["value"] = CodeText(item.enumValue);
      break;
    case typeType: j["value"] = CodeText(item.enumValue); break;
    case typeObject: {
      j["class"] = CodeText(item.enumType);
      json list = json::array();
      for (const auto& sub : item.object) list.push_back(ItemToJson(sub));
      j["value"] = list;
      break;
    }
    default: j["hex"] = ToHex(item.bytes); break;  // aliases and anything opaque
  }
  return j;
}

// Rebuilds one item from the form ItemToJson writes. depth counts object nesting, and anything
// deeper than 16 levels is refused, which bounds the recursion. Once key and type have parsed,
// error names the item's key.
bool ItemFromJson(const json& j, DescriptorItem& item, std::string& error, int depth) {
  if (depth > 16) {
    error = "descriptor nested too deeply";
    return false;
  }
  if (!j.is_object() || !ParseCode(j.value("key", json()), item.key) ||
      !ParseCode(j.value("type", json()), item.type)) {
    error = "descriptor item without a valid key and type";
    return false;
  }
  // A missing "value" reads as JSON null, so each type's check below reports it as a wrong-typed
  // value.
  const json value = j.value("value", json());
  auto bad = [&](const char* what) {
    error = "descriptor item '" + CodeText(item.key) + "': " + what;
    return false;
  };
  switch (item.type) {
    case typeInteger:
      if (!value.is_number_integer()) return bad("integer value expected");
      item.integer = value.get<int64_t>();
      // The value is held in 64 bits but limited to the 32-bit range the read procs hand out:
      // 3000000000 is refused here rather than wrapped later by GetIntegerProc.
      if (item.integer < INT32_MIN || item.integer > INT32_MAX) return bad("integer out of range");
      return true;
    case typeFloat:
    case typeUnitFloat:
      if (!value.is_number()) return bad("number expected");
      item.number = value.get<double>();
      // Only unit floats need a unit; a plain float ignores any "unit" member.
      if (item.type == typeUnitFloat && !ParseCode(j.value("unit", json()), item.unit)) return bad("unit expected");
      return true;
    case typeBoolean:
      if (!value.is_boolean()) return bad("true or false expected");
      item.integer = value.get<bool>() ? 1 : 0;
      return true;
    case typeEnumerated:
      if (!ParseCode(j.value("enumType", json()), item.enumType) || !ParseCode(value, item.enumValue))
        return bad("enumeration type and value expected");
      return true;
    case typeType:
      if (!ParseCode(value, item.enumValue)) return bad("class code expected");
      return true;
    case typeObject:
      // Each sub-item is parsed one level deeper. The first failure stops the whole item and keeps
      // the sub-item's own error text.
      if (!ParseCode(j.value("class", json()), item.enumType) || !value.is_array()) return bad("object expected");
      for (const auto& sub : value) {
        DescriptorItem s;
        if (!ItemFromJson(sub, s, error, depth + 1)) return false;
        item.object.push_back(std::move(s));
      }
      return true;
    // Text and every type without its own case land here. "hex" wins when present; otherwise only
    // text may carry a plain string value, so an alias needs its bytes in hex.
    default:
      if (j.contains("hex")) {
        if (!j["hex"].is_string() || !FromHex(j["hex"].get<std::string>(), item.bytes)) return bad("bad hex bytes");
        return true;
      }
      if (item.type == typeText && value.is_string()) {
        item.bytes = value.get<std::string>();
        return true;
      }
      return bad("value expected");
  }
}

// ---- read procs ----------------------------------------------------------------

DescriptorReader* ReaderOf(PIReadDescriptor r) {
  // Reader handles are looked up in the current HostContext only; with none, every read proc
  // fails.
  HostContext* c = HostContext::Current();
  return c ? c->find(r) : nullptr;
}

// Null for an unknown handle or a negative or past-the-end current index. Every Get proc reads the
// item that GetKeyProc last selected.
const DescriptorItem* CurrentItem(PIReadDescriptor r) {
  DescriptorReader* reader = ReaderOf(r);
  if (!reader || reader->current < 0 || size_t(reader->current) >= reader->items.size()) return nullptr;
  return &reader->items[size_t(reader->current)];
}

// Parses the whole descriptor up front into a new reader registered with the current context. An
// unknown handle, a failed allocation or text that is not a valid descriptor gives null instead of
// a reader.
PIReadDescriptor OpenReadProc(PIDescriptorHandle descriptor, DescriptorKeyIDArray keys) {
  HostContext* c = HostContext::Current();
  HandleRecord* record = c ? c->find(descriptor) : nullptr;
  if (!record) return nullptr;
  auto* reader = new (std::nothrow) DescriptorReader;
  if (!reader) return nullptr;
  std::string why;
  if (DescriptorFromHandle(record, reader->items, why) != 0) {
    delete reader;
    return nullptr;
  }
  // The list ends with 0; a module that forgets the terminator is cut off.
  for (int i = 0; keys && i < 1024 && keys[i] != 0; ++i) reader->wanted.push_back(keys[i]);
  // From here the reader is reached only through the handle the context returns, and CloseReadProc
  // drops it.
  return c->addReader(reader);
}

// Drops the reader in every case, but reports errMissingParameter when a key from the list given
// to OpenReadProc never came up through GetKeyProc. With keys [a, b] and only a read, close fails.
OSErr CloseReadProc(PIReadDescriptor r) {
  HostContext* c = HostContext::Current();
  DescriptorReader* reader = c ? c->find(r) : nullptr;
  if (!reader) return paramErr;
  OSErr result = noErr;
  for (DescriptorKeyID key : reader->wanted)
    if (!reader->seen.count(key)) result = errMissingParameter;
  c->dropReader(r);
  return result;
}

// Walks the items in stored order, one per call, and marks each key seen for CloseReadProc. Once
// the list is exhausted it returns false and current stays on the last item. Flags are always
// reported as 0.
Boolean GetKeyProc(PIReadDescriptor r, DescriptorKeyID* key, DescType* type, int32_t* flags) {
  DescriptorReader* reader = ReaderOf(r);
  if (!reader || reader->next >= reader->items.size()) return false;
  reader->current = long(reader->next++);
  const DescriptorItem& item = reader->items[size_t(reader->current)];
  reader->seen.insert(item.key);
  if (key) *key = item.key;
  if (type) *type = item.type;
  if (flags) *flags = 0;
  return true;
}

// Floats and unit floats convert by truncating toward zero, so 2.9 reads as 2 and -2.9 as -2. Any
// other type is refused with paramErr.
OSErr GetIntegerProc(PIReadDescriptor r, int32_t* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value) return paramErr;
  if (item->type == typeInteger) *value = int32_t(item->integer);
  else if (item->type == typeFloat || item->type == typeUnitFloat) *value = int32_t(item->number);
  else return paramErr;
  return noErr;
}

OSErr GetFloatProc(PIReadDescriptor r, double* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value) return paramErr;
  if (item->type == typeFloat || item->type == typeUnitFloat) *value = item->number;
  else if (item->type == typeInteger) *value = double(item->integer);
  else return paramErr;
  return noErr;
}

// Plain floats are accepted too. The unit is written only when asked for and is whatever the
// item's unit field holds.
OSErr GetUnitFloatProc(PIReadDescriptor r, DescriptorUnitID* unit, double* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value) return paramErr;
  if (item->type != typeUnitFloat && item->type != typeFloat) return paramErr;
  if (unit) *unit = item->unit;
  *value = item->number;
  return noErr;
}

OSErr GetBooleanProc(PIReadDescriptor r, Boolean* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value || item->type != typeBoolean) return paramErr;
  *value = item->integer ? 1 : 0;
  return noErr;
}

// The output is set to null before any check, so a failing call never leaves a stale handle. The
// type must match exactly, so text cannot be read as an alias. A found item implies a current
// context, so Current() is not rechecked.
OSErr GetBytesAsHandle(PIReadDescriptor r, DescType wanted, Handle* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!value) return paramErr;
  *value = nullptr;
  if (!item || item->type != wanted) return paramErr;
  *value = HostContext::Current()->handleFromBytes(item->bytes);
  return *value ? noErr : memFullErr;
}

OSErr GetTextProc(PIReadDescriptor r, Handle* value) { return GetBytesAsHandle(r, typeText, value); }
OSErr GetAliasProc(PIReadDescriptor r, Handle* value) { return GetBytesAsHandle(r, typeAlias, value); }

OSErr GetEnumeratedProc(PIReadDescriptor r, DescriptorEnumID* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value || item->type != typeEnumerated) return paramErr;
  *value = item->enumValue;
  return noErr;
}

OSErr GetClassProc(PIReadDescriptor r, DescriptorClassID* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value || item->type != typeType) return paramErr;
  *value = item->enumValue;
  return noErr;
}

// Simple references are neither read nor written: both procs answer that the host cannot serve
// them.
OSErr GetSimpleReferenceProc(PIReadDescriptor, PIDescriptorSimpleReference*) {
  return errPlugInHostInsufficient;
}

// A nested object goes back as a fresh handle holding its items as JSON text, the same form
// OpenReadProc parses, so the module can open a reader on it.
OSErr GetObjectProc(PIReadDescriptor r, DescriptorClassID* type, PIDescriptorHandle* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!value) return paramErr;
  *value = nullptr;
  if (!item || item->type != typeObject) return paramErr;
  if (type) *type = item->enumType;
  *value = HostContext::Current()->handleFromBytes(DescriptorToJsonText(item->object));
  return *value ? noErr : memFullErr;
}

// Only items stored under kTypeCount qualify. A negative stored value is refused rather than
// wrapped to a huge unsigned count.
OSErr GetCountProc(PIReadDescriptor r, uint32_t* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value || item->type != kTypeCount || item->integer < 0) return paramErr;
  *value = uint32_t(item->integer);
  return noErr;
}

OSErr GetStringProc(PIReadDescriptor r, Str255* value) {
  const DescriptorItem* item = CurrentItem(r);
  if (!item || !value || item->type != typeText) return paramErr;
  // Text longer than 255 bytes is cut to fit the Pascal string, whose first byte holds the length:
  // 300 bytes come back as the first 255.
  size_t n = item->bytes.size() > 255 ? 255 : item->bytes.size();
  (*value)[0] = uint8_t(n);
  if (n > 0) std::memcpy(*value + 1, item->bytes.data(), n);
  return noErr;
}

// Clamps only after a successful read, so with min 0 and max 100 a stored 150 reads as 100. On
// failure the result is GetIntegerProc's error.
OSErr GetPinnedIntegerProc(PIReadDescriptor r, int32_t min, int32_t max, int32_t* value) {
  OSErr err = GetIntegerProc(r, value);
  if (err == noErr) *value = *value < min ? min : *value > max ? max : *value;
  return err;
}

// Either bound may be null to leave that side open; the same holds for the unit-float version
// below.
OSErr GetPinnedFloatProc(PIReadDescriptor r, const double* min, const double* max, double* value) {
  OSErr err = GetFloatProc(r, value);
  if (err == noErr) {
    if (min && *value < *min) *value = *min;
    if (max && *value > *max) *value = *max;
  }
  return err;
}

OSErr GetPinnedUnitFloatProc(PIReadDescriptor r, const double* min, const double* max, DescriptorUnitID* unit,
                             double* value) {
  OSErr err = GetUnitFloatProc(r, unit, value);
  if (err == noErr) {
    if (min && *value < *min) *value = *min;
    if (max && *value > *max) *value = *max;
  }
  return err;
}

// ---- write procs ----------------------------------------------------------------

PIWriteDescriptor OpenWriteProc() {
  // The writer collects items in memory; nothing becomes a handle until CloseWriteProc.
  HostContext* c = HostContext::Current();
  if (!c) return nullptr;
  auto* writer = new (std::nothrow) DescriptorWriter;
  return writer ? c->addWriter(writer) : nullptr;
}

// Serialises the items once and always drops the writer, even when the handle could not be made.
// The new handle then goes to the caller, or is disposed of when the caller gave no place for it.
OSErr CloseWriteProc(PIWriteDescriptor w, PIDescriptorHandle* descriptor) {
  HostContext* c = HostContext::Current();
  DescriptorWriter* writer = c ? c->find(w) : nullptr;
  if (descriptor) *descriptor = nullptr;
  if (!writer) return paramErr;
  Handle h = c->handleFromBytes(DescriptorToJsonText(writer->items));
  c->dropWriter(w);
  if (!h) return memFullErr;
  if (descriptor) *descriptor = h;
  else c->dispose(h);
  return noErr;
}

// Appends, replacing an earlier value under the same key.
OSErr Put(PIWriteDescriptor w, DescriptorItem item) {
  // A replaced item keeps its position, so writing a, b, then a again gives [a', b].
  HostContext* c = HostContext::Current();
  DescriptorWriter* writer = c ? c->find(w) : nullptr;
  if (!writer) return paramErr;
  for (auto& existing : writer->items) {
    if (existing.key == item.key) {
      existing = std::move(item);
      return noErr;
    }
  }
  writer->items.push_back(std::move(item));
  return noErr;
}

DescriptorItem Item(DescriptorKeyID key, DescType type) {
  DescriptorItem item;
  item.key = key;
  item.type = type;
  return item;
}

OSErr PutIntegerProc(PIWriteDescriptor w, DescriptorKeyID key, int32_t value) {
  DescriptorItem item = Item(key, typeInteger);
  item.integer = value;
  return Put(w, std::move(item));
}

OSErr PutFloatProc(PIWriteDescriptor w, DescriptorKeyID key, const double* value) {
  if (!value) return paramErr;
  DescriptorItem item = Item(key, typeFloat);
  item.number = *value;
  return Put(w, std::move(item));
}

OSErr PutUnitFloatProc(PIWriteDescriptor w, DescriptorKeyID key, DescriptorUnitID unit, const double* value) {
  if (!value) return paramErr;
  DescriptorItem item = Item(key, typeUnitFloat);
  item.unit = unit;
  item.number = *value;
  return Put(w, std::move(item));
}

OSErr PutBooleanProc(PIWriteDescriptor w, DescriptorKeyID key, Boolean value) {
  DescriptorItem item = Item(key, typeBoolean);
  item.integer = value ? 1 : 0;
  return Put(w, std::move(item));
}

// The handle's bytes are copied into the item, so the module keeps its handle. A handle the
// context does not know gives nilHandleErr.
OSErr PutBytes(PIWriteDescriptor w, DescriptorKeyID key, DescType type, Handle value) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(value) : nullptr;
  if (!r) return nilHandleErr;
  DescriptorItem item = Item(key, type);
  item.bytes.assign(r->bytes.begin(), r->bytes.end());
  return Put(w, std::move(item));
}

OSErr PutTextProc(PIWriteDescriptor w, DescriptorKeyID key, Handle value) { return PutBytes(w, key, typeText, value); }
OSErr PutAliasProc(PIWriteDescriptor w, DescriptorKeyID key, Handle value) { return PutBytes(w, key, typeAlias, value); }

OSErr PutEnumeratedProc(PIWriteDescriptor w, DescriptorKeyID key, DescriptorTypeID type, DescriptorEnumID value) {
  DescriptorItem item = Item(key, typeEnumerated);
  item.enumType = type;
  item.enumValue = value;
  return Put(w, std::move(item));
}

OSErr PutClassProc(PIWriteDescriptor w, DescriptorKeyID key, DescriptorTypeID value) {
  DescriptorItem item = Item(key, typeType);
  item.enumValue = value;
  return Put(w, std::move(item));
}

OSErr PutSimpleReferenceProc(PIWriteDescriptor, DescriptorKeyID, const PIDescriptorSimpleReference*) {
  return errPlugInHostInsufficient;
}

// Takes a descriptor handle's content as nested items. If its bytes do not parse as a descriptor,
// nothing is written and the call fails with paramErr.
OSErr PutObjectProc(PIWriteDescriptor w, DescriptorKeyID key, DescriptorClassID type, PIDescriptorHandle value) {
  HostContext* c = HostContext::Current();
  HandleRecord* r = c ? c->find(value) : nullptr;
  if (!r) return nilHandleErr;
  DescriptorItem item = Item(key, typeObject);
  item.enumType = type;
  std::string why;
  if (DescriptorFromHandle(r, item.object, why) != 0) return paramErr;
  return Put(w, std::move(item));
}

OSErr PutCountProc(PIWriteDescriptor w, DescriptorKeyID key, uint32_t count) {
  DescriptorItem item = Item(key, kTypeCount);
  // Counts share the integer field, whose 64 bits hold any uint32_t; GetCountProc converts back.
  item.integer = count;
  return Put(w, std::move(item));
}

OSErr PutStringProc(PIWriteDescriptor w, DescriptorKeyID key, ConstStr255Param value) {
  if (!value) return paramErr;
  DescriptorItem item = Item(key, typeText);
  // The first byte is the length, so only the bytes it counts are copied, at most 255.
  item.bytes.assign(reinterpret_cast<const char*>(value + 1), value[0]);
  return Put(w, std::move(item));
}

}  // namespace

// The descriptor parameters point at the proc tables inside the same context, so the context must
// stay in place while a module holds these pointers.
void InstallDescriptorProcsFor(HostContext& c) {
  c.readDescriptorProcs = {kCurrentReadDescriptorProcsVersion,
                           kCurrentReadDescriptorProcsCount,
                           OpenReadProc,
                           CloseReadProc,
                           GetKeyProc,
                           GetIntegerProc,
                           GetFloatProc,
                           GetUnitFloatProc,
                           GetBooleanProc,
                           GetTextProc,
                           GetAliasProc,
                           GetEnumeratedProc,
                           GetClassProc,
                           GetSimpleReferenceProc,
                           GetObjectProc,
                           GetCountProc,
                           GetStringProc,
                           GetPinnedIntegerProc,
                           GetPinnedFloatProc,
                           GetPinnedUnitFloatProc};
  // The last two slots reuse the class and object writers.
  c.writeDescriptorProcs = {kCurrentWriteDescriptorProcsVersion,
                            kCurrentWriteDescriptorProcsCount,
                            OpenWriteProc,
                            CloseWriteProc,
                            PutIntegerProc,
                            PutFloatProc,
                            PutUnitFloatProc,
                            PutBooleanProc,
                            PutTextProc,
                            PutAliasProc,
                            PutEnumeratedProc,
                            PutClassProc,
                            PutSimpleReferenceProc,
                            PutObjectProc,
                            PutCountProc,
                            PutStringProc,
                            PutClassProc,
                            PutObjectProc};
  // These are the defaults for a run that is not replaying: no descriptor yet, the dialog shown,
  // and recording optional.
  c.descriptorParameters.descriptorParametersVersion = kCurrentDescriptorParametersVersion;
  c.descriptorParameters.playInfo = plugInDialogDisplay;
  c.descriptorParameters.recordInfo = plugInDialogOptional;
  c.descriptorParameters.descriptor = nullptr;
  c.descriptorParameters.writeDescriptorProcs = &c.writeDescriptorProcs;
  c.descriptorParameters.readDescriptorProcs = &c.readDescriptorProcs;
}

// Produces the compact JSON list that descriptor handles and nested objects carry;
// DescriptorFromJsonText reads it back.
std::string DescriptorToJsonText(const Descriptor& descriptor) {
  json list = json::array();
  for (const auto& item : descriptor) list.push_back(ItemToJson(item));
  return list.dump();
}

namespace {

// out is cleared first. On a bad entry it keeps the items parsed before it, and error holds the
// first failure.
int DescriptorFromJson(const json& j, Descriptor& out, std::string& error) {
  out.clear();
  if (!j.is_array()) {
    error = "descriptor is not a JSON list";
    return -1;
  }
  for (const auto& entry : j) {
    DescriptorItem item;
    if (!ItemFromJson(entry, item, error, 0)) return -1;
    out.push_back(std::move(item));
  }
  return 0;
}

}  // namespace

int DescriptorFromJsonText(const std::string& text, Descriptor& out, std::string& error) {
  out.clear();
  json j;
  // The parser's message gets a prefix saying it was the descriptor that failed.
  if (ParseJsonText(text, j, error) != 0) {
    error = "descriptor is " + error;
    return -1;
  }
  return DescriptorFromJson(j, out, error);
}

int DescriptorFromHandle(const HandleRecord* record, Descriptor& out, std::string& error) {
  if (!record) {
    error = "no descriptor";
    return -1;
  }
  return DescriptorFromJsonText(std::string(record->bytes.begin(), record->bytes.end()), out, error);
}

// Writes pretty-printed JSON to a temporary file beside path and renames it over path, so a failed
// write leaves any earlier file as it was and the temporary is removed. A module name that is not
// valid UTF-8 is saved empty.
int SaveActionFile(const std::string& path, const ActionFile& action, std::string& error) {
  json j;
  j["format"] = "plughost action";
  j["version"] = 1;
  j["module"] = ValidUtf8(action.moduleName) ? action.moduleName : std::string();
  j["recordInfo"] = action.recordInfo;
  json list = json::array();
  for (const auto& item : action.descriptor) list.push_back(ItemToJson(item));
  j["descriptor"] = list;
  const std::string text = j.dump(2) + "\n";
  std::string temp;
  const int fd = CreateTempBeside(path, temp, error);
  if (fd < 0) return -1;
  size_t done = 0;
  // A short write continues from where it stopped and EINTR retries. Any other error, or a write
  // of zero bytes, ends the loop with done short.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // errno is captured before close can change it. The message then reports the write's error when
  // the text was not all written, and otherwise the close or rename error.
  const int writeErrno = errno;
  const bool closed = ::close(fd) == 0;
  if (done != text.size() || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(done != text.size() ? writeErrno : errno);
    RemoveTemp(temp);
    return -1;
  }
  ForgetTemp(temp);
  return 0;
}

// action is reset first, so members absent from the file keep ActionFile's defaults; only "format"
// is required.
int LoadActionFile(const std::string& path, ActionFile& action, std::string& error) {
  action = ActionFile{};
  json j;
  if (ReadJsonFile(path, "a plughost action file", j, error) != 0) return -1;
  // Yields null for a missing member, or for any member when the file's top level is not an
  // object.
  const auto member = [&](const char* name) { return j.is_object() && j.contains(name) ? &j[name] : nullptr; };
  const json* format = member("format");
  if (!format || !format->is_string() || format->get<std::string>() != "plughost action") {
    error = path + " is not a plughost action file";
    return -1;
  }
  auto wrong = [&](const char* name, const char* expected) {
    error = path + ": \"" + name + "\" must be " + expected;
    return -1;
  };
  if (const json* m = member("module")) {
    if (!m->is_string()) return wrong("module", "a text");
    action.moduleName = m->get<std::string>();
  }
  if (const json* v = member("version")) {
    // The version must be a whole number from 1. A newer version is accepted here and refused
    // later by CheckReplayAction.
    if (!v->is_number_integer() || v->get<int64_t>() < 1) return wrong("version", "a whole number from 1");
    action.version = v->get<int64_t>();
  }
  if (const json* r = member("recordInfo")) {
    if (!r->is_number_integer() || r->get<int64_t>() < INT16_MIN || r->get<int64_t>() > INT16_MAX)
      return wrong("recordInfo", "a whole number from -32768 to 32767");
    action.recordInfo = int16_t(r->get<int64_t>());
  }
  // An absent or null descriptor leaves an empty one; otherwise it must be a list of valid items.
  if (const json* d = member("descriptor"); d && !d->is_null()) {
    if (DescriptorFromJson(*d, action.descriptor, error) != 0) {
      error = path + ": " + error;
      return -1;
    }
  }
  return 0;
}

namespace {

// The keys a module's terminology names (its events' parameters, its
// classes' properties): what it reads back.
std::vector<DescriptorKeyID> KnownKeys(const Terminology& terminology) {
  std::vector<DescriptorKeyID> keys;
  for (const TerminologySuite& suite : terminology.suites) {
    for (const TerminologyEvent& event : suite.events)
      for (const TerminologyParameter& parameter : event.parameters) keys.push_back(parameter.key);
    for (const TerminologyClass& cls : suite.classes)
      for (const TerminologyProperty& property : cls.properties) keys.push_back(property.key);
  }
  return keys;
}

}  // namespace

// Returns 0 when the action fits, 1 when a problem was found but lenient lets it play, and -1
// otherwise, with message saying why. The key checks need terminology that names keys; without it,
// only the version is checked.
int CheckReplayAction(const std::string& path, const ActionFile& action, const Module& module, bool lenient,
                      std::string& message) {
  message.clear();
  const std::vector<DescriptorKeyID> known = module.terminology ? KnownKeys(*module.terminology) : std::vector<DescriptorKeyID>{};
  std::string keys;
  bool anyKnown = false;
  for (const DescriptorItem& item : action.descriptor) {
    anyKnown = anyKnown || std::find(known.begin(), known.end(), item.key) != known.end();
    // Only a sample of keys goes into the message: appending stops once the text reaches 60
    // characters, so the last entry may carry it past that.
    if (keys.size() < 60) keys += (keys.empty() ? "'" : ", '") + FourCCText(item.key) + "'";
  }
  // The version check comes first and wins over the key checks, and an empty descriptor is
  // reported before the case of no known key.
  if (action.version > kActionFileVersion) {
    message = path + " is an action file of version " + std::to_string(action.version) + ", newer than the " +
              std::to_string(kActionFileVersion) + " this plughost reads";
  } else if (!known.empty() && action.descriptor.empty()) {
    message = path + " holds no settings (its descriptor is empty)";
  } else if (!known.empty() && !anyKnown) {
    message = path + " holds no setting that " + module.pipl.name + " knows (keys " + keys + ")";
  }
  if (message.empty()) return 0;
  if (lenient) {
    message += "; played anyway (--lenient)";
    return 1;
  }
  message += "; nothing was run (give --lenient to play it anyway)";
  return -1;
}

}  // namespace host
