/*
 * Binds the generic state machine to motion and audio and runs one of each as a single
 * acquisition. A machine's starter asks its part for a stream thread and hands it the adapter.
 * Network events then go from the adapter through the machine to the client, while media data goes
 * straight to the typed client once the machine has let it through. The two machines stand in each
 * other's finish lists, so both must stay alive until neither can send a stop request any more.
 */
#include "MotionAudioThread.h"

#include "KestraLib/MediaConfig.h"
#include "platform/tick.h"

namespace LiveCompose {

using namespace KestraLib;

namespace {

// Passes the network events to the machine and the media data to the client while the machine
// lets them through; a frame without a client is freed here.
template <class Base>
class CAdapterBase : public Base {
 public:
  explicit CAdapterBase(CDisableThread& machine) : m_machine(machine) {}
  void OnAfterThreadStart(const CTimeStamp& t) override { m_machine.OnAfterThreadStart(t); }
  void OnEnterEnable(const CTimeStamp& t) override { m_machine.OnEnterEnable(t); }
  void OnEnterConnect(const CTimeStamp& t) override { m_machine.OnEnterConnect(t); }
  void OnEnterWork(const CTimeStamp& t) override { m_machine.OnEnterWork(t); }
  void OnEnterCleanup(const CTimeStamp& t) override { m_machine.OnEnterCleanup(t); }
  void OnEnterSleep(const CTimeStamp& t, const std::exception* e) override { m_machine.OnEnterSleep(t, e); }
  void OnEnterDisable(const CTimeStamp& t) override { m_machine.OnEnterDisable(t); }
  void OnBeforeThreadStop(const CTimeStamp& t, const std::exception* e) override {
    m_machine.OnBeforeThreadStop(t, e);
  }

 protected:
  CDisableThread& m_machine;
};

}  // namespace

struct CMotionThread::Impl {
  class MyCallback final : public CAdapterBase<IMotionThreadCallback> {
   public:
    MyCallback(CDisableThread& machine, IMotionThreadCallback* client) : CAdapterBase(machine), m_client(client) {}
    void OnAfterChangeMotionConfig(const CMotionConfig& config) override {
      // The result serves only as a gate, because its type knows just the network events. Asking
      // is not neutral: in the disabled state it finishes the medium with an error.
      if (m_machine.GetCallback()) m_client->OnAfterChangeMotionConfig(config);
    }
    void OnAfterTakeMotionBinary(std::unique_ptr<CBinary> frame) override {
      if (m_machine.GetCallback()) m_client->OnAfterTakeMotionBinary(std::move(frame));
    }

   private:
    IMotionThreadCallback* const m_client;
  };

  class MyThreadStarter final : public CDisableThread::IThreadStarter {
   public:
    MyThreadStarter(IBinaryTakerLive* part, MyCallback* adapter) : m_part(part), m_adapter(adapter) {}
    void Start(std::unique_ptr<IThread>& holder) override { m_part->StartMotionThread(holder, m_adapter); }

   private:
    IBinaryTakerLive* const m_part;
    MyCallback* const m_adapter;
  };

  Impl(CDisableThread& machine, IBinaryTakerLive* part, IMotionThreadCallback* client)
      : callback(machine, client), starter(part, &callback) {}
  // The starter keeps a plain pointer to this adapter, and so does the part's thread once started.
  // The adapter must therefore outlive every inner thread.
  MyCallback callback;
  MyThreadStarter starter;
};

struct CAudioThread::Impl {
  class MyCallback final : public CAdapterBase<IAudioThreadCallback> {
   public:
    MyCallback(CDisableThread& machine, IAudioThreadCallback* client) : CAdapterBase(machine), m_client(client) {}
    void OnAfterChangeAudioConfig(const CAudioConfig& config) override {
      if (m_machine.GetCallback()) m_client->OnAfterChangeAudioConfig(config);
    }
    void OnAfterTakeAudioBinary(std::unique_ptr<CBinary> block) override {
      if (m_machine.GetCallback()) m_client->OnAfterTakeAudioBinary(std::move(block));
    }

   private:
    IAudioThreadCallback* const m_client;
  };

  class MyThreadStarter final : public CDisableThread::IThreadStarter {
   public:
    MyThreadStarter(IBinaryTakerLive* part, MyCallback* adapter) : m_part(part), m_adapter(adapter) {}
    void Start(std::unique_ptr<IThread>& holder) override { m_part->StartAudioThread(holder, m_adapter); }

   private:
    IBinaryTakerLive* const m_part;
    MyCallback* const m_adapter;
  };

