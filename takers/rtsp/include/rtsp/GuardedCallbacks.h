// The host's callbacks behind guards: a callback that throws ends the stream thread without
// calling the host again (CHostCallbackFailed leaves the body), instead of being taken for a
// failure of the stream.
#pragma once

#include "KestraLib/LiveTaker.h"

#include <memory>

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

}  // namespace rtsp
