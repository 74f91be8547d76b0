// The About box, shown as a message box until the dialog version exists.
#include <string>

#include "filter/ui/ui.h"

int Ui_About_Show(UiState* state, const UiAboutInfo* info) {
  if (!state || !info) return kUiErrParam;
  char text[kUiPathSize];
  std::string body = Ui_ResToCString(state, info->productNameId, text);
  if (info->version) body += std::string(" ") + info->version;
  for (int i = 0; i < info->noticeCount; ++i) body += std::string("\n") + Ui_ResToCString(state, info->firstNoticeId + i, text);
  SysMessageBox(state->parent, body.c_str(), state->appName, SysMbOk | SysMbIconInfo);
  return kUiOk;
}
