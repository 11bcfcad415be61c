// A library that looks like a tool-bar item but lacks GetToolbarItemID, so the player's loader
// must not keep it. It links nothing beyond the C++ runtime, so that unloading it really unmaps it.
#include "ToolbarAbi/ToolbarExports.h"

KESTRA_EXPORT_C BOOL32 GetToolbarItemName(char16_t* buffer, int* size) {
  return ToolbarAbi::AnswerToolbarItemName(u"No id", buffer, size);
}

KESTRA_EXPORT_C int GetToolbarItemAttribute() { return 0; }
