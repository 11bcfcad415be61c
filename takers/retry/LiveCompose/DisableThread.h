// The stream thread of one medium of the composite taker. It owns no worker: it starts the
// inner stream thread of another part through its starter, receives that thread's events
// through an adapter and passes them to the client's callback as a small state machine allows.
// The medium can be switched off (the inner thread is stopped) and on again (a new one is
// started); when it finishes, the threads of its finish list (the other medium) are stopped.
#pragma once

#include "KestraLib/LiveTaker.h"
#include "KestraLib/Thread.h"
#include "KestraLib/TimeStamp.h"

#include <exception>
#include <memory>
#include <vector>

namespace LiveCompose {

class CDisableThread : public KestraLib::IThread {
 public:
  // Starts the inner stream thread of the medium's part into the holder.
  class IThreadStarter {
   public:
    virtual ~IThreadStarter() = default;
    virtual void Start(std::unique_ptr<KestraLib::IThread>& holder) = 0;
  };

  explicit CDisableThread(KestraLib::INetworkThreadCallback* client);
  CDisableThread(const CDisableThread&) = delete;
  CDisableThread& operator=(const CDisableThread&) = delete;
  // Stops, waits for the inner thread and for finish notices still on their way out.
  ~CDisableThread() override;

  void RequestStop() override;
  bool IsRequiredStop() const override;
  void BlockWhileRunning(KestraLib::DWORD milliseconds) override;
  bool IsRunning() const override;

  // Used once at the start: reports OnAfterThreadStart, then runs or reports OnEnterDisable.
  // A failing start of the inner thread propagates.
  void SetEnable(bool enable);
  void RequestEnable();
  void RequestDisable();
  void AddFinishListener(const std::vector<CDisableThread*>& threads);
  // Waits until every stop request that this machine sends to its finish list has returned.
  void WaitFinishNotices();

  // The event entry of the adapters.
  void OnAfterThreadStart(const KestraLib::CTimeStamp& time);
  void OnEnterEnable(const KestraLib::CTimeStamp& time);
  void OnEnterConnect(const KestraLib::CTimeStamp& time);
  void OnEnterWork(const KestraLib::CTimeStamp& time);
  void OnEnterCleanup(const KestraLib::CTimeStamp& time);
  void OnEnterSleep(const KestraLib::CTimeStamp& time, const std::exception* error);
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& time, const std::exception* error);
  void OnEnterDisable(const KestraLib::CTimeStamp& time);
  // The client's callback while the medium delivers, else null (a delivery while disabled
  // ends the machine).
  KestraLib::INetworkThreadCallback* GetCallback();

  // Test view: the stored error (read it after the machine finished).
  const std::exception* GetStoredError() const;

  struct Impl;

 protected:
  // The derived class installs its starter before SetEnable; it stays owned by the caller.
  void SetStarter(IThreadStarter* starter);
  // Stops the machine, then stops and frees its inner threads and waits for its finish
  // notices. A derived destructor calls it first, while its adapter still lives.
  void Shutdown() noexcept;
  Impl& GetImpl() { return *m_impl; }

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace LiveCompose
