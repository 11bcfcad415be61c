// A model that can be handed to the digital-zoom item (SetModel): each click of the item sends
// message to target before it toggles the zoom mode. Nothing in the player makes one.
#pragma once

#include "ToolbarAbi/ToolbarItemModel.h"

#include <cstdint>

class KESTRA_VISIBLE CDigitalZoomModel : public IToolbarItemModel {
 public:
  std::uint32_t m_message = 0;
  QWidget* m_target = nullptr;
};
