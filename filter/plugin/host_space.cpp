// The working space taken from the host's monitor description.
#include "filter/plugin/host_space.h"

#include "filter/plugin/module_state.h"

namespace {

// Logs the gamma and the six primary chromaticity values in the order they are stored: red x, red
// y, green x, green y, blue x, blue y.
void LogSpace(const char* title, const WorkingSpace& ws) {
  Ui_Debug_Logf(Diag(), "%s\ngamma: %f", title, ws.gamma);
  Ui_Debug_Logf(Diag(), "primaries: %f %f %f %f %f %f", ws.primaries[0], ws.primaries[1], ws.primaries[2],
                ws.primaries[3], ws.primaries[4], ws.primaries[5]);
}
}  // namespace

int WorkingSpaceFromHost(const FilterRecord* record, WorkingSpace* ws) {
  const PlugInMonitor& m = record->monitor;
  // A zero monitor gamma means the host gave no monitor description, so the default reference
  // space is used.
  if (m.gamma != 0) {
    Ui_Debug_Log(Diag(), "Host provides monitor information...");
    // Host values are 16.16 fixed point, so dividing by 65536 gives the real number: a gamma of
    // 0x00023333 (144179) becomes about 2.2.
    const float f = 1.0f / 65536.0f;
    ws->gamma = float(m.gamma) * f;
    const Fixed xy[6] = {m.redX, m.redY, m.greenX, m.greenY, m.blueX, m.blueY};
    for (int i = 0; i < 6; ++i) ws->primaries[i] = float(xy[i]) * f;
    // The white point comes only as chromaticity, so Y is set to 1 and the XYZ white has unit
    // luminance.
    const float whiteXyY[3] = {float(m.whiteX) * f, float(m.whiteY) * f, 1.0f};
    const int status = CmXyYToXyz(whiteXyY, ws->xyzWhite);
    if (status) return status;
  } else {
    Ui_Debug_Log(Diag(), "Using default reference space...");
    WorkingSpaceDefault(ws);
  }
  for (float& p : ws->primaries) p = RoundPrimary(p);
  LogSpace("Working Space", *ws);
  // A zero XYZ sum logs 0 for the white's chromaticity instead of dividing by zero.
  const float sum = ws->xyzWhite[0] + ws->xyzWhite[1] + ws->xyzWhite[2];
  Ui_Debug_Logf(Diag(), "xyzWhite: %f %f %f (xy: %f %f)", ws->xyzWhite[0], ws->xyzWhite[1], ws->xyzWhite[2],
                sum != 0 ? ws->xyzWhite[0] / sum : 0.0f, sum != 0 ? ws->xyzWhite[1] / sum : 0.0f);
  // The default space goes through the same rounding and validation as a space from the host.
  return WorkingSpaceValidate(ws);
}
