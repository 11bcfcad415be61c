// Shared by the frame and grid tests: a picture source of one colour, tool-bar items that record
// what the frame gives them, a painter of the monitor area that records its calls, and the
// display settings of the tests' own environment file.
#pragma once

#include "windows/CViewBaseWnd.h"
#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarAbi/ToolbarItemModel.h"
#include "base/CDispSetting.h"
#include "base/CKvvEnvironmentConfig.h"

#include <QPainter>
#include <QWidget>

#include <cstring>
#include <vector>

namespace frametest {

// A picture of one colour and the given size, every repaint.
class CColourSource final : public IMonitorImageSourceBase {
 public:
  CColourSource(int width, int height, QRgb colour) : m_width(width), m_height(height), m_colour(colour) {}
  BOOL32 GetImage(platform::CImage* image) override {
    if (image->GetWidth() == m_width && image->GetHeight() == m_height && image->GetPixel(0, 0) == Colour()) return 1;
    image->Create(m_width, m_height, 24);
    for (int y = 0; y < m_height; ++y)
      for (int x = 0; x < m_width; ++x) image->SetPixel(x, y, Colour());
    return 1;
  }
  void Draw(QPainter*) override {}
  void BeginFrame() override {}
  void EndFrame() override {}

 private:
  platform::COLORREF Colour() const { return platform::RGB(qRed(m_colour), qGreen(m_colour), qBlue(m_colour)); }
  int m_width, m_height;
  QRgb m_colour;
};

// A tool-bar item with a model and a small window, recording the monitor it was given.
class CItemProbe final : public ICameraToolbarItem {
 public:
  explicit CItemProbe(int id) : m_id(id) { m_window.setMinimumSize(20, 20); }
  void Destroy() override { delete this; }
  int SetState(int placement) override { return placement == 1; }
  int GetID() override { return m_id; }
  QWidget* GetWindow() override { return &m_window; }
  int Reserved(int, int, int) override { return 1; }
  void ShowSettings(QWidget*) override {}
  IToolbarItemModel* GetModel() override { return &model; }
  void SetModel(IToolbarItemModel*) override {}
  void SetMonitor(IExternalMonitor* given) override {
    monitor = given;
    ++monitorCalls;
  }
  void SetPlayExtension(IPlayExtension*) override {}

  IToolbarItemModel model;
  IExternalMonitor* monitor = nullptr;
  int monitorCalls = 0;

 private:
  ~CItemProbe() override = default;
  int m_id;
  QWidget m_window;
};

// The player as the area's painter: dark grey over the grid, calls counted.
class CAreaPainter final : public CViewBaseWnd::IListener {
 public:
  void OnPaintBackground(QPainter* dc, const platform::RECT& logical) override {
    ++paints;
    last = logical;
    dc->fillRect(QRect(logical.left, logical.top, logical.right - logical.left, logical.bottom - logical.top),
                 QColor(68, 68, 68));
  }
  void OnLayoutChanged() override { ++layoutChanges; }
  int paints = 0, layoutChanges = 0;
  platform::RECT last;
};

// The camera tool bar hidden (auto-hide) or shown, and the half-tone setting, as the display
// settings read them after a reload.
inline void SetDisplay(bool toolbarHidden, bool halftone) {
  CKvvEnvironmentConfig::SetUserFileName(L"frames", L"tests");
  CKvvEnvironmentConfig config;
  config.SetCameraToolbar(toolbarHidden ? 0 : 1);
  config.SetCameraImageHalftone(halftone ? 1 : 0);
  CDispSetting::GetInstance()->Reload();
}

}  // namespace frametest
