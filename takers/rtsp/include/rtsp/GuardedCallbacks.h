// The host's callbacks behind guards: a callback that throws ends the stream thread without
// calling the host again (CHostCallbackFailed leaves the body), instead of being taken for a
// failure of the stream.
#pragma once

#include "KestraLib/Exception.h"
#include "KestraLib/LiveTaker.h"
#include "platform/text.h"

#include <memory>
#include <new>

namespace rtsp {

// A host callback that threw: the thread ends without calling the host again.
struct CHostCallbackFailed {};

template <class Call>
inline void Guard(Call call) {
  try {
    call();
  } catch (...) {
    throw CHostCallbackFailed{};
  }
}

class CGuardedMotion final : public KestraLib::IMotionThreadCallback {
 public:
  explicit CGuardedMotion(KestraLib::IMotionThreadCallback* host) : m_host(host) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnAfterThreadStart(t); }); }
  void OnEnterEnable(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterEnable(t); }); }
  void OnEnterConnect(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterConnect(t); }); }
  void OnEnterWork(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterWork(t); }); }
  void OnEnterCleanup(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterCleanup(t); }); }
  void OnEnterSleep(const KestraLib::CTimeStamp& t, const std::exception* e) override { Guard([&] { m_host->OnEnterSleep(t, e); }); }
  void OnEnterDisable(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterDisable(t); }); }
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& t, const std::exception* e) override {
    Guard([&] { m_host->OnBeforeThreadStop(t, e); });
  }
  void OnAfterChangeMotionConfig(const KestraLib::CMotionConfig& c) override { Guard([&] { m_host->OnAfterChangeMotionConfig(c); }); }
  void OnAfterTakeMotionBinary(std::unique_ptr<KestraLib::CBinary> f) override {
    Guard([&] { m_host->OnAfterTakeMotionBinary(std::move(f)); });
  }

 private:
  KestraLib::IMotionThreadCallback* m_host;
};

class CGuardedAudio final : public KestraLib::IAudioThreadCallback {
 public:
  explicit CGuardedAudio(KestraLib::IAudioThreadCallback* host) : m_host(host) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnAfterThreadStart(t); }); }
  void OnEnterEnable(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterEnable(t); }); }
  void OnEnterConnect(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterConnect(t); }); }
  void OnEnterWork(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterWork(t); }); }
  void OnEnterCleanup(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterCleanup(t); }); }
  void OnEnterSleep(const KestraLib::CTimeStamp& t, const std::exception* e) override { Guard([&] { m_host->OnEnterSleep(t, e); }); }
  void OnEnterDisable(const KestraLib::CTimeStamp& t) override { Guard([&] { m_host->OnEnterDisable(t); }); }
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& t, const std::exception* e) override {
    Guard([&] { m_host->OnBeforeThreadStop(t, e); });
  }
  void OnAfterChangeAudioConfig(const KestraLib::CAudioConfig& c) override { Guard([&] { m_host->OnAfterChangeAudioConfig(c); }); }
  void OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary> b) override {
    Guard([&] { m_host->OnAfterTakeAudioBinary(std::move(b)); });
  }

 private:
  KestraLib::IAudioThreadCallback* m_host;
};

// The end of a stream told to each medium's host: the error, else a clean end (the cleanup,
// then the disable when the host disabled the stream, else the stop).
inline void ReportStreamEnd(KestraLib::IMotionThreadCallback* motion, KestraLib::IAudioThreadCallback* audio,
                            const std::exception* error, bool disabled) {
  const KestraLib::CTimeStamp now;
  for (KestraLib::INetworkThreadCallback* callback : {static_cast<KestraLib::INetworkThreadCallback*>(motion),
                                                      static_cast<KestraLib::INetworkThreadCallback*>(audio)}) {
    if (!callback) continue;
    if (error) {
      callback->OnBeforeThreadStop(now, error);
    } else {
      callback->OnEnterCleanup(now);
      if (disabled) callback->OnEnterDisable(now);
      else callback->OnBeforeThreadStop(now, nullptr);
    }
  }
}

// A stream thread's body run with the host's callbacks (the thread's two slots) behind guards,
// restored after. An exception that leaves the body is reported once through report, like a
// recorded error, after abandon() dropped the stream (revision, source and line name it); a
// host callback that threw ends the run without calling the host again.
template <class Body, class Abandon, class Report>
void RunGuardedStream(KestraLib::IMotionThreadCallback*& motionSlot, KestraLib::IAudioThreadCallback*& audioSlot,
                      const char* revision, const char* source, int line, Body body, Abandon abandon,
                      Report report) {
  KestraLib::IMotionThreadCallback* const motionHost = motionSlot;
  KestraLib::IAudioThreadCallback* const audioHost = audioSlot;
  CGuardedMotion motion(motionHost);
  CGuardedAudio audio(audioHost);
  if (motionHost) motionSlot = &motion;
  if (audioHost) audioSlot = &audio;
  try {
    try {
      body();
    } catch (const CHostCallbackFailed&) {
      throw;
    } catch (const KestraLib::CException& e) {
      const std::unique_ptr<KestraLib::CException> error = e.Clone();
      abandon();
      report(error.get());
    } catch (const std::bad_alloc&) {
      abandon();
      const KestraLib::CException_SystemOverloadError error(revision, source, line, L"Out of memory.");
      report(&error);
    } catch (const std::exception& e) {
      abandon();
      const KestraLib::CException_LogicError error(revision, source, line, platform::Utf8ToWide(e.what()).c_str());
      report(&error);
    }
  } catch (const CHostCallbackFailed&) {
    abandon();
  }
  motionSlot = motionHost;
  audioSlot = audioHost;
}

}  // namespace rtsp
