/*
 * Ties the speed holder, the parser, the list getter and the downloader into one store. Open hands
 * them the shared clock and status, and SetCameras passes the number of cameras on to both the
 * list-getter limit and the downloader. Speed changes arrive through the listener and reach the
 * parser only when they cross the I-frame threshold.
 */
#include "ContinuousStoreImpl.h"

#include "model/CPlayFileItemLimitBasic.h"
#include "model/CPlayMonitorFileStoreBasic.h"

namespace {

constexpr double kIFrameOnlySpeed = 20.0;

}  // namespace

CContinuousStoreImpl::~CContinuousStoreImpl() { Close(); }

void CContinuousStoreImpl::Close() {
  // The speed holder is null until Open sets it, so a store that was never opened can be closed
  // too.
  if (m_speed != nullptr) m_speed->RemoveListener(this);
  StopWorkers();
  m_downloader.Clear();
  ReleaseCameras();
}

bool CContinuousStoreImpl::Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed,
                                CDownloadedRanges* ranges, void* window, CCameraRecordInfo* info) {
  Keep(clock, status, ranges, window, info);
  m_speed = speed;
  if (m_speed != nullptr) {
    m_speed->AddListener(this);
    m_lastSpeed = m_speed->GetSpeed();
  }
  m_parser.Start(clock, status);
  // OnSpeedChanged acts on crossings only, so the starting mode must be set here. Without a speed
  // holder m_lastSpeed keeps its initial 1.0 and all frames are parsed.
  m_parser.SetIFrameOnly(m_lastSpeed >= kIFrameOnlySpeed);
  StartListGetter(MakeGetter());
  // The result is kept rather than returned at once, so the list-getter count is read even if the
  // downloader fails.
  const bool result = m_downloader.Initialize(clock, status, window);
  ReadListGetterCount();
  return result;
}

void CContinuousStoreImpl::SetCameras(const std::set<int>& cameras) {
  const auto count = static_cast<std::uint32_t>(cameras.size());
  SetCameraMap(cameras, CPlayMonitorFileStoreBasic::ListGetterLimit(ListGetterCount(), count));
  m_downloader.SetCameraCount(static_cast<int>(cameras.size()));
}

void CContinuousStoreImpl::OnSpeedChanged() {
  const double speed = m_speed->GetSpeed();
  std::lock_guard<std::mutex> hold(m_speedLock);
  // Going from 10 to 20 switches I-frames only on, 20 to 40 changes nothing, and 40 to 16 switches
  // it off.
  if (m_lastSpeed >= kIFrameOnlySpeed && speed < kIFrameOnlySpeed) m_parser.SetIFrameOnly(false);
  if (m_lastSpeed < kIFrameOnlySpeed && speed >= kIFrameOnlySpeed) m_parser.SetIFrameOnly(true);
  m_lastSpeed = speed;
}

boost::shared_ptr<IPlayFileItem> CContinuousStoreImpl::CreateLimitBefore(int camera, std::int64_t time) {
  // The last argument tells the two placards apart: 0 for the one before, 1 for the one after.
  return boost::shared_ptr<IPlayFileItem>(new CPlayFileItemLimitBasic(m_ranges, camera, time, 0));
}

boost::shared_ptr<IPlayFileItem> CContinuousStoreImpl::CreateLimitAfter(int camera, std::int64_t time) {
  return boost::shared_ptr<IPlayFileItem>(new CPlayFileItemLimitBasic(m_ranges, camera, time, 1));
}
