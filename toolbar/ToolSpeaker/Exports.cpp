// ToolSpeaker: the speaker item of the camera tool bar. Its four exports.
#include "CSpeakerItem.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarFrame/ItemModule.h"

KESTRA_EXPORT_C int GetToolbarItemID() { return CSpeakerItem::kId; }

KESTRA_EXPORT_C BOOL32 GetToolbarItemName(char16_t* buffer, int* size) {
  return ToolbarFrame::AnswerItemName(CSpeakerItem::kNameTextId, buffer, size);
}

KESTRA_EXPORT_C int GetToolbarItemAttribute() { return ToolbarAbi::kAttributeHasSettings; }

KESTRA_EXPORT_C ICameraToolbarItem* CreateToolbarItem(QWidget* parent, int) {
  return ToolbarFrame::CreateItem<CSpeakerItem>(parent);
}
