// file-sxf-load, file-sxf-load-thumb and file-sxf-save: SXF files in GIMP's
// open and export dialogs through the sorrpsf format module. Opening and
// saving run exactly as in plughost open and save; this file turns GIMP's
// arguments into the host's options and the module's messages into GIMP's.
#include <optional>

#include "format/codec/sxf.h"
#include "gimp/bridge.h"
#include "gimp/layer_pixels.h"
#include "gimp/module_talk.h"
#include "host/format_host.h"
#include "host/host_context.h"

// After gimp.h (bridge.h), which it builds on.
#include <libgimp/gimpui.h>

namespace bridge {
namespace {

constexpr const char* kModuleName = "sorrpsf";
// This is GIMP's magic-load form: offset 0, a string comparison, then the bytes to match.
constexpr const char* kMagic = "0,string,SX\\002\\000";

// GimpParamDef takes gchar* fields, so literals are cast for it.
gchar* Text(const char* s) { return const_cast<gchar*>(s); }

// A null string parameter reads as empty, which callers treat as "not given".
std::string String(const GimpParam& p) { return p.data.d_string ? p.data.d_string : ""; }

// The module's words when it showed any, else the host's.
std::string Failure(const std::string& what, const std::string& hostError, const MessageCapture& capture) {
  // The module's own words are preferred, prefixed with what failed. When it showed no message
  // box, the host's error stands alone.
  const std::string said = capture.messages();
  return said.empty() ? hostError : what + ": " + said;
}

int LoadSxf(GimpRunMode mode, const std::string& filename, const std::string& key, gint32& imageOut,
            std::string& error) {
  // An empty key means none. An over-long key is refused before any module work or environment
  // change.
  if (!key.empty() && (key.size() > size_t(kSxfMaxKeyText))) {
    error = "the key takes 1 to " + std::to_string(kSxfMaxKeyText) + " characters";
    return -1;
  }
  // Unattended runs never wait on the key prompt: the key given, or the
  // free quality; interactively the prompt is the module's own.
  if ((!key.empty() || mode != GIMP_RUN_INTERACTIVE) && AnswerKeyPrompt(key, error) != 0) return -1;
  // The key prompt's answer is already in the environment when the module loads and opens the
  // file.
  host::Module module;
  if (LoadNamedModule(kModuleName, module, error) != 0) return -1;
  host::Image image;
  host::FormatRun run;
  // Created just before opening, so only message boxes from this open are collected. Its
  // destructor unsets the log variable on every return path.
  MessageCapture capture;
  if (host::OpenWithFormat(module, filename, host::FormatOptions{}, image, error, &run) != 0) {
    // A cancelled open leaves `error` empty, which RunSxfLoad reports as a cancellation rather
    // than a failure.
    error = run.result == userCanceledErr ? std::string() : Failure("cannot open " + filename, error, capture);
    return -1;
  }
  // The loaded image is named after the file. A failed conversion returns -1 with NewGimpImage's
  // error.
  imageOut = NewGimpImage(image, filename, error);
  return imageOut < 0 ? -1 : 0;
}

}  // namespace

void QuerySxf() {
  static const GimpParamDef loadArgs[] = {
      {GIMP_PDB_INT32, Text("run-mode"), Text("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
      {GIMP_PDB_STRING, Text("filename"), Text("The name of the file to load")},
      {GIMP_PDB_STRING, Text("raw-filename"), Text("The name entered")},
      {GIMP_PDB_STRING, Text("key"), Text("Key of a protected file (empty: none)")},
  };
  static const GimpParamDef loadReturns[] = {{GIMP_PDB_IMAGE, Text("image"), Text("Output image")}};
  gimp_install_procedure(kLoadProcedure, "Loads SXF wavelet images", "Opens SXF files through the sorrpsf module.",
                         "Kromiva", "Kromiva", "2026", "SXF image", nullptr, GIMP_PLUGIN, G_N_ELEMENTS(loadArgs),
                         G_N_ELEMENTS(loadReturns), loadArgs, loadReturns);
  gimp_register_file_handler_mime(kLoadProcedure, "image/x-sxf");
  // Files are recognised by the "sxf" extension, with no prefix, or by the magic bytes.
  gimp_register_magic_load_handler(kLoadProcedure, "sxf", "", kMagic);

  static const GimpParamDef thumbArgs[] = {
      {GIMP_PDB_STRING, Text("filename"), Text("The name of the file to load")},
      {GIMP_PDB_INT32, Text("thumb-size"), Text("Preferred thumbnail size")},
  };
  static const GimpParamDef thumbReturns[] = {
      {GIMP_PDB_IMAGE, Text("image"), Text("Thumbnail image")},
      {GIMP_PDB_INT32, Text("image-width"), Text("Width of the full-sized image")},
      {GIMP_PDB_INT32, Text("image-height"), Text("Height of the full-sized image")},
  };
  // The thumbnail procedure is tied to the loader, so GIMP can use it for previews in its open
  // dialog.
  gimp_install_procedure(kThumbProcedure, "Loads a thumbnail of an SXF image", "The whole image, for GIMP to scale.",
                         "Kromiva", "Kromiva", "2026", nullptr, nullptr, GIMP_PLUGIN, G_N_ELEMENTS(thumbArgs),
                         G_N_ELEMENTS(thumbReturns), thumbArgs, thumbReturns);
  gimp_register_thumbnail_loader(kLoadProcedure, kThumbProcedure);

  static const GimpParamDef saveArgs[] = {
      {GIMP_PDB_INT32, Text("run-mode"), Text("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }")},
      {GIMP_PDB_IMAGE, Text("image"), Text("Input image")},
      {GIMP_PDB_DRAWABLE, Text("drawable"), Text("Drawable to export")},
      {GIMP_PDB_STRING, Text("filename"), Text("The name of the file to export the image in")},
      {GIMP_PDB_STRING, Text("raw-filename"), Text("The name entered")},
      {GIMP_PDB_INT32, Text("lossless"), Text("Lossless (TRUE) or not (FALSE)")},
      {GIMP_PDB_INT32, Text("quality"), Text("Quality 1..100 (0: not given)")},
      {GIMP_PDB_INT32, Text("size"), Text("Target file size in kilobytes (0: not given)")},
      {GIMP_PDB_INT32, Text("ratio"), Text("Compression ratio 1..1000 (0: not given)")},
      {GIMP_PDB_STRING, Text("key"), Text("Key protecting the full quality (empty: none)")},
  };
  // "RGB*, GRAY*" limits export to grey and RGB drawables, with or without alpha. The procedure
  // returns no values.
  gimp_install_procedure(kSaveProcedure, "Exports SXF wavelet images",
                         "Saves through the sorrpsf module. Choose at most one of lossless, quality, size and ratio; "
                         "none gives the module's defaults.",
                         "Kromiva", "Kromiva", "2026", "SXF image", "RGB*, GRAY*", GIMP_PLUGIN,
                         G_N_ELEMENTS(saveArgs), 0, saveArgs, nullptr);
  gimp_register_file_handler_mime(kSaveProcedure, "image/x-sxf");
  gimp_register_save_handler(kSaveProcedure, "sxf", "");
}

void RunSxfLoad(int nparams, const GimpParam* param, Reply& reply) {
  if (nparams < 2) {
    reply.status(GIMP_PDB_CALLING_ERROR);
    return;
  }
  const GimpRunMode mode = GimpRunMode(param[0].data.d_int32);
  std::string error;
  gint32 image = -1;
  // The key is read only when GIMP passes the fourth parameter.
  if (LoadSxf(mode, String(param[1]), nparams > 3 ? String(param[3]) : "", image, error) != 0) {
    // An empty error means the user cancelled.
    if (error.empty()) return reply.cancelled();
    return reply.fail(error);
  }
  // values[0] already holds the success status set in Run.
  reply.values[1].type = GIMP_PDB_IMAGE;
  reply.values[1].data.d_image = image;
  reply.count = 2;
}

void RunSxfThumb(int nparams, const GimpParam* param, Reply& reply) {
  if (nparams < 1) {
    reply.status(GIMP_PDB_CALLING_ERROR);
    return;
  }
  std::string error;
  gint32 image = -1;
  // Always unattended, so a protected file gives its free quality. thumb-size is not read; GIMP
  // scales the whole image.
  if (LoadSxf(GIMP_RUN_NONINTERACTIVE, String(param[0]), "", image, error) != 0)
    return reply.fail(error.empty() ? "cancelled" : error);
  reply.values[1].type = GIMP_PDB_IMAGE;
  reply.values[1].data.d_image = image;
  reply.values[2].type = GIMP_PDB_INT32;
  // The full size is taken from the loaded image itself.
  reply.values[2].data.d_int32 = gimp_image_width(image);
  reply.values[3].type = GIMP_PDB_INT32;
  reply.values[3].data.d_int32 = gimp_image_height(image);
  reply.count = 4;
}

void RunSxfSave(int nparams, const GimpParam* param, Reply& reply) {
  if (nparams < 5) {
    reply.status(GIMP_PDB_CALLING_ERROR);
    return;
  }
  const GimpRunMode mode = GimpRunMode(param[0].data.d_int32);
  gint32 image = param[1].data.d_image;
  gint32 drawable = param[2].data.d_drawable;
  const std::string filename = String(param[3]);

  host::SaveSettings settings;
  int rateOptions = 0;
  // The rate options and key are read only when all ten parameters are present. With fewer, the
  // module's defaults apply.
  if (nparams >= 10) {
    // Zero means "not given", so only non-zero values count as rate options, and more than one is
    // refused below.
    if (param[5].data.d_int32) settings.lossless = true, ++rateOptions;
    if (param[6].data.d_int32) settings.quality = param[6].data.d_int32, ++rateOptions;
    if (param[7].data.d_int32) settings.sizeKb = param[7].data.d_int32, ++rateOptions;
    if (param[8].data.d_int32) settings.ratio = param[8].data.d_int32, ++rateOptions;
    if (!String(param[9]).empty()) settings.key = String(param[9]);
  }
  if (rateOptions > 1) return reply.fail("choose one of lossless, quality, size and ratio");
  if ((settings.quality && (*settings.quality < 1 || *settings.quality > 100)) ||
      (settings.ratio && (*settings.ratio < 1 || *settings.ratio > 1000)) ||
      (settings.sizeKb && (*settings.sizeKb < 1 || *settings.sizeKb > INT32_MAX / 1024)) ||
      (settings.key && settings.key->size() > size_t(kSxfMaxKeyText)))
    return reply.fail("quality takes 1..100, ratio 1..1000, size a positive number of kilobytes, the key 1 to " +
                      std::to_string(kSxfMaxKeyText) + " characters");

  const bool interactive = mode == GIMP_RUN_INTERACTIVE;
  gint32 exported = -1;
  if (interactive) {
    gimp_ui_init("vallo-gimp", FALSE);
    // SXF holds no transparency: GIMP offers to flatten, as for any such format.
    const GimpExportReturn r = gimp_export_image(
        &image, &drawable, "SXF", GimpExportCapabilities(GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY));
    if (r == GIMP_EXPORT_CANCEL) return reply.cancelled();
    // EXPORT means GIMP made a temporary copy. It is deleted right after its pixels are read,
    // whether or not the read succeeded.
    if (r == GIMP_EXPORT_EXPORT) exported = image;
  }
  std::string error;
  host::Image pixels;
  host::Module module;
  int failed = ImageFromDrawable(drawable, pixels, error);
  if (exported >= 0) gimp_image_delete(exported);
  // The module is loaded only after the pixels were read.
  if (failed == 0) failed = LoadNamedModule(kModuleName, module, error);
  if (failed != 0) return reply.fail(error);
  // TakeAlphaForSave is called with the file name, then GIMP's console reports that alpha was left
  // out.
  if (!pixels.extraNames.empty()) {
    // A script asked for a layer with alpha: the colour is saved, and GIMP's
    // console says what was left out.
    host::TakeAlphaForSave(pixels, true, filename, error);
    g_message("%s: SXF holds no transparency; the layer's colour channels were saved without its alpha channel",
              filename.c_str());
  }

  host::FormatOptions options;
  if (interactive) {
    // The module's options dialog, starting from the previous export's choices.
    const gint size = gimp_get_data_size(kSaveProcedure);
    // A stored descriptor is used only when its size is between 1 byte and 4 MiB. When it fails to
    // parse, the dialog starts from the module's own defaults.
    if (size > 0 && size < (4 << 20)) {
      std::string text(size_t(size), '\0');
      host::Descriptor previous;
      std::string why;
      if (gimp_get_data(kSaveProcedure, text.data()) && host::DescriptorFromJsonText(text, previous, why) == 0)
        options.replay = previous;
    }
    // Interactive saves show the module's dialog. Unattended saves replay a descriptor built from
    // the settings and stay silent.
    options.playInfo = plugInDialogDisplay;
  } else {
    host::Descriptor descriptor;
    if (host::DescriptorFromSettings(module, settings, descriptor, error) != 0) return reply.fail(error);
    options.replay = descriptor;
    options.playInfo = plugInDialogSilent;
  }
  host::FormatRun run;
  // Created just before saving, so only this save's message boxes can replace the host's error.
  MessageCapture capture;
  if (host::SaveWithFormat(module, pixels, filename, options, error, &run) != 0) {
    if (run.result == userCanceledErr) return reply.cancelled();
    return reply.fail(Failure("cannot save " + filename, error, capture));
  }
  // The choices made in the dialog are stored as JSON, and the next interactive export starts from
  // them.
  if (interactive && run.recorded) {
    const std::string text = host::DescriptorToJsonText(*run.recorded);
    gimp_set_data(kSaveProcedure, text.data(), guint32(text.size()));
  }
}

}  // namespace bridge
