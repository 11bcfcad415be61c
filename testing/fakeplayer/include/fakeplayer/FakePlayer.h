// A fake player for the tool-bar item libraries: it loads the "Toolbar*" modules of a folder
// through their exports as the player's loader does, lays their items out in a camera tool bar,
// couples them with a fake monitor view, and answers the items' calls into the player (the
// tool bar's model listener and the play extension) with values the test sets.
#pragma once

#include "ToolbarAbi/MonitorInterfaces.h"
#include "ToolbarAbi/PlayExtension.h"
#include "ToolbarAbi/ToolbarExports.h"
#include "ToolbarAbi/ToolbarItem.h"
#include "ToolbarAbi/ToolbarItemModel.h"
#include "platform/library.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fakeplayer {

// One loaded item library with its four exports bound. Never unloaded: its items may live
// until the end of the process.
struct CItemLibrary {
  std::filesystem::path path;
  platform::HMODULE module = nullptr;
  int id = 0;
  ToolbarAbi::GetToolbarItemNameFunction name = nullptr;
  ToolbarAbi::GetToolbarItemAttributeFunction attribute = nullptr;
  ToolbarAbi::CreateToolbarItemFunction create = nullptr;

  // The name through the export's two calls (size, then the text).
  std::u16string Name() const;
};

// Loads every "Toolbar*.so" (letter case ignored) of folder that exports GetToolbarItemID, in
// id order; a module without it is freed.
std::vector<CItemLibrary> LoadItemLibraries(const std::filesystem::path& folder);

class CFakeHost;

// The player-side listener of one monitor's tool bar: camera and clock of its host.
class CFakeToolbarModelListener final : public IToolbarModelListenerEx {
 public:
  explicit CFakeToolbarModelListener(CFakeHost& host) : m_host(host) {}
  int Reserved1() override { return 0; }
  int Reserved2() override { return 0; }
  int Reserved3() override { return 0; }
  int Reserved4() override { return 0; }
  const char16_t* GetCameraName() override;
  int GetCameraNumber() override;
  timeval32* GetCurrentTime(timeval32* out) override;
  ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* record) override { return record; }
  ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* record) override { return record; }

 private:
  CFakeHost& m_host;
};

// The player's play extension, with the monitor's camera and the play clock that the test sets.
class CFakeHost final : public IPlayExtension {
 public:
  void AddListener(IPlayExtensionListener* listener) override;
  void RemoveListener(IPlayExtensionListener* listener) override;
  BOOL32 GetPlayData(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out) override;
  BOOL32 GetCurrentTime(timeval32* out) override;
  BOOL32 GetPlayStatus(int* out) override;
  BOOL32 GetPlaySpeed(double* out) override;

  void SetClock(timeval32 time);
  // Tells the listeners, on the calling (UI) thread.
  void SetStatus(int status);
  void SetSpeed(double speed);

  std::u16string cameraName = u"Fake camera";
  int cameraNumber = 1;
  // The play data of a camera at a time (none while unset); set before the items run, then
  // called from any thread.
  std::function<BOOL32(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out)> playData;
  CFakeToolbarModelListener modelListener{*this};

 private:
  std::mutex m_lock;
  timeval32 m_clock{1767225600, 0};  // 2026-01-01 00:00:00 UTC
  int m_status = 0;
  double m_speed = 1.0;
  std::set<IPlayExtensionListener*> m_listeners;
};

// A monitor's camera tool bar: items left to right from x = 2, 2 pixels apart, at y = 2, each
// at its minimum width, spare width to those that can use more.
class CFakeToolbar final : public QWidget {
 public:
  explicit CFakeToolbar(QWidget* parent = nullptr);
  ~CFakeToolbar() override;

  // Creates one item per library; a library whose CreateToolbarItem answers null adds none.
  void Fill(const std::vector<CItemLibrary>& libraries);
  void Layout();
  // Couples each item as the player does when a camera is applied to a monitor with a view.
  void Couple(CFakeHost& host, IExternalMonitor* view);
  // The player's reset on stop: the inline SetState(0) on every item model.
  void ReleaseItems();
  // Ends every item through its Destroy.
  void Clear();

  const std::vector<ICameraToolbarItem*>& Items() const { return m_items; }
  ICameraToolbarItem* Item(int id) const;

 private:
  std::vector<ICameraToolbarItem*> m_items;
};

}  // namespace fakeplayer
