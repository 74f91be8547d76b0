/*
 * Both dialog entry points return Cancel with item 2 and show nothing.
 */
#include "filter/editor/colour_dialogs.h"

int DefineColourDialog_Run(EditRun*, int, int* item) {
  if (item) *item = 2;
  return kErrCancel;
}

int PresetColourDialog_Run(EditRun*, int, int* item) {
  if (item) *item = 2;
  return kErrCancel;
}
