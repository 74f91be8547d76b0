// plug-in-tintbay: the tintbay filter on the active RGB layer. The layer is
// read through an image source, the result goes back through the layer's
// shadow buffer (one undo step, limited by the selection mask), and the
// settings the module recorded are kept for GIMP's Repeat and Re-show.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "gimp/bridge.h"
#include "gimp/layer_pixels.h"
#include "gimp/module_talk.h"
#include "host/host_context.h"

namespace bridge {
namespace {

// Loaded by LoadNamedModule before each run; the title below names the progress bar and prefixes
// every failure text this procedure reports.
constexpr const char* kModuleName = "tintbay";
constexpr const char* kFilterTitle = "Kromiva Tintbay Pro";

// GimpParamDef fields are non-const gchar*, so string literals are passed through this cast;
// nothing may write through the result.
gchar* Text(const char* s) { return const_cast<gchar*>(s); }

// The descriptor the previous run left, kept by GIMP for this session.
std::optional<host::Descriptor> PreviousSettings() {
  // Reads what KeepSettings stored under the procedure name. Zero or negative sizes mean nothing
  // is stored, and anything over 4 << 20 bytes (4 MiB) is treated as absent. A record that fails
  // to parse also gives nullopt, so it behaves like no earlier run.
  const gint size = gimp_get_data_size(kFilterProcedure);
  if (size <= 0 || size > (4 << 20)) return std::nullopt;
  std::string text(size_t(size), '\0');
  if (!gimp_get_data(kFilterProcedure, text.data())) return std::nullopt;
  host::Descriptor descriptor;
  std::string error;
  if (host::DescriptorFromJsonText(text, descriptor, error) != 0) return std::nullopt;
  return descriptor;
}

void KeepSettings(const host::Descriptor& descriptor) {
  // Stored without a terminator, so the size PreviousSettings reads back is exactly the JSON
  // length.
  const std::string text = host::DescriptorToJsonText(descriptor);
  gimp_set_data(kFilterProcedure, text.data(), guint32(text.size()));
}

std::string BaseName(const std::string& path) {
  // "a/b/photo.xcf" gives "photo.xcf"; a name without a slash comes back whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Seconds since this process started and processor seconds it used (from
// /proc), for the benchmark's report of the plug-in's whole part of a run;
// -1 when unknown.
struct ProcessTimes {
  double age = -1, processor = -1;
};
ProcessTimes ProcessTimesNow() {
  std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
  std::string line;
  double up = 0;
  ProcessTimes t;
  // Both files must be readable, or both times stay -1.
  if (!std::getline(stat, line) || !(uptime >> up)) return t;
  // The command name in field 2 is in parentheses and may hold spaces or ')', so the last ')' is
  // searched for; skipping ") " starts the stream at field 3.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return t;
  std::istringstream fields(line.substr(close + 2));
  // Fields of the file from 3 on: 14 and 15 are user and system time, 22
  // the start time, all in clock ticks.
  std::string field[23];
  // Fills field[3] to field[22] and stops early if the line is short; missing fields stay empty
  // and strtod turns them into 0.
  for (int i = 3; i <= 22 && (fields >> field[i]); ++i) {
  }
  const double ticks = double(::sysconf(_SC_CLK_TCK));
  if (ticks <= 0) return t;
  // Uptime minus start time in seconds: uptime 1000 s with a start of 95000 ticks at 100 ticks/s
  // gives 1000 - 950 = 50 s.
  t.age = up - std::strtod(field[22].c_str(), nullptr) / ticks;
  t.processor = (std::strtod(field[14].c_str(), nullptr) + std::strtod(field[15].c_str(), nullptr)) / ticks;
  return t;
}

}  // namespace

void QueryFilter() {
  static const GimpParamDef args[] = {
      {GIMP_PDB_INT32, Text("run-mode"), Text("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
      {GIMP_PDB_IMAGE, Text("image"), Text("Input image")},
      {GIMP_PDB_DRAWABLE, Text("drawable"), Text("Input drawable (RGB or RGBA)")},
      {GIMP_PDB_STRING, Text("action-file"),
       Text("Action file to replay (as plughost --record writes it); empty: the settings of the previous run")},
  };
  // "RGB*" offers the procedure for RGB and RGBA images only, matching the check in
  // RunFilterProcedure.
  gimp_install_procedure(kFilterProcedure, "Colour correction with Kromiva Tintbay Pro",
                         "Runs the Kromiva Tintbay Pro filter on the layer, inside the selection. "
                         "Interactively its editing dialog opens; otherwise the action file is replayed.",
                         "Kromiva", "Kromiva", "2026", "Kromiva Tintbay Pro\u2026", "RGB*", GIMP_PLUGIN,
                         G_N_ELEMENTS(args), 0, args, nullptr);
  gimp_plugin_menu_register(kFilterProcedure, "<Image>/Filters/Colors");
}

void RunFilterProcedure(int nparams, const GimpParam* param, Reply& reply) {
  // The action file is optional, so only the first three parameters are required.
  if (nparams < 3) {
    reply.status(GIMP_PDB_CALLING_ERROR);
    return;
  }
  const GimpRunMode mode = GimpRunMode(param[0].data.d_int32);
  const gint32 image = param[1].data.d_image;
  const gint32 drawable = param[2].data.d_drawable;
  const std::string actionPath = nparams > 3 && param[3].data.d_string ? param[3].data.d_string : "";
  if (!gimp_item_is_drawable(drawable) || !gimp_drawable_is_rgb(drawable)) {
    reply.fail(std::string(kFilterTitle) + " works on RGB and RGBA layers");
    return;
  }
  gint x = 0, y = 0, w = 0, h = 0;
  // An empty intersection leaves the reply as it is and does not run the filter.
  if (!gimp_drawable_mask_intersect(drawable, &x, &y, &w, &h)) return;  // nothing of this layer is selected

  host::FilterOptions options;
  // Rect takes top, left, bottom, right. It is set only when a selection exists; otherwise the
  // module sees no selection and the mask bounds still limit the sink.
  if (!gimp_selection_is_empty(image)) options.selection = Rect{int16_t(y), int16_t(x), int16_t(y + h), int16_t(x + w)};
  const bool interactive = mode == GIMP_RUN_INTERACTIVE;
  std::string error;
  // A named action file wins over the remembered settings. An interactive run with neither gets no
  // replay, so the dialog starts from its own state.
  if (!actionPath.empty()) {
    host::ActionFile action;
    if (host::LoadActionFile(actionPath, action, error) != 0) {
      reply.fail(error);
      return;
    }
    options.replay = action.descriptor;
  } else {
    options.replay = PreviousSettings();
    // Without earlier settings a silent run takes the module's defaults.
    if (!options.replay && !interactive) options.replay = host::Descriptor{};
  }
  options.playInfo = interactive ? plugInDialogDisplay : plugInDialogDontDisplay;
  if (gchar* name = gimp_image_get_name(image)) {
    options.title = BaseName(name);
    g_free(name);
  }
  gimp_progress_init(kFilterTitle);
  int shown = -1;
  // Progress is updated only when the rounded percent changes: 37 of 200 gives 18.5, rounded to
  // 19, then 0.19.
  options.onProgress = [&shown](int32_t done, int32_t total) {
    if (total <= 0) return;
    const int percent = int(std::lround(100.0 * std::clamp(double(done) / total, 0.0, 1.0)));
    if (percent == shown) return;
    shown = percent;
    gimp_progress_update(percent / 100.0);
  };

  // Started before the module loads, so the reported filtering time includes loading.
  const auto started = std::chrono::steady_clock::now();
  host::Module module;
  if (LoadNamedModule(kModuleName, module, error) != 0) {
    reply.fail(error);
    return;
  }
  double xres = 72, yres = 72;
  gimp_image_get_resolution(image, &xres, &yres);
  const LayerFormat format = FilterFormatOf(drawable);
  DrawableSource source(drawable, format, xres);
  ShadowSink sink(drawable, format, host::PixelRect{y, x, y + h, x + w});
  MessageCapture capture;
  // The undo group brackets the whole run, so everything the sink writes becomes one undo step.
  gimp_image_undo_group_start(image);
  host::FilterRun run;
  const int16_t result = host::RunFilterThrough(module, source, sink, options, run);
  gimp_image_undo_group_end(image);
  gimp_progress_end();
  if (std::getenv("VALLO_GIMP_TIMING")) {
    const ProcessTimes times = ProcessTimesNow();
    std::fprintf(stderr, "plug-in-tintbay: %.3f s filtering, %.3f s since the plug-in started, %.3f s processor\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), times.age,
                 times.processor);
  }

  if (result == userCanceledErr) {
    reply.cancelled();
    return;
  }
  if (result != noErr) {
    // The texts are tried in order: the run's message, its error string, captured module messages,
    // then the result code's text.
    std::string text = !run.message.empty()        ? run.message
                       : !run.errorString.empty()  ? run.errorString
                       : !capture.messages().empty() ? capture.messages()
                                                   : "the filter failed: " + host::ResultText(result);
    reply.fail(std::string(kFilterTitle) + ": " + text);
    return;
  }
  // Only a successful run with a recorded descriptor replaces the kept settings, so cancelled and
  // failed runs leave the earlier ones for Repeat.
  if (run.recorded) KeepSettings(*run.recorded);
  if (interactive) gimp_displays_flush();
}

}  // namespace bridge
