// The four exports of a tool-bar item library, bound by name, and the name protocol every
// library answers with.
#pragma once

#include "ToolbarAbi/AbiTypes.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <string_view>

// The item kind; a library without this export is not a tool-bar item.
KESTRA_EXPORT_C int GetToolbarItemID();
// size null: false. buffer null: *size = length + 1, true. *size < length + 1: false, nothing
// written. Otherwise the name and its terminator are copied, *size = length + 1, true.
KESTRA_EXPORT_C BOOL32 GetToolbarItemName(char16_t* buffer, int* size);
// Attribute bits (ToolbarAbi::kAttributeHasSettings).
KESTRA_EXPORT_C int GetToolbarItemAttribute();
// A new item with its window as a child of parent; null (nothing left behind) when the window
// cannot be made. reserved carries no meaning.
KESTRA_EXPORT_C ICameraToolbarItem* CreateToolbarItem(QWidget* parent, int reserved);

namespace ToolbarAbi {

inline constexpr const char* kGetToolbarItemIDExport = "GetToolbarItemID";
inline constexpr const char* kGetToolbarItemNameExport = "GetToolbarItemName";
inline constexpr const char* kGetToolbarItemAttributeExport = "GetToolbarItemAttribute";
inline constexpr const char* kCreateToolbarItemExport = "CreateToolbarItem";

using GetToolbarItemIDFunction = int (*)();
using GetToolbarItemNameFunction = BOOL32 (*)(char16_t* buffer, int* size);
using GetToolbarItemAttributeFunction = int (*)();
using CreateToolbarItemFunction = ICameraToolbarItem* (*)(QWidget* parent, int reserved);

// The answer of GetToolbarItemName for a name; every library's export calls this.
inline BOOL32 AnswerToolbarItemName(std::u16string_view name, char16_t* buffer, int* size) {
  if (size == nullptr) return 0;
  const std::size_t needed = name.size() + 1;
  if (needed > std::size_t(0x7FFFFFFF)) return 0;
  if (buffer != nullptr) {
    if (*size < 0 || std::size_t(*size) < needed) return 0;
    name.copy(buffer, name.size());
    buffer[name.size()] = u'\0';
  }
  *size = int(needed);
  return 1;
}

}  // namespace ToolbarAbi
