// EditProfile: the editing dialog's OK action 1. Reads a LUT-based RGB
// input profile, checks it is one, asks where the edited copy goes, folds
// the correction into its A2B0 table and writes every other tag unchanged.
// The whole input is read and checked before anything is written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "filter/icc/icc_export.h"
#include "filter/icc/icc_flow.h"
#include "filter/icc/icc_internal.h"
#include "filter/resources/string_ids.h"

namespace {

struct Input {
  IccHeader header;
  IccTagTable table;
  IccTag* tags;     // one per table entry; A2B0 parsed, the others raw or empty
  int* sharedWith;  // per entry: the earlier entry of the same bytes, else -1
  int a2b0;
};

void FreeInput(Input* in) {
  for (uint32_t i = 0; in->tags && i < in->table.count; ++i) IccTagFree(&in->tags[i]);
  GuardedFree(in->tags);
  GuardedFree(in->sharedWith);
  IccTagTableFree(&in->table);
  std::memset(in, 0, sizeof *in);
}

bool LutCorrectable(const IccTag& tag, uint32_t pcs) {
  return tag.kind == kIccTagTyped && (tag.type == IccSig("mft1") || tag.type == IccSig("mft2")) &&
         tag.lut.inputs == 3 && tag.lut.outputs == 3 &&
         !(tag.type == IccSig("mft1") && pcs == IccSig("XYZ "));
}

// The alert of a profile that is not one we can edit.
int Refuse(UiState* state, int messageId, const char* path) {
  char text[2 * kUiPathSize];
  IccFillText(state, messageId, Ui_Path_FileName(path), nullptr, text, sizeof text);
  Ui_Alert_Stop(state, text);
  return kErrFormat;
}

// Entries naming the same bytes share them: the first in table order other
// than A2B0 (which is corrected, so it keeps bytes of its own) is read, the
// others point at it. Ranges that overlap otherwise are damage, as is more
// tag data than the profile holds; so what is held and what is written stay
// within the file's size.
int FindSharing(Input* in) {
  const uint32_t count = in->table.count;
  const IccTagEntry* e = in->table.entries;
  in->sharedWith = IccAllocArray<int>(count);
  if (!in->sharedWith) return kErrMemory;
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [e](uint32_t a, uint32_t b) {
    if (e[a].offset != e[b].offset) return e[a].offset < e[b].offset;
    return e[a].size != e[b].size ? e[a].size < e[b].size : a < b;
  });
  uint64_t end = 0, held = 0;
  int owner = -1;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t i = order[k];
    const bool sameRange = k > 0 && e[order[k - 1]].offset == e[i].offset && e[order[k - 1]].size == e[i].size;
    if (!sameRange) {
      if (k > 0 && e[i].offset < end) return kErrFormat;
      end = uint64_t(e[i].offset) + e[i].size;
      held += e[i].size;
      owner = -1;
    }
    in->sharedWith[i] = int(i) == in->a2b0 ? -1 : owner;
    if (owner < 0 && int(i) != in->a2b0) owner = int(i);
  }
  return held <= in->table.limit ? kOk : kErrFormat;
}

int ReadTags(FileStream* s, Input* in) {
  int status = IccReadTagTable(s, &in->header, &in->table);
  if (status != kOk) return status;
  in->a2b0 = IccTagTableFind(&in->table, IccSig("A2B0"));
  if (in->a2b0 < 0) return kOk;  // the caller refuses it
  if ((status = FindSharing(in)) != kOk) return status;
  in->tags = IccAllocArray<IccTag>(in->table.count);
  if (!in->tags) return kErrMemory;
  // A new name replaces the description; when it held bytes that others
  // share, the first of them reads its own copy to take its place.
  const int desc = IccTagTableFind(&in->table, IccSig("desc"));
  bool descStandIn = false;
  for (uint32_t i = 0; i < in->table.count && status == kOk; ++i) {
    const int shared = in->sharedWith[i];
    const bool standIn = shared >= 0 && shared == desc && !descStandIn;
    descStandIn = descStandIn || standIn;
    if (shared >= 0 && !standIn) {
      in->tags[i].sig = in->table.entries[i].sig;
      in->tags[i].type = in->tags[shared].type;
      continue;
    }
    status = int(i) == in->a2b0 ? IccReadTagParsed(s, &in->table, int(i), &in->tags[i])
                                : IccReadTagRaw(s, &in->table, int(i), &in->tags[i]);
  }
  if (status == kOk && !LutCorrectable(in->tags[in->a2b0], in->header.pcs)) status = kErrFormat;
  return status;
}

// Opens, reads and checks the profile; every failure has been shown.
int ReadInput(UiState* state, const char* path, Input* in) {
  char subject[2 * kUiPathSize];
  FileSpec spec;
  FileStream s;
  int status = FileSpecSetPath(&spec, path);
  if (status == kOk) status = StreamOpen(&s, &spec, "rb");
  if (status != kOk) {
    IccFillText(state, kStrOpeningFile, path, nullptr, subject, sizeof subject);
    return Ui_Report_Error(status, subject, nullptr);
  }
  // Our own checks are stricter than the reader's class rule and each has
  // its own message, so only the structure is checked on reading.
  status = IccReadHeaderFields(&s, &in->header);
  const IccHeader& h = in->header;
  int refusal = 0;
  if (status == kOk) {
    if (h.deviceClass != IccSig("scnr"))
      refusal = kStrNotInputProfile;
    else if (h.colourSpace != IccSig("RGB "))
      refusal = kStrNotRgbInputProfile;
    else if (h.pcs != IccSig("Lab ") && h.pcs != IccSig("XYZ "))
      refusal = kStrPcsNotLabXyz;
    else if ((status = ReadTags(&s, in)) == kOk && in->a2b0 < 0)
      refusal = kStrNotLutProfile;
  }
  StreamClose(&s);
  if (refusal) return Refuse(state, refusal, path);
  if (status != kOk) {
    IccFillText(state, kStrReadingFile, path, nullptr, subject, sizeof subject);
    return Ui_Report_Error(status, subject, nullptr);
  }
  return kOk;
}

