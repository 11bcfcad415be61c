// What each tool-bar item library shares: its texts through its own binder of the UI resource
// server, its images from its own Qt resources, its message box, the answer of its name export,
// the creation of its items, and a count of the items it has alive.
#pragma once

#include "ToolbarAbi/AbiTypes.h"
#include "ToolbarAbi/ToolbarItem.h"

#include <QImage>
#include <QString>

#include <new>

class QWidget;

namespace ToolbarFrame {

// UI text id through the library's CResourceText ("(<id> : no text)" when missing).
QString ItemText(int id);
// The image ":/<module>/<type>/<id>.png" of the library; null when missing.
QImage ItemImage(const QString& module, const QString& type, int id);
// The library's message box: text id, OK only, modal over the active window, which is
// repainted afterwards. The box's accessible name is its text. Answers the button pressed.
int ShowItemMessage(int textId);
// GetToolbarItemName for the name in UI text id.
BOOL32 AnswerItemName(int textId, char16_t* buffer, int* size);

// The items of a library alive now, kept by item constructors and destructors and shown on the
// application object as the property "toolbarItems.<module>" (an int).
void CountItem(const char* module, int change);
int LiveItems(const char* module);

// CreateToolbarItem: a new item whose Create(parent) builds its window; null, with nothing
// left, when there is no parent to hold the window or it cannot be built.
template <class Item>
ICameraToolbarItem* CreateItem(QWidget* parent) {
  if (parent == nullptr) return nullptr;
  Item* item = new (std::nothrow) Item;
  if (item == nullptr) return nullptr;
  if (!item->Create(parent)) {
    item->Destroy();
    return nullptr;
  }
  return item;
}

}  // namespace ToolbarFrame
