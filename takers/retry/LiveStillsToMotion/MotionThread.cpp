/*
 * Takes stills from the image part at the motion frame rate and passes each on as a motion frame.
 * The constructor starts the worker, which reports start, enable and connect, then loops until a
 * stop is requested. A requested stop reports cleanup and a stop without an error; an exception in
 * the loop skips cleanup and goes to the host with the stop.
 */
#include "MotionThread.h"

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/TimeStamp.h"
#include "platform/tick.h"
#include "platform/trace.h"

#include <string>

namespace LiveStillsToMotion {

using namespace KestraLib;

struct CMotionThread::Impl {
  // Both pointers are borrowed and must outlive the thread; the configuration is a copy.
  IBinaryTakerLive* const imagePart;
  IMotionThreadCallback* const callback;
  const CMotionConfig motion;
};

CMotionThread::CMotionThread(IBinaryTakerLive* imagePart, const CMotionConfig& motion, IMotionThreadCallback* callback)
    : m_impl(std::make_unique<Impl>(Impl{imagePart, callback, motion})) {
  Start();
}

CMotionThread::~CMotionThread() {
  RequestStop();
  try {
    BlockWhileRunning(INFINITE);
  } catch (const std::exception& error) {
    // The join below still waits; the failed wait is only traced.
    platform::OutputDebugString(std::string("LiveStillsToMotion: wait for the motion thread failed (line 127): ") +
                                error.what() + "\n");
  }
  // Joins before m_impl is destroyed, because the worker reads it until its end.
  StopAndJoin();
}

// For 30000/1001 this gives 1001000 / 30000, cut to 33 ms. The product is formed in 64 bits, since
// a large denominator times 1000 would overflow 32.
int CMotionThread::PeriodMs(int numerator, int denominator) {
  if (numerator == 0) return 0;
  // Truncated toward zero, kept to 32 bits as the configuration's integers are.
  return std::int32_t(std::int64_t(denominator) * 1000 / numerator);
}

void CMotionThread::ThreadMain() {
  IMotionThreadCallback& host = *m_impl->callback;
  try {
    const int period = PeriodMs(m_impl->motion.GetFpsNumerator(), m_impl->motion.GetFpsDenominator());
    host.OnAfterThreadStart(CTimeStamp());
    host.OnEnterEnable(CTimeStamp());
    host.OnEnterConnect(CTimeStamp());
    try {
      bool working = false;
      while (!IsRequiredStop()) {
        const std::uint64_t start = platform::GetTickCount64();
        std::unique_ptr<IBinaryBlock> still = m_impl->imagePart->TakeImage();
        // An empty take is no error: the loop tries again after the period, and work is reported
        // only with the first real still.
        if (still) {
          if (!working) {
            host.OnEnterWork(CTimeStamp());
            working = true;
          }
          auto copy = CBinaryBlockAlloc::CreateCopy(still->GetData(), still->GetSize(), still->GetTimeStamp());
          host.OnAfterTakeMotionBinary(CBinary::FromBlock(std::move(copy)));
        }
        const std::int64_t spent = std::int64_t(platform::GetTickCount64() - start);
        // With a period of 33 ms, a take of 10 ms leaves a wait of 23. One of 50 ms gives -17, so
        // the next take follows at once and the lost time is not made up.
        const std::int64_t remaining = std::int64_t(period) - spent;
        if (remaining > 0) WaitStopOrTimeout(DWORD(remaining));
      }
      host.OnEnterCleanup(CTimeStamp());
    } catch (const std::exception& error) {
      host.OnBeforeThreadStop(CTimeStamp(), &error);
      return;
    }
    host.OnBeforeThreadStop(CTimeStamp(), nullptr);
  } catch (...) {
    // A failure outside the loop, or of the host's final callbacks: the thread ends silently.
  }
}

}  // namespace LiveStillsToMotion
