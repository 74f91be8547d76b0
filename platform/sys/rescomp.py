#!/usr/bin/env python3
"""Resource compiler: turns a module's readable resource folder into a C++
table that is linked into the module and served by ValloModuleResources().

Folder layout (every file optional):
  strings/*.json   {"<id>": {"name": "kStrSomething", "zh": "...", "en": "..."}, ...}
                   ("name" is optional: named strings get a constant in the id header).
                   Every string has every language the module's strings use, with
                   the same placeholders; "all": "..." instead marks a text that is
                   the same in every language (file names, numbers, addresses).
  dialogs/*.json   one dialog template per file, {"id": N, ...}; stored as its JSON text
                   without the names below. An item may carry "name": "kItemOk", and
                   the dialog "ranges": {"kItemTone": [39, 56]} (kItemToneFirst and
                   kItemToneLast); each dialog's names get a constant in its item
                   header, dialog_<id>_items.h. A language's texts sit beside the
                   originals: "en": {"title": ...} on the dialog and "en": {"text":
                   ..., "rect": [...]} on an item (rect only where the text needs
                   room); such a dialog is stored once per language.
  binary/*.json    {"type": "AETE", "id": N, "fields": [[kind, value], ...]}
                   or {"type": "PiPL", "id": N, "properties": [{"key": "kind", "fields": [...]}, ...]}
  blobs.json       [{"type": "LUsf", "id": N, "file": "relative/path"}, ...]

Field kinds (little-endian, as the modules' original platform stored them):
  u8 u16 i16 u32 i32 fourcc pstring cstring hex
"""
import json, os, re, struct, sys


def fourcc_value(code):
    raw = code.encode("latin-1")
    if len(raw) != 4:
        raise SystemExit(f"four-character code must have 4 bytes: {code!r}")
    return struct.unpack(">I", raw)[0]


def encode_fields(fields):
    out = bytearray()
    for kind, value in fields:
        if kind == "u8":
            out += struct.pack("<B", value)
        elif kind == "u16":
            out += struct.pack("<H", value)
        elif kind == "i16":
            out += struct.pack("<h", value)
        elif kind == "u32":
            out += struct.pack("<I", value)
        elif kind == "i32":
            out += struct.pack("<i", value)
        elif kind == "fourcc":
            out += struct.pack("<I", fourcc_value(value))
        elif kind == "pstring":
            raw = value.encode("utf-8")
            if len(raw) > 255:
                raise SystemExit(f"pstring too long: {value!r}")
            out += bytes([len(raw)]) + raw
        elif kind == "cstring":
            out += value.encode("utf-8") + b"\0"
        elif kind == "hex":
            out += bytes.fromhex(value)
        else:
            raise SystemExit(f"unknown field kind {kind}")
    return bytes(out)


def encode_pipl(props):
    # Property list: i16 1, u32 version 0, u32 count, then per property
    # vendor, key, id, length and the data padded to four bytes.
    out = bytearray(struct.pack("<hII", 1, 0, len(props)))
    for p in props:
        data = encode_fields(p["fields"])
        out += struct.pack("<IIII", fourcc_value(p.get("vendor", "8BIM")),
                           fourcc_value(p["key"]), p.get("id", 0), len(data))
        out += data + b"\0" * (-len(data) % 4)
    return bytes(out)


LANGUAGES = ("zh", "de", "en")
# As the fill helper reads them: printf conversions take the next argument in
# order, ^0..^9 are numbered and may move.
PRINTF = re.compile(r"%[-+ #0]*[0-9]*(?:\.[0-9]+)?(?:ll|l|h)?[sducxXf%]")
NUMBERED = re.compile(r"\^[0-9]")


def placeholders(text):
    return [m for m in PRINTF.findall(text) if m != "%%"], sorted(NUMBERED.findall(text))


def check_placeholders(texts, origin):
    """texts: {lang: text}. Fails when a language's placeholders differ from the others'."""
    langs = sorted(texts)
    first = placeholders(texts[langs[0]])
    for lang in langs[1:]:
        if placeholders(texts[lang]) != first:
            raise SystemExit(f"{origin}: placeholders of {lang!r} differ from {langs[0]!r}: "
                             f"{texts[lang]!r} against {texts[langs[0]]!r}")


def string_texts(sid, texts, origin):
    """The string's texts by stored language ("" for one text in every language)."""
    if "all" in texts:
        others = [k for k in texts if k not in ("name", "all")]
        if others:
            raise SystemExit(f"{origin}: string {sid} has \"all\" beside {others}")
        return {"": texts["all"]}
    out = {k: v for k, v in texts.items() if k != "name"}
    for lang in out:
        if lang not in LANGUAGES:
            raise SystemExit(f"{origin}: string {sid} has unknown language {lang!r}")
    return out


def needs_translation(text):
    return any(c.isalpha() for c in text)


def dialog_languages(dlg):
    langs = {k for k in dlg if k in LANGUAGES}
    for item in dlg.get("items", []):
        langs |= {k for k in item if k in LANGUAGES}
    return langs


