// ToolCameraName: the camera-name item of the camera tool bar. Its four exports.
#include "CCameraNameItem.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarFrame/ItemModule.h"

KESTRA_EXPORT_C int GetToolbarItemID() { return CCameraNameItem::kId; }

KESTRA_EXPORT_C BOOL32 GetToolbarItemName(char16_t* buffer, int* size) {
  return ToolbarFrame::AnswerItemName(CCameraNameItem::kNameTextId, buffer, size);
}

KESTRA_EXPORT_C int GetToolbarItemAttribute() { return ToolbarAbi::kAttributeHasSettings; }

KESTRA_EXPORT_C ICameraToolbarItem* CreateToolbarItem(QWidget* parent, int) {
  return ToolbarFrame::CreateItem<CCameraNameItem>(parent);
}
