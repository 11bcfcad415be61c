// The drawers that stand in front of a record-file item while it has no picture to show: plain
// black while it is downloading or parsing, a message placard when it is broken or could not
// be received. Stateless after construction; each state change makes a fresh one.
#pragma once

#include "model/IPlayDrawer.h"

#include <string>

inline constexpr int kBrokenText = 106077;
inline constexpr int kReceiveErrorText = 105287;

class CPlayDrawerDownloading final : public IPlayDrawer {
 public:
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
};

// The parsing state: black, painted off-screen and copied; never a picture.
class CPlayFileItemDrawerParsing final : public IPlayDrawer {
 public:
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
};

class CPlayDrawerBroken final : public IPlayDrawer {
 public:
  CPlayDrawerBroken();
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }

 private:
  const std::wstring m_message;
};

class CPlayDrawerReceiveError final : public IPlayDrawer {
 public:
  CPlayDrawerReceiveError();
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }

 private:
  const std::wstring m_message;
};
