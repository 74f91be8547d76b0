// The GIMP 2.10 plug-in that brings the tintbay filter and the SXF format
// module into GIMP: shared declarations of its procedures. Every module is
// loaded and driven through the host library, as plughost does; this
// program only moves pixels between GIMP's drawables and host images and
// turns results into GIMP's return values and messages.
#pragma once

#include <libgimp/gimp.h>

#include <string>

#include "host/host.h"

namespace bridge {

inline constexpr const char* kFilterProcedure = "plug-in-tintbay";
inline constexpr const char* kLoadProcedure = "file-sxf-load";
inline constexpr const char* kThumbProcedure = "file-sxf-load-thumb";
inline constexpr const char* kSaveProcedure = "file-sxf-save";

// The return values of one procedure call; GIMP reads them after run().
struct Reply {
  GimpParam values[4];
  int count = 1;
  void status(GimpPDBStatusType s);
  // Execution error with `message` as the error text GIMP shows.
  void fail(const std::string& message);
  void cancelled();
};

// Loads the module called `name` ("tintbay", "sorrpsf") from the module
// search path (next to this program, the build tree, VALLO_PLUGIN_PATH,
// the installed module folder). 0, or -1 with `error`.
int LoadNamedModule(const char* name, host::Module& module, std::string& error);

void QueryFilter();
void RunFilterProcedure(int nparams, const GimpParam* param, Reply& reply);

void QuerySxf();
void RunSxfLoad(int nparams, const GimpParam* param, Reply& reply);
void RunSxfThumb(int nparams, const GimpParam* param, Reply& reply);
void RunSxfSave(int nparams, const GimpParam* param, Reply& reply);

}  // namespace bridge
