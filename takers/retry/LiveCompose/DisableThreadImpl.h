// The state machine behind CDisableThread: the machine lock, the four states and their
// actions, the stored error and the finish notices. Included by its tests.
#pragma once

#include "DisableThread.h"
#include "KestraLib/Exception.h"
#include "retry/RetryAdapter.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace LiveCompose {

using KestraLib::CTimeStamp;
using KestraLib::IThread;
using KestraLib::INetworkThreadCallback;

inline constexpr char kDisableRevision[] = "$Rev: 1148 $";
inline constexpr char kDisableSource[] = "./DisableThread.cpp";

struct CDisableThread::Impl {
  // Handlers run under the machine lock and return the state to go to; returning the state itself
  // means no move. The defaults mostly pass the event to the client and stay, so a derived state
  // overrides just what it treats differently.
  struct State {
    explicit State(Impl& impl) : m(impl) {}
    virtual ~State() = default;
    virtual State* Enter() { return this; }
    virtual void Exit() {}
    virtual bool IsRunning() const = 0;
    // What BlockWhileRunning waits for; null: nothing.
    virtual std::shared_ptr<IThread> WaitTarget() const { return nullptr; }
    // Not passed on, because SetEnable has already reported the start and a restarted inner thread
    // would report it again.
    virtual State* OnAfterThreadStart(const CTimeStamp&) { return this; }
    virtual State* OnEnterEnable(const CTimeStamp& t) { m.client->OnEnterEnable(t); return this; }
    virtual State* OnEnterConnect(const CTimeStamp& t) { m.client->OnEnterConnect(t); return this; }
    virtual State* OnEnterWork(const CTimeStamp& t) { m.client->OnEnterWork(t); return this; }
    virtual State* OnEnterCleanup(const CTimeStamp& t) { m.client->OnEnterCleanup(t); return this; }
    virtual State* OnEnterSleep(const CTimeStamp& t, const std::exception* e) {
      m.client->OnEnterSleep(t, e);
      return this;
    }
    virtual State* OnBeforeThreadStop(const CTimeStamp&, const std::exception* e) = 0;
    virtual State* OnEnterDisable(const CTimeStamp&) = 0;
    virtual State* GetCallback(INetworkThreadCallback*& out) {
      out = m.client;
      return this;
    }
    virtual State* RequestStop() { return this; }
    virtual State* Enable() { return this; }
    virtual State* Disable() { return this; }

    Impl& m;
  };

  struct State_Running final : State {
    using State::State;
    State* Enter() override {
      std::unique_ptr<IThread> holder;
      m.starter->Start(holder);
      // Becomes shared so that a waiter in BlockWhileRunning can keep the thread alive after the
      // machine has let go of it.
      m.inner = std::move(holder);
      return this;
    }
    bool IsRunning() const override { return true; }
    std::shared_ptr<IThread> WaitTarget() const override { return m.inner; }
    // Nobody asked for this end. An error is stored and reported as it is; an end without one
    // becomes the logic error "Bad State.(167)".
    State* OnBeforeThreadStop(const CTimeStamp&, const std::exception* e) override {
      return e ? m.Store(*e) : m.Bad(167);
    }
    State* OnEnterDisable(const CTimeStamp&) override { return m.Bad(182); }
    State* RequestStop() override { return &m.requiredStop; }
    State* Disable() override { return &m.requiredStop; }
  };

  struct State_RequiredStop final : State {
    using State::State;
    // Only asks. The move onward comes with the inner thread's OnBeforeThreadStop, which needs the
    // machine lock, so waiting here would block both.
    State* Enter() override {
      if (m.inner) m.inner->RequestStop();
      return this;
    }
    // The stop event comes from the very thread being given up, so that thread is parked and not
    // destroyed inside its own call. Example: the first switch-off parks A; the second moves A to
    // dispose and parks B, and Apply frees A after unlocking.
    void Exit() override {
      if (m.parked) m.dispose.push_back(std::move(m.parked));
      m.parked = std::move(m.inner);
    }
    bool IsRunning() const override { return true; }
    std::shared_ptr<IThread> WaitTarget() const override { return m.inner; }
    // An error finishes the medium even if it was only being switched off. Without one, the stop
    // flag chooses between finishing and staying available for another start.
    State* OnBeforeThreadStop(const CTimeStamp&, const std::exception* e) override {
      if (e) return m.Store(*e);
      return m.stop ? static_cast<State*>(&m.finish) : &m.disable;
    }
    State* OnEnterDisable(const CTimeStamp&) override { return m.Bad(305); }
  };

  struct State_Disable final : State {
    using State::State;
    // A disable followed quickly by an enable still passes through here: the client sees
    // OnEnterDisable, then enable is found set and a new inner thread starts.
    State* Enter() override {
      m.client->OnEnterDisable(CTimeStamp());
      return m.enable ? static_cast<State*>(&m.running) : this;
    }
    bool IsRunning() const override { return false; }
    // No inner thread should be delivering in this state, so a stream event finishes the medium
    // with a "Bad State" error.
    State* OnAfterThreadStart(const CTimeStamp&) override { return m.Bad(368); }
    State* OnEnterEnable(const CTimeStamp&) override { return m.Bad(372); }
    State* OnEnterConnect(const CTimeStamp&) override { return m.Bad(376); }
    State* OnEnterWork(const CTimeStamp&) override { return m.Bad(380); }
    State* OnEnterCleanup(const CTimeStamp&) override { return m.Bad(384); }
    State* OnEnterSleep(const CTimeStamp&, const std::exception*) override { return m.Bad(391); }
    State* OnBeforeThreadStop(const CTimeStamp&, const std::exception* e) override {
      return e ? m.Store(*e) : m.Bad(399);
    }
    State* OnEnterDisable(const CTimeStamp&) override { return m.Bad(414); }
    State* GetCallback(INetworkThreadCallback*& out) override {
      out = nullptr;
      return m.Bad(420);
    }
    // There is no inner thread to wait for, so the medium finishes within the caller's own call.
    State* RequestStop() override { return &m.finish; }
    State* Enable() override { return &m.running; }
  };

