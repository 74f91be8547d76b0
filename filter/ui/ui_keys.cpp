// Key state and the millisecond clock, as the toolkit's clients ask for them.
#include "filter/ui/ui.h"

bool Ui_Key_EscapeDown() { return SysKeyDown(SysKeyEscape); }
bool Ui_Key_ControlDown() { return SysKeyDown(SysKeyControl); }
bool Ui_Key_AltDown() { return SysKeyDown(SysKeyAlt); }
bool Ui_Key_ShiftDown() { return SysKeyDown(SysKeyShift); }
uint32_t Ui_Tick_Get() { return SysTickCount(); }
long Ui_Tick_SecondsSince(uint32_t tick) { return long(uint32_t(SysTickCount() - tick) / 1000); }
