// Entry of the GIMP plug-in program: registers the procedures when GIMP
// queries it and dispatches each call to its procedure.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gimp/bridge.h"
#include "host/module_path.h"

#ifndef VALLO_GIMP_MODULE_DIR_FROM_PROGRAM
#define VALLO_GIMP_MODULE_DIR_FROM_PROGRAM ""
#endif

namespace bridge {

void Reply::status(GimpPDBStatusType s) {
  values[0].type = GIMP_PDB_STATUS;
  values[0].data.d_status = s;
}

void Reply::fail(const std::string& message) {
  status(GIMP_PDB_EXECUTION_ERROR);
  values[1].type = GIMP_PDB_STRING;
  values[1].data.d_string = g_strdup(message.c_str());
  count = 2;
}

void Reply::cancelled() {
  status(GIMP_PDB_CANCEL);
  count = 1;
}

int LoadNamedModule(const char* name, host::Module& module, std::string& error) {
  static bool added = false;
  if (!added && *VALLO_GIMP_MODULE_DIR_FROM_PROGRAM) host::AddProgramRelativeModuleFolder(VALLO_GIMP_MODULE_DIR_FROM_PROGRAM);
  added = true;
  const std::string path = host::ResolveModulePath(name);
  if (path == name) {
    error = std::string("the module ") + name + " was not found (searched next to this program, the build tree, " +
            host::kModulePathVariable + " and the installed module folder)";
    return -1;
  }
  return host::LoadModule(path, {}, module, error);
}

}  // namespace bridge

namespace {

// GEGL as this process needs it: buffers and babl conversions only. Without
// these two settings starting it took longer than filtering a 24-Mpixel
// layer: GEGL loads every operation module (none of which the bridge runs),
// and babl re-checks each conversion path in the user's cache of them.
// Without the cache a conversion path is found when first used, and this
// short-lived process does not rewrite the cache GIMP keeps.
void StartGegl() {
  g_setenv("GEGL_PATH", "", TRUE);
  g_setenv("BABL_INHIBIT_CACHE", "1", TRUE);
  gegl_init(nullptr, nullptr);
}

void Query() {
  bridge::QueryFilter();
  bridge::QuerySxf();
}

void Run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals) {
  static bridge::Reply reply;
  reply = bridge::Reply{};
  reply.status(GIMP_PDB_SUCCESS);
  StartGegl();
  try {
    if (std::strcmp(name, bridge::kFilterProcedure) == 0)
      bridge::RunFilterProcedure(nparams, param, reply);
    else if (std::strcmp(name, bridge::kLoadProcedure) == 0)
      bridge::RunSxfLoad(nparams, param, reply);
    else if (std::strcmp(name, bridge::kThumbProcedure) == 0)
      bridge::RunSxfThumb(nparams, param, reply);
    else if (std::strcmp(name, bridge::kSaveProcedure) == 0)
      bridge::RunSxfSave(nparams, param, reply);
    else
      reply.status(GIMP_PDB_CALLING_ERROR);
  } catch (const std::bad_alloc&) {
    reply = bridge::Reply{};
    reply.fail("not enough memory");
  } catch (const std::exception& e) {
    reply = bridge::Reply{};
    reply.fail(std::string("internal error: ") + e.what());
  }
  *nreturn_vals = reply.count;
  *return_vals = reply.values;
}

// GEGL keeps a layer's tiles on the heap, a few hundred megabytes for a big
// layer, and first touching them in small pages cost more than filtering
// it. The allocator is told to back its heap with large pages, which takes a
// setting read at start: the program starts itself again once with it. Only
// this process is affected; the descriptors GIMP passed stay open.
void UseLargePages(char* argv[]) {
  constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
  const std::string value = tunables && *tunables ? std::string(tunables) + ":" + kTunable : kTunable;
  // By its own path, so that it keeps its name in process lists.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv(self, argv);
  // Not started again: go on as this process is.
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

int main(int argc, char* argv[]) {
  UseLargePages(argv);
  return gimp_main(&PLUG_IN_INFO, argc, argv);
}
