// The points tool's panel.
#include "filter/editor/tool_panels.h"

const PanelOps kPointsPanel{};
