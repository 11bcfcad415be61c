/*
 * Draws one camera's view frame by frame. BeginFrame fixes the time and picks the item from the
 * camera store, GetImage and Draw use both, and EndFrame gives the item up. They must run in that
 * order, as the item is locked from BeginFrame to EndFrame.
 */
#include "model/CPlayImageSource.h"

#include "clock/MonitorReadyCollector.h"
#include "clock/PlayTime.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayFileItem.h"
#include "model/PlacardItems.h"
#include "model/PlayCalendar.h"

CPlayImageSource::CPlayImageSource() : m_null(new CPlayFileItemNull(nullptr)) {}

CPlayImageSource::~CPlayImageSource() = default;

bool CPlayImageSource::Bind(CPlayTime* clock, int camera, boost::shared_ptr<CPlayMonitorFileStoreCamera> store,
                            CMonitorReadyCollector* collector) {
  m_clock = clock;
  m_camera = camera;
  m_store = std::move(store);
  m_collector = collector;
  return true;
}

void CPlayImageSource::BeginFrame() {
  if (m_clock) {
    const PlayTimeValue now = m_clock->GetTime();
    m_frameSeconds = now.seconds;
    m_frameMicroseconds = now.microseconds;
  }
  m_current.reset();
  try {
    if (m_store) m_current = m_store->GetItemAt(m_frameSeconds, m_frameMicroseconds);
  } catch (const CAtlException&) {
    m_current.reset();
  }
  // From here to EndFrame the current item is not null, so a failed lookup shows the null item.
  if (!m_current) m_current = m_null;
  // The last frame's item frees its resources only once another item takes over, so consecutive
  // frames of one file keep them.
  if (m_previous && m_previous != m_current) {
    m_previous->ReleaseResources();
    m_previous.reset();
  }
  m_current->Lock();
}

BOOL32 CPlayImageSource::GetImage(platform::CImage* backBuffer) {
  if (!m_current) return 1;
  const bool ready = m_current->PrepareImage(backBuffer, m_frameSeconds, m_frameMicroseconds, m_monitor);
  if (m_collector) m_collector->SetReady(m_camera, ready);
  return 1;
}

void CPlayImageSource::Draw(QPainter* painter) {
  if (m_current) m_current->DrawPlacard(painter, m_frameSeconds, m_frameMicroseconds, m_monitor);
}

void CPlayImageSource::EndFrame() {
  if (!m_current) return;
  m_current->Unlock();
  m_previous = std::move(m_current);
  m_current.reset();
}
