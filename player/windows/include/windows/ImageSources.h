// Image sources of the monitor view's own tool set: black (the view's fallback) and one
// centred text on black.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"

#include <string>

// Never a picture; paints the client area black.
class CImageSourceNull : public IMonitorImageSourceBase {
 public:
  // Leaves the back buffer without a bitmap, so that the view always calls Draw.
  BOOL32 GetImage(platform::CImage* backBuffer) override;
  void Draw(QPainter* painter) override;
  void BeginFrame() override {}
  void EndFrame() override {}
};

// Never a picture; paints the text in white on black in the placard font, centred.
class CImageSourceString final : public IMonitorImageSourceBase {
 public:
  explicit CImageSourceString(std::wstring text) : m_text(std::move(text)) {}

  BOOL32 GetImage(platform::CImage* backBuffer) override;
  void Draw(QPainter* painter) override;
  void BeginFrame() override {}
  void EndFrame() override {}

 private:
  std::wstring m_text;
};
