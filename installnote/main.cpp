// installnote: run once after installation to remind the user that the
// filter module still has to be copied into the host's plug-ins folder.
#include "installnote/install_note.h"
#include "platform/gui/gui.h"
#include "platform/sys/sys.h"

int main() {
  GuiAttach();
  SysMessageBox(nullptr, InstallNoteText(), InstallNoteCaption(), SysMbOk | SysMbIconWarning);
  return 0;  // however the box was closed
}
