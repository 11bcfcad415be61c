// The model of a tool-bar item and the player-side model of a monitor's tool bar that it
// forwards to. Both sides read and change the model's first members directly, so their order
// is part of the contract: host listener, state, listener set, enabled, window.
#pragma once

#include "ToolbarAbi/AbiTypes.h"

#include <set>
#include <string>
#include <vector>

// A camera-information record that the caller provides and the player fills (with nothing).
struct ToolbarCameraInfo {
  std::u16string texts[5];
};

// The player-side model of one monitor's tool bar.
class KESTRA_VISIBLE IToolbarModelListenerEx {
 public:
  virtual ~IToolbarModelListenerEx() = default;
  // Slots without a meaning of their own: the player answers 0.
  virtual int Reserved1() = 0;
  virtual int Reserved2() = 0;
  virtual int Reserved3() = 0;
  virtual int Reserved4() = 0;
  // The monitor's camera name, owned by the listener; callers copy it at once.
  virtual const char16_t* GetCameraName() = 0;
  virtual int GetCameraNumber() = 0;
  // Fills out with the play clock's time and returns it.
  virtual timeval32* GetCurrentTime(timeval32* out) = 0;
  // Both return the record they are given.
  virtual ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* record) = 0;
  virtual ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* record) = 0;
};

// The model base the item libraries share. Used on the UI thread only; it has no lock.
class KESTRA_VISIBLE IToolbarItemModel {
 public:
  class KESTRA_VISIBLE IListener {
   public:
    virtual ~IListener() = default;
    virtual void OnStateChanged(int state) = 0;
    virtual void OnEnabledChanged(int enabled) = 0;
  };

  IToolbarItemModel() = default;
  IToolbarItemModel(const IToolbarItemModel&) = delete;
  IToolbarItemModel& operator=(const IToolbarItemModel&) = delete;

  // Forwarders to the host listener. Before the player has set it they answer 0, null or an
  // empty time rather than calling through a null pointer.
  virtual int Reserved1() { return m_hostListener ? m_hostListener->Reserved1() : 0; }
  virtual int Reserved2() { return m_hostListener ? m_hostListener->Reserved2() : 0; }
  virtual int Reserved3() { return m_hostListener ? m_hostListener->Reserved3() : 0; }
  virtual int Reserved4() { return m_hostListener ? m_hostListener->Reserved4() : 0; }
  virtual ToolbarCameraInfo* GetCameraInfo(ToolbarCameraInfo* record) {
    return m_hostListener ? m_hostListener->GetCameraInfo(record) : record;
  }
  virtual ToolbarCameraInfo* GetCameraInfoEx(ToolbarCameraInfo* record) {
    return m_hostListener ? m_hostListener->GetCameraInfoEx(record) : record;
  }
  virtual const char16_t* GetCameraName() { return m_hostListener ? m_hostListener->GetCameraName() : u""; }
  virtual int GetCameraNumber() { return m_hostListener ? m_hostListener->GetCameraNumber() : 0; }
  virtual timeval32 GetCurrentTime() {
    timeval32 time;
    if (m_hostListener) m_hostListener->GetCurrentTime(&time);
    return time;
  }
  // Stores a changed value and tells every listener (OnEnabledChanged); an equal value does
  // nothing.
  virtual void SetEnabled(int enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Tell(&IListener::OnEnabledChanged, enabled);
  }
  virtual ~IToolbarItemModel() = default;
  virtual int IsEnabled() { return m_enabled; }

  // The pressed state (1 pressed, 0 released). Not virtual: both sides compile it. A changed
  // value goes to every listener (OnStateChanged) in set order; an equal value does nothing.
  void SetState(int state) {
    if (state == m_state) return;
    m_state = state;
    Tell(&IListener::OnStateChanged, state);
  }
  int GetState() const { return m_state; }

  void AddListener(IListener* listener) { m_listeners.insert(listener); }
  void RemoveListener(IListener* listener) { m_listeners.erase(listener); }

  IToolbarModelListenerEx* m_hostListener = nullptr;  // set by the player; not owned
  int m_state = 0;
  std::set<IListener*> m_listeners;
  int m_enabled = 0;
  QWidget* m_window = nullptr;  // the item window, for the item's own use

 private:
  // A listener may leave the set while it is told (its window going away).
  void Tell(void (IListener::*slot)(int), int value) {
    const std::vector<IListener*> listeners(m_listeners.begin(), m_listeners.end());
    for (IListener* listener : listeners)
      if (m_listeners.count(listener) != 0) (listener->*slot)(value);
  }
};