// The edited copy: the input's header kept where it may be, its tags in
// their order, A2B0 (already corrected) at its former size, and a new description
// when the copy gets a new name. Tags that shared their data still do.
int BuildEdited(Input* in, const char* description, IccProfile* profile) {
  const uint32_t intent = in->header.intent;
  const IccHeaderParams header{0,
                               0,
                               in->header.pcs == IccSig("Lab ") ? 1 : 0,
                               intent == 0 || intent == 2 ? int(intent) : 1,
                               in->header.manufacturer,
                               in->header.model};
  int status = IccProfileStart(profile, &header);
  IccTag& lutTag = in->tags[in->a2b0];
  lutTag.minSize = in->table.entries[in->a2b0].size;
  // Per entry: where in the copy the bytes it owns are (itself, or the tag
  // that took the replaced description's place).
  std::vector<int> source(in->table.count, -1);
  for (uint32_t i = 0; i < in->table.count && status == kOk; ++i) {
    IccTag& tag = in->tags[i];
    const int owner = in->sharedWith[i];
    const int sharedWith = owner >= 0 ? source[size_t(owner)] : -1;
    if (owner >= 0 && sharedWith < 0) source[size_t(owner)] = int(i);  // the stand-in, read whole
    if (description && tag.sig == IccSig("desc")) {
      status = IccAddTextTag(profile, tag.sig, IccSig("desc"), description);
    } else if (sharedWith >= 0) {
      IccTag shared{};
      shared.sig = tag.sig;
      shared.type = tag.type;
      shared.kind = kIccTagShared;
      shared.shared = sharedWith;
      status = IccAddTag(profile, &shared);
    } else {
      if (tag.kind == kIccTagRaw && owner < 0) source[i] = int(i);
      status = IccAddTag(profile, &tag);
    }
  }
  return status;
}

}  // namespace

int IccEditProfile(UiState* state, const EditPars* editPars, char* written) {
  if (!state || !editPars) return kErrParam;
  Ui_Debug_Log(state->diagnostics, "EditProfile");
  char subject[2 * kUiPathSize], title[kUiPathSize], path[kUiPathSize] = "", out[kUiPathSize];
  if (Ui_Path_SetToColorFolder(path, sizeof path) != kOk) path[0] = 0;
  int status = Ui_File_ChooseToOpen(state, Ui_ResToCString(state, kStrChooseIccInput, title, sizeof title), path);
  if (status == kErrCancel) return status;
  if (status != kOk)
    return Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectChoosingFile, subject, sizeof subject), nullptr);

  Input in{};
  status = ReadInput(state, path, &in);
  std::unique_ptr<EditPars, GuardedDeleter> pars;
  if (status == kOk) {
    pars.reset(IccEditParsCopy(editPars));
    status = pars ? EditParsUpdateDerived(pars.get()) : kErrMemory;
    if (status == kOk) status = EditParsValidate(pars.get());
    if (status != kOk) {
      Ui_Report_Error(
          status, status == kErrMemory ? nullptr : Ui_ResToCString(state, kStrSubjectEditingColour, subject, sizeof subject),
          nullptr);
    } else {
      // Tables that cannot be inverted are the input's fault: said against
      // it, before a save location is asked for.
      status = IccCorrectLut(pars.get(), in.header.pcs, &in.tags[in.a2b0].lut);
      if (status != kOk) {
        IccFillText(state, kStrReadingFile, path, nullptr, subject, sizeof subject);
        Ui_Report_Error(status, status == kErrMemory ? nullptr : subject, nullptr);
      }
    }
  }
  if (status == kOk) {
    std::strcpy(out, path);
    status =
        Ui_File_ChooseToSave(state, Ui_ResToCString(state, kStrSaveIccTitle, title, sizeof title), kUiSaveIccProfile, out);
    if (status != kOk && status != kErrCancel)
      Ui_Report_Error(status, Ui_ResToCString(state, kStrSubjectSaveLocation, subject, sizeof subject), nullptr);
  }
  if (status == kOk) {
    Ui_Cursor_Set(state, 1);
    char description[kUiPathSize];
    std::strcpy(description, Ui_Path_FileName(out));
    Ui_Path_StripExtension(description);
    const bool renamed = std::strcmp(out, path) != 0;
    IccProfile profile;
    status = BuildEdited(&in, renamed ? description : nullptr, &profile);
    if (status == kOk) {
      status = IccSaveProfile(state, &profile, out);
    } else {
      IccFillText(state, kStrCreatingProfile, out, nullptr, subject, sizeof subject);
      Ui_Report_Error(status, subject, nullptr);
    }
    IccProfileFree(&profile);
    Ui_Cursor_Set(state, 0);
  }
  FreeInput(&in);
  if (status == kOk && written) std::snprintf(written, kUiPathSize, "%s", out);
  return status;
}