def check_dialog_languages(dlg, langs, origin):
    """Every text of the dialog has each language of `langs`, with the same placeholders."""
    for lang in sorted(langs):
        over = dlg.get(lang, {})
        if not isinstance(over, dict) or set(over) - {"title", "size"}:
            raise SystemExit(f"{origin}: the dialog's {lang!r} takes title and size")
        if needs_translation(dlg.get("title", "")) and "title" not in over:
            raise SystemExit(f"{origin}: the title lacks {lang!r}")
        for item in dlg.get("items", []):
            over = item.get(lang, {})
            if not isinstance(over, dict) or set(over) - {"text", "rect", "entries"}:
                raise SystemExit(f"{origin}: item {item.get('id')}: {lang!r} takes text, rect and entries")
            if needs_translation(item.get("text", "")):
                if "text" not in over:
                    raise SystemExit(f"{origin}: item {item.get('id')} lacks {lang!r}")
                check_placeholders({"": item["text"], lang: over["text"]}, f"{origin}: item {item.get('id')}")
            if any(needs_translation(e) for e in item.get("entries", [])) and "entries" not in over:
                raise SystemExit(f"{origin}: the entries of item {item.get('id')} lack {lang!r}")


def translated_dialog(dlg, lang):
    """The template in one language: the originals with that language's texts and sizes over them."""
    out = {k: v for k, v in dlg.items() if k not in LANGUAGES}
    if lang:
        out.update(dlg.get(lang, {}))
    if "items" in out:
        items = []
        for item in out["items"]:
            entry = {k: v for k, v in item.items() if k not in LANGUAGES}
            if lang:
                entry.update(item.get(lang, {}))
            items.append(entry)
        out["items"] = items
    return out


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Words a generated constant cannot be named.
KEYWORDS = {"alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
            "concept", "const", "consteval", "constexpr", "constinit", "continue", "decltype", "default",
            "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
            "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
            "nullptr", "operator", "or", "private", "protected", "public", "register", "requires", "return",
            "short", "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true",
            "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
            "volatile", "while", "xor"}


def check_identifier(name, origin):
    if not isinstance(name, str) or not IDENTIFIER.fullmatch(name) or name in KEYWORDS or "__" in name:
        raise SystemExit(f"{origin}: item name {name!r} is not a valid C++ identifier")


def dialog_item_names(dlg, origin):
    """The dialog's named item ids as {name: id}: the dialog's own name (its
    id), item names and the two ends of each range. Fails on a name that is no identifier, used twice,
    or a range whose ends are not items of the dialog."""
    names = {}

    def add(name, value):
        check_identifier(name, origin)
        if name in names:
            raise SystemExit(f"{origin}: item name {name} used for {names[name]} and {value}")
        names[name] = value

    if "name" in dlg:
        add(dlg["name"], int(dlg["id"]))  # the dialog's own id
    ids = set()
    for item in dlg.get("items", []):
        ids.add(item.get("id"))
        if "name" in item:
            add(item["name"], int(item["id"]))
    ranges = dlg.get("ranges", {})
    if not isinstance(ranges, dict):
        raise SystemExit(f"{origin}: \"ranges\" must map names to [first, last]")
    for name, ends in ranges.items():
        if (not isinstance(ends, list) or len(ends) != 2 or not all(isinstance(e, int) for e in ends)
                or ends[0] > ends[1] or ends[0] not in ids or ends[1] not in ids):
            raise SystemExit(f"{origin}: range {name} must be [first, last] of two items of the dialog")
        add(name + "First", ends[0])
        add(name + "Last", ends[1])
    return names


def stored_dialog(dlg):
    """The template as the module reads it: the names are for the sources only."""
    out = {k: v for k, v in dlg.items() if k not in ("ranges", "name")}
    if "items" in out:
        out["items"] = [{k: v for k, v in item.items() if k != "name"} for item in out["items"]]
    return out


def dialog_files(resdir):
    d = os.path.join(resdir, "dialogs")
    return sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json")) if os.path.isdir(d) else []


def write_if_changed(output, text):
    # An unchanged header keeps its time stamp, so nothing that includes it rebuilds.
    if os.path.exists(output):
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, output)


def write_string_ids(resdir, output):
    """The named strings as constants: one header per module."""
    d = os.path.join(resdir, "strings")
    names = {}
    for name in sorted(os.listdir(d)) if os.path.isdir(d) else []:
        if not name.endswith(".json"):
            continue
        with open(os.path.join(d, name), encoding="utf-8") as f:
            for sid, texts in json.load(f).items():
                if "name" not in texts:
                    continue
                const = texts["name"]
                if const in names:
                    raise SystemExit(f"{name}: string name {const} used for {names[const]} and {sid}")
                names[const] = int(sid)
    lines = ["// Generated by rescomp.py from the module's string sources; do not edit.",
             "#pragma once", ""]
    for const, sid in sorted(names.items(), key=lambda kv: (kv[1], kv[0])):
        lines.append(f"constexpr int {const} = {sid};")
    write_if_changed(output, "\n".join(lines) + "\n")


