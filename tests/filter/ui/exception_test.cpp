// Exceptions that leave client procs called from the toolkit's event loop:
// each ends its dialog with a status (out of memory for std::bad_alloc, the
// system error for anything else), the state is left as if the dialog had
// closed, and the next dialog runs normally.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "tests/filter/ui/ui_test_support.h"

namespace {

enum class Door { Init, ItemHit, Draw, Idle, Track };
enum class Thrown { BadAlloc, RuntimeError, Integer };

struct Case {
  const char* name;
  Door door;
  Thrown thrown;
  const char* steps;  // the script of dialog 7000
  int status;
};

const Case* g_case = nullptr;
int g_calls = 0;  // calls of the throwing proc: it must not be called again

[[noreturn]] void Throw() {
  ++g_calls;
  switch (g_case->thrown) {
    case Thrown::BadAlloc: throw std::bad_alloc();
    case Thrown::RuntimeError: throw std::runtime_error("client failure");
    case Thrown::Integer: throw 7;
  }
  throw 0;
}

uint8_t HitProc(UiWindow, int item) {
  if (g_case->door == Door::ItemHit && item == 5) Throw();
  return 0;
}

void DrawProc(UiWindow, int) {
  if (g_case->door == Door::Draw) Throw();
}

bool IdleProc(UiWindow) {
  if (g_case->door == Door::Idle) Throw();
  return false;
}

uint8_t TrackProc(UiWindow, int, int phase) {
  if (g_case->door == Door::Track && phase == 1) Throw();
  return 1;
}

int InitProc(UiWindow dialog) {
  if (g_case->door == Door::Init) Throw();
  Ui_Dlg_SetItemHitProc(dialog, HitProc);
  Ui_Dlg_SetDrawProc(dialog, 3, DrawProc);
  Ui_Dlg_SetTrackProc(dialog, TrackProc);
  if (g_case->door == Door::Idle) Ui_Dlg_SetIdleProc(dialog, IdleProc);
  return kOk;
}

int CountOpen(const UiState* s) {
  int n = 0;
  for (UiWindow w : s->openDialogs) n += w != nullptr;
  return n;
}

// Every door a proc is called through, with each kind of exception; the
// scripts end the dialog with OK, so a proc that was never called shows as
// a run that succeeded.
const Case kCases[] = {
    {"init, out of memory", Door::Init, Thrown::BadAlloc, R"([{"end": 1}])", kErrMemory},
    {"init, runtime error", Door::Init, Thrown::RuntimeError, R"([{"end": 1}])", kErrSystem},
    {"item hit, out of memory", Door::ItemHit, Thrown::BadAlloc, R"([{"click": 5}, {"end": 1}])", kErrMemory},
    {"item hit, integer", Door::ItemHit, Thrown::Integer, R"([{"click": 5}, {"end": 1}])", kErrSystem},
    {"draw, out of memory", Door::Draw, Thrown::BadAlloc, R"([{"wait": 100}, {"end": 1}])", kErrMemory},
    {"draw, runtime error", Door::Draw, Thrown::RuntimeError, R"([{"wait": 100}, {"end": 1}])", kErrSystem},
    {"idle timer, out of memory", Door::Idle, Thrown::BadAlloc, R"([{"wait": 300}, {"end": 1}])",
     kErrMemory},
    {"idle timer, runtime error", Door::Idle, Thrown::RuntimeError, R"([{"wait": 300}, {"end": 1}])",
     kErrSystem},
    {"mouse drag, runtime error", Door::Track, Thrown::RuntimeError,
     R"([{"drag": 3, "path": [[2, 3], [10, 4], [20, 5]]}, {"end": 1}])", kErrSystem},
};

TEST_F(UiDialogTest, ExceptionFromAProcEndsTheRunWithItsStatus) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    g_case = &c;
    g_calls = 0;
    Script(std::string(R"({"dialogs": {"7000": )") + c.steps + "}}");
    int item = -1;
    EXPECT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, InitProc, nullptr, &item), c.status);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(item, 0);
    // Closed as far as the state can tell: no current parent, nothing open.
    EXPECT_EQ(state->parent, nullptr);
    EXPECT_EQ(CountOpen(state), 0);
    // The toolkit is left able to run the next dialog.
    Script(R"({"dialogs": {"7000": [{"end": 1}]}})");
    EXPECT_EQ(Ui_Dlg_RunModal(state, 7000, nullptr, nullptr, nullptr, &item), kOk);
    EXPECT_EQ(item, 1);
  }
  g_case = nullptr;
}

}  // namespace
