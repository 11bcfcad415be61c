// Posted window messages: (number, wParam, lParam) triples that any thread posts to a window
// and that the window handles on its own (UI) thread, in posting order. Numbers keep the
// values of the libraries' private messages (WM_APP + n, WM_USER + n).
//
// A window owns one CPostedMessages; everyone else holds a CWindowHandle, which stays safe to
// use after the window is gone (posts are then dropped). Each window's messages wait in its own
// mutex-guarded queue; Qt is only woken with a bare event, so every hand-over of message data
// goes through that mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::ui {

inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_APP = 0x8000;

struct Message {
  unsigned number = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

namespace detail {
class CMessageQueue;
}

// Where messages to one window go; copyable, usable from any thread.
class CWindowHandle {
 public:
  CWindowHandle() = default;

  // Queues the message; false when the window is gone (or the handle is empty).
  bool Post(unsigned number, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) const;
  // Drops every queued message whose number is at least fromNumber; the count dropped.
  std::size_t RemoveFrom(unsigned fromNumber) const;
  // Whether the window still exists.
  bool IsWindow() const;

  explicit operator bool() const { return static_cast<bool>(m_queue); }
  friend bool operator==(const CWindowHandle& a, const CWindowHandle& b) { return a.m_queue == b.m_queue; }

 private:
  friend class CPostedMessages;
  explicit CWindowHandle(std::shared_ptr<detail::CMessageQueue> queue) : m_queue(std::move(queue)) {}
  std::shared_ptr<detail::CMessageQueue> m_queue;
};

// The receiving end, a member of the window. Made on the window's thread, which must run a Qt
// event loop; the handler runs there, one message at a time. Destroying it drops what is
// queued and every later post. A handler that ends its window does so with deleteLater.
class CPostedMessages {
 public:
  using Handler = std::function<void(const Message&)>;
  explicit CPostedMessages(Handler handler);
  ~CPostedMessages();
  CPostedMessages(const CPostedMessages&) = delete;
  CPostedMessages& operator=(const CPostedMessages&) = delete;

  CWindowHandle Handle() const { return CWindowHandle(m_queue); }

 private:
  class CPump;
  std::shared_ptr<detail::CMessageQueue> m_queue;
  std::unique_ptr<CPump> m_pump;
};

// PostMessage of the libraries: handle.Post.
inline bool PostMessage(const CWindowHandle& window, unsigned number, std::uintptr_t wParam = 0,
                        std::intptr_t lParam = 0) {
  return window.Post(number, wParam, lParam);
}

}  // namespace platform::ui
