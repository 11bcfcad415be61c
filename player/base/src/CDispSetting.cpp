/*
 * Holds the display settings as flags in memory, so that the queries do not touch the file.
 * GetInstance builds the single object and fills it through Load; Reload reads the file again,
 * updates the flags that differ and tells the registered listeners. Both read through a fresh
 * CKvvEnvironmentConfig, whose constructor throws while no user file name is set, and then the
 * flags stay as they are. The singleton lock covers creation only, so callers must keep Reload and
 * listener changes on different threads from overlapping.
 */
#include "base/CDispSetting.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <vector>

#include "base/CKvvEnvironmentConfig.h"
#include "base/SingletonLock.h"

namespace {

std::atomic<CDispSetting*> g_instance{nullptr};

// Destroys the instance with the program's static objects.
struct CInstanceHolder {
  ~CInstanceHolder() { delete g_instance.exchange(nullptr); }
};

}  // namespace

CDispSetting::IDispSettingNotifyListener::~IDispSettingNotifyListener() = default;
void CDispSetting::IDispSettingNotifyListener::OnSettingsChanged() {}

struct CDispSetting::Impl {
  int menuBarHiddenNormal = 0;
  int menuBarHiddenFullScreen = 1;
  int cameraToolbarHidden = 0;
  // What the keys' defaults give, so that a file that cannot be read leaves defined values.
  bool imageFit = true;
  bool halftone = false;
  bool autoSpeed = false;
  std::set<IDispSettingNotifyListener*> listeners;
};

CDispSetting::CDispSetting() : m_impl(new Impl) {}
CDispSetting::~CDispSetting() = default;

CDispSetting* CDispSetting::GetInstance() {
  if (CDispSetting* instance = g_instance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::recursive_mutex> hold(shell::SingletonLock());
  // Checked again because another thread may have built the instance before this one got the lock;
  // the mutex already orders the memory, so a relaxed load is enough.
  if (CDispSetting* instance = g_instance.load(std::memory_order_relaxed)) return instance;
  static CInstanceHolder holder;
  auto* instance = new CDispSetting;
  instance->Load();  // answers true: the instance is always kept
  // Published after Load, so a thread that takes the lock-free path above sees the flags filled
  // in.
  g_instance.store(instance, std::memory_order_release);
  return instance;
}

bool CDispSetting::Load() {
  try {
    const CKvvEnvironmentConfig config;
    m_impl->imageFit = config.GetCameraImageFit() == 1;
    m_impl->halftone = config.GetCameraImageHalftone() == 1;
    m_impl->autoSpeed = config.GetRecPlayAutoSpeed() == 1;
    // The file stores whether a bar is shown and the flag whether it is hidden, so 0 becomes 1 and
    // any other value 0. The three flags above are stricter: a stored 2 reads as false.
    m_impl->cameraToolbarHidden = config.GetCameraToolbar() == 0 ? 1 : 0;
    m_impl->menuBarHiddenFullScreen = config.GetMenuBarFullScreen() == 0 ? 1 : 0;
    m_impl->menuBarHiddenNormal = config.GetMenuBarNormalScreen() == 0 ? 1 : 0;
  } catch (...) {
    // No per-user file (the player never names one): the initial values stay.
  }
  return true;
}

void CDispSetting::Reload() {
  using Slot = void (IDispSettingNotifyListener::*)();
  // Calls are queued here and made after the flags are updated, so a listener told of one change
  // already reads the new state of the rest.
  std::vector<Slot> changed;
  try {
    const CKvvEnvironmentConfig config;
    Impl& s = *m_impl;
    const auto update = [&](auto& flag, auto value, Slot slot) {
      // The derived flags are compared, not the stored numbers: a bar value going from 1 to 2
      // leaves its flag at 0 and queues nothing.
      if (flag == value) return;
      flag = value;
      changed.push_back(slot);
    };
    update(s.cameraToolbarHidden, config.GetCameraToolbar() == 0 ? 1 : 0,
           &IDispSettingNotifyListener::OnCameraToolbarChanged);
    update(s.menuBarHiddenFullScreen, config.GetMenuBarFullScreen() == 0 ? 1 : 0,
           &IDispSettingNotifyListener::OnMenuBarFullScreenChanged);
    update(s.menuBarHiddenNormal, config.GetMenuBarNormalScreen() == 0 ? 1 : 0,
           &IDispSettingNotifyListener::OnMenuBarNormalChanged);
    update(s.imageFit, config.GetCameraImageFit() == 1, &IDispSettingNotifyListener::OnImageFitChanged);
    update(s.halftone, config.GetCameraImageHalftone() == 1, &IDispSettingNotifyListener::OnHalftoneChanged);
    update(s.autoSpeed, config.GetRecPlayAutoSpeed() == 1, &IDispSettingNotifyListener::OnAutoSpeedChanged);
  } catch (...) {
    // The file cannot be opened: nothing changed.
  }
  // Goes last, and is sent even when no flag changed or the file could not be opened.
  changed.push_back(&IDispSettingNotifyListener::OnSettingsChanged);
  for (Slot slot : changed) {
    // A listener may remove itself (or others) while being told; only those still held hear.
    const std::vector<IDispSettingNotifyListener*> listeners(m_impl->listeners.begin(),
                                                             m_impl->listeners.end());
    for (IDispSettingNotifyListener* listener : listeners)
      if (m_impl->listeners.count(listener) != 0) (listener->*slot)();
  }
}

void CDispSetting::AddListener(IDispSettingNotifyListener* listener) {
  if (listener != nullptr) m_impl->listeners.insert(listener);
}

void CDispSetting::RemoveListener(IDispSettingNotifyListener* listener) { m_impl->listeners.erase(listener); }

bool CDispSetting::IsMenuBarHiddenNormal() const { return m_impl->menuBarHiddenNormal != 0; }
bool CDispSetting::IsMenuBarHiddenFullScreen() const { return m_impl->menuBarHiddenFullScreen != 0; }
bool CDispSetting::IsCameraToolbarHidden() const { return m_impl->cameraToolbarHidden != 0; }
bool CDispSetting::IsImageFit() const { return m_impl->imageFit; }
bool CDispSetting::IsHalftone() const { return m_impl->halftone; }
bool CDispSetting::IsAutoSpeed() const { return m_impl->autoSpeed; }

bool ReturnFalse(const CDispSetting*) { return false; }
