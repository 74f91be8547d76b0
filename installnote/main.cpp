// installnote: run once after installation to remind the user that the
// filter module still has to be copied into the host's plug-ins folder.
#include "installnote/install_note.h"
#include "platform/sys/sys.h"
#if __has_include("platform/gui/gui.h")
#include "platform/gui/gui.h"
#define VALLO_HAVE_GUI 1
#endif

int main() {
#ifdef VALLO_HAVE_GUI
  GuiAttach();
#endif
  SysMessageBox(nullptr, InstallNoteText(), InstallNoteCaption(), SysMbOk | SysMbIconWarning);
  return 0;  // however the box was closed
}
