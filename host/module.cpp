// Module loading: opens a plug-in shared library, reads its compiled
// resources through the exported ValloModuleResources() accessor (without
// calling the entry point), parses the PiPL and terminology, and finds the
// entry point the PiPL names. Also the text forms `plughost info` prints.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/host.h"
#include "platform/sys/regular_file.h"
#include "platform/sys/sys.h"

namespace host {
namespace {

// The resource id under which the PiPL is looked up. The "no PiPL" error message repeats this
// number.
constexpr int32_t kPiplId = 16000;

// A linear search that returns the first entry matching both type and id. Entries with null data
// are skipped, and a null table or a null item array yields nullptr.
const ValloResource* FindResource(const ValloResourceTable* table, uint32_t type, int32_t id) {
  if (!table || !table->items) return nullptr;
  for (uint32_t i = 0; i < table->count; ++i) {
    const ValloResource& r = table->items[i];
    if (r.type == type && r.id == id && r.data) return &r;
  }
  return nullptr;
}

// The destination is truncated first. Success is judged only by the output stream's state. An
// empty source inserts nothing, which sets the failbit, so copying an empty file reports false.
bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  return bool(out);
}

// Always eight upper-case hex digits after "0x". For example, v = 65538 gives "0x00010002".
std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
  return buf;
}

// Codes with an unprintable byte arrive from FourCCText already in hex form, and are quoted in the
// same way.
std::string Quoted(OSType code) { return "'" + FourCCText(code) + "'"; }

// n is the 1-based position of the case in the PiPL's fici list. Positions 1 to 7 have names, and
// any further entries print as "other case".
const char* FilterCaseName(int n) {
  static const char* const kNames[] = {"flat image, no selection",
                                       "flat image, with selection",
                                       "floating selection",
                                       "editable transparency, no selection",
                                       "editable transparency, with selection",
                                       "protected transparency, no selection",
                                       "protected transparency, with selection"};
  return n >= 1 && n <= 7 ? kNames[n - 1] : "other case";
}

}  // namespace

// Delegates to move assignment, which unloads *this before taking over other's handle and
// temporary copy.
Module::Module(Module&& other) noexcept { *this = std::move(other); }

// The library handle, entry pointer and temporary copy path move over. They are then cleared in
// other, so other's destructor neither calls dlclose nor unlinks the file now owned here.
// Self-assignment changes nothing.
Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    unload();
    path = std::move(other.path);
    library = other.library;
    copyPath = std::move(other.copyPath);
    pipl = std::move(other.pipl);
    terminology = std::move(other.terminology);
    entry = other.entry;
    other.library = nullptr;
    other.entry = nullptr;
    other.copyPath.clear();
  }
  return *this;
}

Module::~Module() { unload(); }

// The entry pointer is cleared along with the handle because it points into the library. A second
// call finds nothing to close or delete.
void Module::unload() {
  if (library) dlclose(library);
  library = nullptr;
  entry = nullptr;
  if (!copyPath.empty()) ::unlink(copyPath.c_str());
  copyPath.clear();
}