def write_item_ids(resdir, outdir):
    """The named items of each dialog as constants: one header per dialog,
    dialog_<id>_items.h, for the dialog file <id>.json."""
    for path in dialog_files(resdir):
        with open(path, encoding="utf-8") as f:
            dlg = json.load(f)
        stem = os.path.splitext(os.path.basename(path))[0]
        if str(dlg.get("id")) != stem:
            raise SystemExit(f"{path}: a dialog file is named after its id ({dlg.get('id')}.json)")
        names = dialog_item_names(dlg, path)
        lines = [f"// Generated by rescomp.py from the module's dialog {stem}; do not edit.",
                 "#pragma once", ""]
        for const, value in sorted(names.items(), key=lambda kv: (kv[1], kv[0])):
            lines.append(f"constexpr int {const} = {value};")
        write_if_changed(os.path.join(outdir, f"dialog_{stem}_items.h"), "\n".join(lines) + "\n")


def main():
    if sys.argv[1] == "--ids":
        write_string_ids(sys.argv[2], sys.argv[3])
        return
    if sys.argv[1] == "--items":
        write_item_ids(sys.argv[2], sys.argv[3])
        return
    resdir, output, default_lang = sys.argv[1], sys.argv[2], sys.argv[3]
    items = []  # (type, id, lang, bytes)

    def files(sub):
        d = os.path.join(resdir, sub)
        return sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".json")) if os.path.isdir(d) else []

    strings = []
    seen = set()
    def add(rtype, rid, lang, data, origin):
        key = (rtype, rid, lang)
        if key in seen:
            raise SystemExit(f"{origin}: duplicate resource {rtype} {rid} {lang}")
        seen.add(key)
        items.append((rtype, rid, lang, data))

    for path in files("strings"):
        with open(path, encoding="utf-8") as f:
            for sid, texts in json.load(f).items():
                strings.append((path, sid, string_texts(sid, texts, path)))
    string_langs = {lang for _, _, texts in strings for lang in texts if lang}
    for path, sid, texts in strings:
        if "" not in texts:
            missing = sorted(string_langs - set(texts))
            if missing:
                raise SystemExit(f"{path}: string {sid} lacks {', '.join(missing)}")
            check_placeholders(texts, f"{path}: string {sid}")
        for lang, text in texts.items():
            add("STR ", int(sid), lang, text.encode("utf-8"), path)
    dialogs = []
    for path in dialog_files(resdir):
        with open(path, encoding="utf-8") as f:
            dlg = json.load(f)
        dialog_item_names(dlg, path)
        dialogs.append((path, dlg))
    dialog_langs = set().union(*(dialog_languages(d) for _, d in dialogs)) if dialogs else set()
    if default_lang in dialog_langs:
        raise SystemExit(f"{resdir}: dialog texts in {default_lang!r}, the module's own language, "
                         "belong in the originals")
    for path, dlg in dialogs:
        check_dialog_languages(dlg, dialog_langs, path)
        # A dialog in one language only is stored language-neutral, as before.
        langs = [(default_lang, "")] + [(lang, lang) for lang in sorted(dialog_langs)] if dialog_langs else [("", "")]
        for stored_lang, lang in langs:
            text = json.dumps(stored_dialog(translated_dialog(dlg, lang)), ensure_ascii=False, separators=(",", ":"))
            add("DLG ", int(dlg["id"]), stored_lang, text.encode("utf-8"), path)
    for path in files("binary"):
        with open(path, encoding="utf-8") as f:
            res = json.load(f)
        data = encode_pipl(res["properties"]) if res["type"] == "PiPL" else encode_fields(res["fields"])
        add(res["type"], int(res["id"]), "", data, path)
    blobs = os.path.join(resdir, "blobs.json")
    if os.path.exists(blobs):
        with open(blobs, encoding="utf-8") as f:
            for b in json.load(f):
                with open(os.path.join(resdir, b["file"]), "rb") as g:
                    add(b["type"], int(b["id"]), b.get("lang", ""), g.read(), blobs)

    items.sort(key=lambda it: (fourcc_value(it[0]), it[1], it[2]))
    lines = ["// Generated by rescomp.py from the module's resource folder; do not edit.",
             '#include "platform/sys/sys.h"', "", "namespace {"]
    for n, (_, _, _, data) in enumerate(items):
        body = ",".join(str(b) for b in data + b"\0")
        lines.append(f"const unsigned char kData{n}[] = {{{body}}};")
    lines.append("const ValloResource kItems[] = {")
    for n, (rtype, rid, lang, data) in enumerate(items):
        lines.append(f'  {{0x{fourcc_value(rtype):08X}u, {rid}, "{lang}", kData{n}, {len(data)}u}},')
    if not items:
        lines.append("  {0u, 0, \"\", nullptr, 0u},")
    lines.append("};")
    lines.append(f'const ValloResourceTable kTable = {{{len(items)}u, kItems, "{default_lang}"}};')
    lines.append("}  // namespace")
    lines.append("")
    lines.append('extern "C" __attribute__((visibility("default"))) const ValloResourceTable* ValloModuleResources(void) { return &kTable; }')
    write_if_changed(output, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
