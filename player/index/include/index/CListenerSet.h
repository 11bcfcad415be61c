// The listener set of a parser, with its own small lock: listeners may be added and removed
// while a worker reports, and a removed listener hears nothing once RemoveListener returned
// (the lock is held while they are told, re-entrantly, so a listener may change the set).
#pragma once

#include <mutex>
#include <set>

template <class Listener>
class CListenerSet {
 public:
  void Add(Listener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.insert(listener);
  }
  void Remove(Listener* listener) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.erase(listener);
  }
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_listeners.clear();
  }
  // Calls tell(listener) for each listener in set order.
  template <class Tell>
  void ForEach(Tell tell) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::set<Listener*> listeners = m_listeners;  // a listener may change the set
    for (Listener* listener : listeners)
      if (m_listeners.count(listener) != 0) tell(listener);
  }

 private:
  std::recursive_mutex m_mutex;
  std::set<Listener*> m_listeners;
};