  struct State_Finish final : State {
    using State::State;
    // Entered once, as no handler of this state leads out of it. A null stored error tells the
    // client that the stop was a regular one. The notice is only marked here, because sending it
    // would call the other machine under this lock.
    State* Enter() override {
      m.client->OnBeforeThreadStop(CTimeStamp(), m.stored.get());
      m.noticePending = true;
      return this;
    }
    bool IsRunning() const override { return false; }
    // Late events are dropped, since the client has already been told that the thread stops.
    State* OnEnterEnable(const CTimeStamp&) override { return this; }
    State* OnEnterConnect(const CTimeStamp&) override { return this; }
    State* OnEnterWork(const CTimeStamp&) override { return this; }
    State* OnEnterCleanup(const CTimeStamp&) override { return this; }
    State* OnEnterSleep(const CTimeStamp&, const std::exception*) override { return this; }
    State* OnBeforeThreadStop(const CTimeStamp&, const std::exception*) override { return this; }
    State* OnEnterDisable(const CTimeStamp&) override { return this; }
    State* GetCallback(INetworkThreadCallback*& out) override {
      out = nullptr;
      return this;
    }
  };

  explicit Impl(INetworkThreadCallback* c) : client(c) {}

  // A copy of the error replaces what was stored.
  State* Store(const std::exception& error) {
    stored = LiveRetry::CopyError(error);
    return &finish;
  }
  // An unexpected event: the first stored error stays.
  State* Bad(int line) {
    if (!stored) {
      const std::wstring message = L"Bad State.(" + std::to_wstring(line) + L")";
      stored = std::make_unique<KestraLib::CException_LogicError>(kDisableRevision, kDisableSource, line, message.c_str());
    }
    return &finish;
  }

  // Exit runs for the state being left, then Enter is followed until a state returns itself. From
  // requiredStop with enable set, that is requiredStop.Exit, disable.Enter, running.Enter.
  void MoveTo(State* next) {
    if (next == current) return;
    if (current) current->Exit();
    for (;;) {
      State* after = next->Enter();
      // Assigned after Enter returns, so a throwing start leaves the machine in the state before
      // it: a failed switch-on stays in disable.
      current = next;
      if (after == next) return;
      next = after;
    }
  }

  // Runs one entry under the machine lock. The outermost entry sends the finish notices and
  // frees the threads parked out once the lock is released.
  template <class F>
  void Apply(F&& f) {
    std::vector<CDisableThread*> targets;
    std::vector<std::shared_ptr<IThread>> freed;
    std::exception_ptr failure;
    bool notice = false;
    {
      std::lock_guard<std::recursive_mutex> guard(lock);
      // The lock is recursive so that a client may call back from inside an event. Such a nested
      // entry goes from depth 1 to 2 and back, and leaves the clean-up to the outer one, which
      // still holds the lock.
      ++depth;
      try {
        f();
      } catch (...) {
        // Kept until the end, so that an exception skips neither the depth count nor the notices
        // nor the freeing.
        failure = std::current_exception();
      }
      if (--depth == 0) {
        freed.swap(dispose);
        if (noticePending) {
          noticePending = false;
          notice = true;
          targets = finishList;
          std::lock_guard<std::mutex> counted(noticeMutex);
          // Counted before the machine lock is released, so whoever then sees the machine finished
          // also finds the notice pending in WaitFinishNotices.
          ++notices;
        }
      }
    }
    // Sent without this machine's lock, so two media finishing at the same moment do not each hold
    // their own lock while waiting for the other's.
    if (notice) SendNotices(targets);
    freed.clear();
    if (failure) std::rethrow_exception(failure);
  }

  void SendNotices(const std::vector<CDisableThread*>& targets) {
    for (CDisableThread* t : targets) {
      // A failing target must not keep the others from being stopped, nor the count from falling.
      try {
        t->RequestStop();
      } catch (...) {
      }
    }
    std::lock_guard<std::mutex> guard(noticeMutex);
    --notices;
    // Notified under the mutex: the waiter may destroy the machine next and must not get past its
    // wait before this call is done.
    noticeDone.notify_all();
  }

  std::recursive_mutex lock;  // the machine lock
  INetworkThreadCallback* const client;
  std::vector<CDisableThread*> finishList;
  std::shared_ptr<IThread> inner;
  // The inner thread stopped last, at most one; it is held until the next switch-off or Shutdown.
  std::shared_ptr<IThread> parked;
  std::vector<std::shared_ptr<IThread>> dispose;  // freed after the lock is released
  State_Running running{*this};
  State_RequiredStop requiredStop{*this};
  State_Disable disable{*this};
  State_Finish finish{*this};
  // Null until SetEnable has succeeded.
  State* current = nullptr;
  // Never reset, unlike enable, which follows the latest request.
  bool stop = false;
  bool enable = false;
  std::unique_ptr<std::exception> stored;
  IThreadStarter* starter = nullptr;
  int depth = 0;
  bool noticePending = false;
  std::mutex noticeMutex;
  std::condition_variable noticeDone;
  int notices = 0;  // finish notices being sent (under noticeMutex)
};

}  // namespace LiveCompose
