#include "platform/ui/PostedMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <mutex>

namespace platform::ui {
namespace detail {

// The shared state of one window's messages. receiver is set while the window lives and is
// only used under the mutex, so that no post reaches Qt for an object being destroyed.
class CMessageQueue {
 public:
  std::mutex mutex;
  std::deque<Message> messages;
  QObject* receiver = nullptr;
  bool wakePending = false;
};

}  // namespace detail

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Lives on the window's thread; a wake-up event makes it hand the queued messages over.
class CPostedMessages::CPump final : public QObject {
 public:
  CPump(std::shared_ptr<detail::CMessageQueue> queue, Handler handler)
      : m_queue(std::move(queue)), m_handler(std::move(handler)) {}

  bool event(QEvent* e) override {
    const std::shared_ptr<detail::CMessageQueue> queue = m_queue;
    // The wake-up was made and posted under the queue's mutex: take it before touching the
    // event, so that the hand-over is one a thread checker can see. Only what is queued now is
    // handed over; later posts wake the pump again, so a busy poster never keeps the loop here.
    std::size_t count = 0;
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(queue->mutex);
      wake = e->type() == kWakeEvent;
      if (wake) {
        queue->wakePending = false;
        count = queue->messages.size();
      }
    }
    if (!wake) return QObject::event(e);
    for (; count > 0; --count) {
      Message message;
      {
        std::lock_guard<std::mutex> hold(queue->mutex);
        if (queue->receiver != this || queue->messages.empty()) break;
        message = queue->messages.front();
        queue->messages.pop_front();
      }
      m_handler(message);
    }
    return true;
  }

 private:
  std::shared_ptr<detail::CMessageQueue> m_queue;
  Handler m_handler;
};

CPostedMessages::CPostedMessages(Handler handler)
    : m_queue(std::make_shared<detail::CMessageQueue>()),
      m_pump(std::make_unique<CPump>(m_queue, std::move(handler))) {
  std::lock_guard<std::mutex> hold(m_queue->mutex);
  m_queue->receiver = m_pump.get();
}

CPostedMessages::~CPostedMessages() {
  {
    std::lock_guard<std::mutex> hold(m_queue->mutex);
    m_queue->receiver = nullptr;
    m_queue->messages.clear();
  }
  m_pump.reset();  // Qt drops the wake-up still waiting for it
}

bool CWindowHandle::Post(unsigned number, std::uintptr_t wParam, std::intptr_t lParam) const {
  if (!m_queue) return false;
  std::lock_guard<std::mutex> hold(m_queue->mutex);
  if (m_queue->receiver == nullptr) return false;
  m_queue->messages.push_back(Message{number, wParam, lParam});
  if (!m_queue->wakePending) {
    m_queue->wakePending = true;
    QCoreApplication::postEvent(m_queue->receiver, new QEvent(kWakeEvent));
  }
  return true;
}

std::size_t CWindowHandle::RemoveFrom(unsigned fromNumber) const {
  if (!m_queue) return 0;
  std::lock_guard<std::mutex> hold(m_queue->mutex);
  const std::size_t before = m_queue->messages.size();
  std::erase_if(m_queue->messages, [&](const Message& m) { return m.number >= fromNumber; });
  return before - m_queue->messages.size();
}

bool CWindowHandle::IsWindow() const {
  if (!m_queue) return false;
  std::lock_guard<std::mutex> hold(m_queue->mutex);
  return m_queue->receiver != nullptr;
}

}  // namespace platform::ui
