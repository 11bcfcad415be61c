// The camera-name item's model: the model base plus the camera name and the status colour,
// which the player sets when it applies the monitor's camera.
#pragma once

#include "ToolbarAbi/ToolbarItemModel.h"

#include <string>

class KESTRA_VISIBLE CCameraNameModel : public IToolbarItemModel {
 public:
  class KESTRA_VISIBLE ICameraNameModelListener {
   public:
    virtual ~ICameraNameModelListener() = default;
    virtual void OnNameChanged() = 0;
    virtual void OnColorChanged() = 0;
  };

  // Copies the name (null: empty) and tells the listener.
  virtual void SetCameraName(const char16_t* name) {
    m_cameraName = name ? name : u"";
    if (m_listener) m_listener->OnNameChanged();
  }
  virtual void SetStatusColor(platform::COLORREF colour) {
    m_statusColor = colour;
    if (m_listener) m_listener->OnColorChanged();
  }

  std::u16string m_cameraName;
  platform::COLORREF m_statusColor = 0;
  ICameraNameModelListener* m_listener = nullptr;  // the item, once its window exists
};
