// The editing dialog as a step of the start.
#pragma once

#include "filter/editor/edit_host.h"
#include "filter/editor/tintbay_pars.h"

// Runs the editing dialog; the item that ended it (1 OK, 2 Cancel).
// helpFile holds the help text; hostResult is set when the host ended the
// run (cancelled, out of memory).
int RunEditDialog(TintbayPars* pars, const char* helpFile, int16_t* hostResult);

// The dialog's host record for the current call: the host's buffers, its
// display and colour services, the preview requests.
void FillEditDialogHost(EditDialogHost* host, const char* helpFile);
// The host's buffers as the dialog sees them; nulls outside a call.
EditPixels HostEditPixels();
