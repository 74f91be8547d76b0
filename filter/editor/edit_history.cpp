#include "filter/editor/edit_history.h"

#include <cstring>

#include "filter/editor/tintbay_pars.h"

namespace {

const unsigned char* Bytes(const EditPars& ep, size_t offset) {
  return reinterpret_cast<const unsigned char*>(&ep) + offset;
}

unsigned char* Bytes(EditPars& ep, size_t offset) { return reinterpret_cast<unsigned char*>(&ep) + offset; }

// The ring as the host-kept block holds it: anything else is started anew.
bool Valid(const EditHistory& h) {
  return h.first >= 0 && h.first <= kEditHistorySteps && h.count >= 1 && h.count <= kEditHistorySteps + 1 &&
         h.at >= 0 && h.at < h.count;
}

EditSnapshot& Slot(EditHistory& h, int position) {
  return h.states[(h.first + position) % (kEditHistorySteps + 1)];
}

void Take(const TintbayPars& pars, EditSnapshot* s) {
  std::memcpy(s->stored, Bytes(pars.editPars, 0), sizeof s->stored);
  s->sharpenNoise = pars.editPars.sharpenNoise;
  s->currentTool = pars.currentTool;
  s->balanceMode = pars.balanceMode;
  std::memcpy(s->sliders, pars.sliders, sizeof s->sliders);
}

// The tool is where a step was taken, not part of what it changed.
bool SameEdit(const EditSnapshot& a, const EditSnapshot& b) {
  return std::memcmp(a.stored, b.stored, sizeof a.stored) == 0 && a.sharpenNoise == b.sharpenNoise &&
         a.balanceMode == b.balanceMode && std::memcmp(a.sliders, b.sliders, sizeof a.sliders) == 0;
}

void Put(const EditSnapshot& s, int tool, TintbayPars* pars) {
  EditPars& ep = pars->editPars;
  std::memcpy(Bytes(ep, 0), s.stored, sizeof s.stored);
  ep.sharpenNoise = s.sharpenNoise;
  // The other derived tables are keyed by the fields they come from; the
  // balance tables are rebuilt on their next use.
  ep.balanceTablesValid = 0;
  EditParsUpdateDerived(&ep);
  pars->currentTool = tool;
  pars->balanceMode = s.balanceMode;
  std::memcpy(pars->sliders, s.sliders, sizeof pars->sliders);
}

}  // namespace

void EditHistoryStart(TintbayPars* pars) {
  EditHistory& h = pars->history;
  h.first = 0;
  h.count = 1;
  h.at = 0;
  Take(*pars, &Slot(h, 0));
}

bool EditHistoryCommit(TintbayPars* pars) {
  EditHistory& h = pars->history;
  if (!Valid(h)) {
    EditHistoryStart(pars);
    return false;
  }
  EditSnapshot now;
  Take(*pars, &now);
  if (SameEdit(now, Slot(h, h.at))) return false;
  h.count = h.at + 1;  // what could be redone is gone
  if (h.count == kEditHistorySteps + 1) {
    h.first = (h.first + 1) % (kEditHistorySteps + 1);
    --h.count;
    --h.at;
  }
  Slot(h, h.count) = now;
  ++h.count;
  ++h.at;
  return true;
}

bool EditHistoryCanUndo(const TintbayPars* pars) { return Valid(pars->history) && pars->history.at > 0; }

bool EditHistoryCanRedo(const TintbayPars* pars) {
  return Valid(pars->history) && pars->history.at + 1 < pars->history.count;
}

bool EditHistoryUndo(TintbayPars* pars) {
  // A change not yet ended (nothing should be) is a step of its own first.
  EditHistoryCommit(pars);
  if (!EditHistoryCanUndo(pars)) return false;
  EditHistory& h = pars->history;
  const int tool = Slot(h, h.at).currentTool;
  --h.at;
  Put(Slot(h, h.at), tool, pars);
  return true;
}

bool EditHistoryRedo(TintbayPars* pars) {
  EditHistoryCommit(pars);
  if (!EditHistoryCanRedo(pars)) return false;
  EditHistory& h = pars->history;
  ++h.at;
  Put(Slot(h, h.at), Slot(h, h.at).currentTool, pars);
  return true;
}
