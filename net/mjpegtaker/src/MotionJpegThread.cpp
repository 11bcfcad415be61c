#include "mjpegtaker/MotionJpegThreadImpl.h"

#include "KestraLib/Exception.h"
#include "KestraLib/TimeStamp.h"
#include "platform/socket.h"
#include "platform/text.h"

#include <boost/regex.hpp>

using namespace KestraLib;

namespace {

const char kRevision[] = "$Rev: 3418 $";
const char kSource[] = "MotionJpegThread";

// A host callback that threw: the thread ends without calling the host again.
struct CHostCallbackFailed {};

// The host's callback, with every exception it throws turned into CHostCallbackFailed, so that
// ThreadMain tells the host's own failures from the stream's.
class CGuardedCallback final : public IMotionThreadCallback {
 public:
  explicit CGuardedCallback(IMotionThreadCallback* host) : m_host(host) {}
  template <class Call>
  void Guard(Call call) {
    try {
      call();
    } catch (...) {
      throw CHostCallbackFailed{};
    }
  }
  void OnAfterThreadStart(const CTimeStamp& t) override { Guard([&] { m_host->OnAfterThreadStart(t); }); }
  void OnEnterEnable(const CTimeStamp& t) override { Guard([&] { m_host->OnEnterEnable(t); }); }
  void OnEnterConnect(const CTimeStamp& t) override { Guard([&] { m_host->OnEnterConnect(t); }); }
  void OnEnterWork(const CTimeStamp& t) override { Guard([&] { m_host->OnEnterWork(t); }); }
  void OnEnterCleanup(const CTimeStamp& t) override { Guard([&] { m_host->OnEnterCleanup(t); }); }
  void OnEnterSleep(const CTimeStamp& t, const std::exception* e) override {
    Guard([&] { m_host->OnEnterSleep(t, e); });
  }
  void OnEnterDisable(const CTimeStamp& t) override { Guard([&] { m_host->OnEnterDisable(t); }); }
  void OnBeforeThreadStop(const CTimeStamp& t, const std::exception* e) override {
    Guard([&] { m_host->OnBeforeThreadStop(t, e); });
  }
  void OnAfterChangeMotionConfig(const CMotionConfig& c) override {
    Guard([&] { m_host->OnAfterChangeMotionConfig(c); });
  }
  void OnAfterTakeMotionBinary(std::unique_ptr<CBinary> frame) override {
    Guard([&] { m_host->OnAfterTakeMotionBinary(std::move(frame)); });
  }

 private:
  IMotionThreadCallback* m_host;
};

}  // namespace

CMotionJpegThread::CMotionJpegThread(const CNetworkConfig& network, const CMotionConfig& motion,
                                     IMotionThreadCallback* callback)
    : m_pImpl(new Impl(network, motion, callback)) {
  platform::WSAStartup(0x0202, nullptr);
}

CMotionJpegThread::~CMotionJpegThread() {
  // The Impl goes before the worker's own part: its run must have ended first.
  if (IsRunning()) {
    CMotionJpegThread::RequestStop();  // the read in progress ends too
    BlockWhileRunning(INFINITE);
  }
  delete m_pImpl;
  platform::WSACleanup();
}

void CMotionJpegThread::RequestStop() {
  CWorkerThread::RequestStop();
  m_pImpl->AbortRead();  // the read in progress ends at once, whatever the camera does
}

void CMotionJpegThread::ThreadMain() {
  Impl& impl = *m_pImpl;
  IMotionThreadCallback* host = impl.MotionCallback;
  CGuardedCallback guarded(host);
  if (host) impl.MotionCallback = &guarded;
  try {
    try {
      if (host) {
        guarded.OnAfterThreadStart(CTimeStamp());
        guarded.OnEnterEnable(CTimeStamp());
      }
      impl.Open(m_options);
      while (!IsRequiredStop() && impl.m_lpJpegSocket) {
        impl.Read();
        if (impl.m_nErrorCode != 0) break;
      }
      impl.Close();
    } catch (const CHostCallbackFailed&) {
      throw;
    } catch (const CException& e) {
      // A missing configuration key (the key-value list's logic error) and the like.
      impl.Abandon();
      if (host) guarded.OnBeforeThreadStop(CTimeStamp(), &e);
    } catch (const boost::regex_error& e) {
      impl.Abandon();
      const CException_InstallDataError error(kRevision, kSource, __LINE__, platform::Utf8ToWide(e.what()).c_str());
      if (host) guarded.OnBeforeThreadStop(CTimeStamp(), &error);
    } catch (const std::exception& e) {
      impl.Abandon();
      const CException_LogicError error(kRevision, kSource, __LINE__, platform::Utf8ToWide(e.what()).c_str());
      if (host) guarded.OnBeforeThreadStop(CTimeStamp(), &error);
    }
  } catch (const CHostCallbackFailed&) {
    impl.Abandon();
  }
  impl.MotionCallback = host;
}
