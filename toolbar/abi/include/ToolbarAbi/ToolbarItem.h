// The item object that CreateToolbarItem returns. It lives in its library and is ended only by
// its own Destroy, which runs there.
#pragma once

#include "ToolbarAbi/AbiTypes.h"

class IExternalMonitor;
class IPlayExtension;
class IToolbarItemModel;

namespace ToolbarAbi {
// Item kinds of the shipped libraries.
inline constexpr int kCameraNameItem = 1;
inline constexpr int kSnapshotItem = 2;
inline constexpr int kSpeakerItem = 8;
inline constexpr int kDigitalZoomItem = 9;
// Attribute bit 0: the item offers ShowSettings.
inline constexpr int kAttributeHasSettings = 1;
}  // namespace ToolbarAbi

class KESTRA_VISIBLE ICameraToolbarItem {
 public:
  // Destroys the item window when it still exists, then deletes the item.
  virtual void Destroy() = 0;
  // 1: the item sits in the overflow pop-up, 0: in the monitor's bar. Answers whether it is 1.
  virtual int SetState(int placement) = 0;
  virtual int GetID() = 0;
  // The item window, null once it no longer exists.
  virtual QWidget* GetWindow() = 0;
  // Not called by the player; items answer 1.
  virtual int Reserved(int a, int b, int c) = 0;
  virtual void ShowSettings(QWidget* owner) = 0;
  // The item's model, owned by the item; null for an item without one.
  virtual IToolbarItemModel* GetModel() = 0;
  virtual void SetModel(IToolbarItemModel* model) = 0;
  // Couples the item with its monitor view; null uncouples.
  virtual void SetMonitor(IExternalMonitor* monitor) = 0;
  virtual void SetPlayExtension(IPlayExtension* extension) = 0;

 protected:
  // Never deleted from outside: Destroy ends the item.
  virtual ~ICameraToolbarItem() = default;
};

// The digital-zoom item as the player sees it: found with a run-time type check and reset when
// the monitor's camera changes.
class KESTRA_VISIBLE CDigitalZoomItem : public ICameraToolbarItem {
 public:
  // Stops the zoom timers of the monitor window and sets the zoom back to 1; answers 0.
  virtual int ResetZoom() = 0;

 protected:
  ~CDigitalZoomItem() override = default;
};