int LoadModule(const std::string& path, const LoadOptions& options, Module& out,
               std::string& error) {
  // The previous module is released and out is reset before anything can fail. Every failure below
  // calls unload again, so out never keeps a handle or a temporary file after an error.
  out.unload();
  out = Module{};
  out.path = path;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted. Directories, devices and
  // other non-regular files are refused before dlopen sees them.
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open module " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot open module " + SysFileRefusal(path.c_str(), SysFileKindOf(path.c_str()), 0);
    return -1;
  }
  // dlopen searches the library path for a name without '/'. Prefixing "./" makes it load the file
  // in the current directory instead, so "tint.so" becomes "./tint.so".
  std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
  // The copy is a distinct file, so dlopen loads a separate instance rather than any instance
  // already loaded from the original path. copyPath is recorded so that unload deletes the copy.
  if (options.freshCopy) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string temp = tmpdir && *tmpdir ? tmpdir : "/tmp";
    char name[4096];
    std::snprintf(name, sizeof name, "%s/plughost-module-XXXXXX", temp.c_str());
    int fd = ::mkstemp(name);
    // mkstemp creates the unique file. Its descriptor is closed before CopyFile reopens it by
    // name; the comma expression runs close only when fd is valid. A file that was created is
    // removed again if the copy fails.
    if (fd < 0 || (::close(fd), !CopyFile(path, name))) {
      if (fd >= 0) ::unlink(name);
      error = "cannot copy module " + path + " to a temporary file";
      return -1;
    }
    out.copyPath = name;
    loadPath = name;
  }
  // Clears any stale error message, so the text read after a failed dlopen belongs to that call.
  dlerror();
  // RTLD_NOW resolves every symbol at load time, so a missing symbol fails here rather than in the
  // middle of a run. RTLD_LOCAL keeps this module's symbols from satisfying later-loaded
  // libraries.
  out.library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!out.library) {
    const char* why = dlerror();
    error = path + " is not a loadable module" + (why ? std::string(" (") + why + ")" : "");
    out.unload();
    return -1;
  }
  // Only the resource accessor is called, never the entry point. A missing accessor and a null
  // table are reported identically.
  auto accessor = reinterpret_cast<ValloModuleResourcesFn>(dlsym(out.library, "ValloModuleResources"));
  const ValloResourceTable* table = accessor ? accessor() : nullptr;
  if (!table) {
    error = path + " is not a plug-in module: it has no resource table (ValloModuleResources)";
    out.unload();
    return -1;
  }
  // Both capitalisations of the type are accepted, tried in this order, always with id 16000.
  const ValloResource* pipl = FindResource(table, SysFourCC("PiPL"), kPiplId);
  if (!pipl) pipl = FindResource(table, SysFourCC("PIPL"), kPiplId);
  if (!pipl) {
    error = path + " has no PiPL resource (id 16000)";
    out.unload();
    return -1;
  }
  std::string why;
  if (ParsePipl(pipl->data, pipl->size, out.pipl, why) != 0) {
    error = path + ": damaged PiPL: " + why;
    out.unload();
    return -1;
  }
  // Terminology is optional. A missing or unparsable AETE leaves terminology empty without failing
  // the load, and DescribeModule then prints it as missing or damaged.
  if (out.pipl.hasHstm) {
    const ValloResource* aete = FindResource(table, SysFourCC("AETE"), out.pipl.terminologyId);
    if (!aete) aete = FindResource(table, SysFourCC("aete"), out.pipl.terminologyId);
    Terminology t;
    if (aete && ParseTerminology(aete->data, aete->size, t, why) == 0) out.terminology = std::move(t);
  }
  // The entry point is checked only after the resources, so a module whose PiPL is damaged is
  // reported as damaged rather than as lacking an entry point.
  if (out.pipl.entryPoint.empty()) {
    error = path + ": the PiPL names no entry point";
    out.unload();
    return -1;
  }
  out.entry = reinterpret_cast<PIEntryProc>(dlsym(out.library, out.pipl.entryPoint.c_str()));
  if (!out.entry) {
    error = path + " does not export its entry point " + out.pipl.entryPoint;
    out.unload();
    return -1;
  }
  return 0;
}