  Impl(CDisableThread& machine, IBinaryTakerLive* part, IAudioThreadCallback* client)
      : callback(machine, client), starter(part, &callback) {}
  MyCallback callback;
  MyThreadStarter starter;
};

// The base is complete before Impl is built, so the adapter can take the machine by reference.
// Nothing starts before SetEnable, by which time the starter is installed.
CMotionThread::CMotionThread(IBinaryTakerLive* part, IMotionThreadCallback* client)
    : CDisableThread(client), m_impl(std::make_unique<Impl>(*this, part, client)) {
  SetStarter(&m_impl->starter);
}

// Must run in this destructor: m_impl with the adapter is destroyed before the base destructor
// begins, and an inner thread still running would call into freed memory.
CMotionThread::~CMotionThread() { Shutdown(); }

CAudioThread::CAudioThread(IBinaryTakerLive* part, IAudioThreadCallback* client)
    : CDisableThread(client), m_impl(std::make_unique<Impl>(*this, part, client)) {
  SetStarter(&m_impl->starter);
}

CAudioThread::~CAudioThread() { Shutdown(); }

CMotionAudioThread::CMotionAudioThread(IBinaryTakerLive* motionPart, IMotionThreadCallback* motionClient,
                                       bool motionEnabled, IAudioThreadCallback* audioClient, bool audioEnabled,
                                       IBinaryTakerLive* audioPart)
    : m_motion(std::make_unique<CMotionThread>(motionPart, motionClient)),
      m_audio(std::make_unique<CAudioThread>(audioPart, audioClient)) {
  // Linked before either one starts, because a medium may finish as soon as it runs and its list
  // is read at that moment.
  m_motion->AddFinishListener({m_audio.get()});
  m_audio->AddFinishListener({m_motion.get()});
  try {
    m_motion->SetEnable(motionEnabled);
    m_audio->SetEnable(audioEnabled);
  } catch (...) {
    // The destructor does not run for a constructor that throws. If audio fails to start, motion
    // may already be running; it is stopped and waited for here before the error goes on.
    Shutdown();
    throw;
  }
}

CMotionAudioThread::~CMotionAudioThread() { Shutdown(); }

// Both media stop and their inner threads end before either machine is freed, because a
// finishing medium still sends its stop request to the other.
void CMotionAudioThread::Shutdown() noexcept {
  m_stop = true;
  m_motion->RequestStop();
  m_audio->RequestStop();
  try {
    BlockWhileRunning(INFINITE);
  } catch (...) {
  }
  // The wait above covers the inner threads but not a stop request still being sent from one
  // machine to the other. Both counts must reach zero before the first machine is freed.
  m_motion->WaitFinishNotices();
  m_audio->WaitFinishNotices();
  m_audio.reset();
  m_motion.reset();
}

// Both are asked directly, so they wind down side by side. The stop request that each sends on
// finishing then finds the other already stopping or finished and changes nothing.
void CMotionAudioThread::RequestStop() {
  m_stop = true;
  m_motion->RequestStop();
  m_audio->RequestStop();
}

// Tells only whether the host asked. When one medium fails and stops the other through its finish
// list, this stays false.
bool CMotionAudioThread::IsRequiredStop() const { return m_stop; }

void CMotionAudioThread::BlockWhileRunning(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    m_motion->BlockWhileRunning(INFINITE);
    m_audio->BlockWhileRunning(INFINITE);
    return;
  }
  const std::uint64_t start = platform::GetTickCount64();
  m_motion->BlockWhileRunning(milliseconds);
  const std::uint64_t spent = platform::GetTickCount64() - start;
  // With a limit of 1000, motion taking 300 leaves audio 700; if motion uses it all, audio gets 0
  // and is only checked.
  m_audio->BlockWhileRunning(spent >= milliseconds ? 0 : DWORD(milliseconds - spent));
}

// A medium that is switched off counts as not running, so with both off this is false although
// either can still be switched on.
bool CMotionAudioThread::IsRunning() const { return m_motion->IsRunning() || m_audio->IsRunning(); }

// Switching off only asks, and the client learns of the end through OnEnterDisable. Switching on
// from the disabled state starts the inner thread within this call, so a failing start throws to
// the caller.
void CMotionAudioThread::RequestMotionEnable(bool enable) {
  if (enable) m_motion->RequestEnable();
  else m_motion->RequestDisable();
}

void CMotionAudioThread::RequestAudioEnable(bool enable) {
  if (enable) m_audio->RequestEnable();
  else m_audio->RequestDisable();
}

}  // namespace LiveCompose