// Labels are padded to a fixed column. Optional values (category, version, mode flags, the format
// fields) print only when the PiPL supplied them.
std::string DescribeModule(const Module& module) {
  const PiplInfo& p = module.pipl;
  std::ostringstream o;
  o << "module:       " << module.path << "\n";
  o << "kind:         " << FourCCText(p.kind)
    << (p.isFilter() ? " (filter)" : p.isFormat() ? " (file format)" : "") << "\n";
  o << "name:         " << p.name << "\n";
  if (!p.category.empty()) o << "category:     " << p.category << "\n";
  if (p.version) o << "version:      " << Hex8(*p.version) << "\n";
  o << "entry point:  " << p.entryPoint << "\n";
  // Indexed by mode number 0 to 15. supportedModes only returns numbers in that range, so the
  // lookup stays within the table.
  static const char* const kLongNames[] = {"bitmap", "grayscale", "indexed colour", "RGB colour",
                                           "CMYK colour", "HSL colour", "HSB colour", "multichannel",
                                           "duotone", "Lab colour", "16-bit grayscale", "48-bit RGB",
                                           "48-bit Lab", "64-bit CMYK", "deep multichannel", "16-bit duotone"};
  std::string modes, longNames;
  // For example, modes {1, 3} print as "Grayscale, RGB (grayscale, RGB colour)".
  for (int m : p.supportedModes()) {
    modes += std::string(modes.empty() ? "" : ", ") + ImageModeName(m);
    longNames += std::string(longNames.empty() ? "" : ", ") + kLongNames[m];
  }
  o << "modes:        " << (modes.empty() ? "(none)" : modes + " (" + longNames + ")") << "\n";
  if (p.modeMask) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", unsigned(*p.modeMask));
    o << "mode flags:   " << buf << "\n";
  }
  if (!p.enableExpression.empty()) o << "enabled when: " << p.enableExpression << "\n";
  if (!p.filterCases.empty()) {
    o << "filter cases:\n";
    for (size_t i = 0; i < p.filterCases.size(); ++i) {
      const FilterCaseInfo& fc = p.filterCases[i];
      char buf[160];
      std::snprintf(buf, sizeof buf, "  %zu %-40s input %u, output %u, flags 0x%02X 0x%02X\n",
                    i + 1, FilterCaseName(int(i + 1)), fc.inputHandling, fc.outputHandling,
                    fc.flags1, fc.flags2);
      o << buf;
    }
  }
  // The format section is printed for format modules and also for any module that declares a file
  // type.
  if (p.isFormat() || p.fileType) {
    if (p.fileType || p.fileCreator)
      o << "file type:    " << Quoted(p.fileType) << ", creator " << Quoted(p.fileCreator) << "\n";
    else
      o << "file type:    (none)\n";
    std::string exts;
    for (const auto& e : p.extensions) exts += std::string(exts.empty() ? "" : ", ") + e;
    o << "extension:    " << (exts.empty() ? "(none)" : exts) << "\n";
    if (p.maxSize) o << "max size:     " << p.maxSize->h << " x " << p.maxSize->v << "\n";
    if (!p.maxChannels.empty()) {
      o << "max channels:";
      for (size_t m = 0; m < p.maxChannels.size(); ++m)
        o << " " << ImageModeName(int(m)) << " " << p.maxChannels[m] << (m + 1 < p.maxChannels.size() ? "," : "");
      o << "\n";
    }
    if (p.formatFlags) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%02X", unsigned(*p.formatFlags));
      o << "format flags: " << buf << "\n";
    }
    if (p.priority) o << "priority:     " << *p.priority << "\n";
  }
  if (p.hasHstm) {
    o << "scripting:    version " << p.hstmVersion << ", class " << Quoted(p.hstmClass)
      << ", event " << Quoted(p.hstmEvent) << ", terminology " << p.terminologyId << ", \""
      << p.hstmUnique << "\"\n";
  }
  if (module.terminology) {
    for (const TerminologySuite& s : module.terminology->suites) {
      o << "suite:        \"" << s.name << "\" " << Quoted(s.id) << " \"" << s.description << "\"\n";
      for (const TerminologyEvent& e : s.events) {
        o << "  event:      \"" << e.name << "\" class " << Quoted(e.eventClass) << " id "
          << Quoted(e.eventId) << " \"" << e.description << "\"\n";
        for (const TerminologyParameter& par : e.parameters)
          o << "    parameter: \"" << par.name << "\" key " << Quoted(par.key) << " type "
            << Quoted(par.type) << "\n";
      }
      for (const TerminologyClass& c : s.classes) {
        o << "  class:      \"" << c.name << "\" " << Quoted(c.id) << "\n";
        for (const TerminologyProperty& pr : c.properties)
          o << "    property: \"" << pr.name << "\" key " << Quoted(pr.key) << " type "
            << Quoted(pr.type) << "\n";
      }
      for (const TerminologyEnumeration& en : s.enumerations) {
        o << "  enumeration " << Quoted(en.id) << ":";
        for (const TerminologyEnumerator& v : en.values) o << " " << Quoted(v.id) << " \"" << v.name << "\"";
        o << "\n";
      }
    }
  } else if (p.hasHstm) {
    o << "terminology:  (missing or damaged)\n";
  }
  return o.str();
}

// Listed codes print as "name (code): text". Unlisted positive codes are attributed to the
// module's own report, and any other unlisted code prints as the bare number.
std::string ResultText(int16_t result) {
  struct Entry {
    int16_t code;
    const char* name;
    const char* text;
  };
  static const Entry kTable[] = {
      {noErr, "noErr", "success"},
      {readErr, "readErr", "file read error"},
      {writErr, "writErr", "file write error"},
      {ioErr, "ioErr", "input/output error"},
      {eofErr, "eofErr", "unexpected end of file"},
      {paramErr, "paramErr", "bad parameter"},
      {memFullErr, "memFullErr", "not enough memory"},
      {nilHandleErr, "nilHandleErr", "missing handle"},
      {userCanceledErr, "userCanceledErr", "cancelled"},
      {errMissingParameter, "errMissingParameter", "a scripting parameter is missing"},
      {filterBadParameters, "filterBadParameters", "the filter failed (bad parameters)"},
      {filterBadMode, "filterBadMode", "the filter does not support this image mode"},
      {formatBadParameters, "formatBadParameters", "the format module failed (bad parameters)"},
      {formatCannotRead, "formatCannotRead", "the format module cannot read this file"},
      {errPlugInHostInsufficient, "errPlugInHostInsufficient",
       "the module needs a service this host does not offer"},
      {errPlugInPropertyUndefined, "errPlugInPropertyUndefined", "unknown property"},
      {errReportString, "errReportString", "the module reported an error"},
      {errUnsupportedColorConversion, "errUnsupportedColorConversion",
       "unsupported colour conversion"},
  };
  for (const Entry& e : kTable)
    if (e.code == result) return std::string(e.name) + " (" + std::to_string(result) + "): " + e.text;
  if (result > 0) return "result " + std::to_string(result) + ": the module reported the failure itself";
  return "result " + std::to_string(result);
}

}  // namespace host
