/*
 * Drives a file store for one camera with a clock set by hand, and reports what the store holds at
 * a given time as plain values and text. The constructor looks up the camera and picks the store
 * class, Open starts the store, and Jump or At then move the clock. At uses the camera store
 * fetched by Open, so it needs an Open that returned true. StateOf flattens an item into an
 * ItemState, which Text and Clock turn into a readable line.
 */
#include "playmodel/PlayModelRun.h"

#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayFileItemDrawEvent.h"
#include "model/CPlayFileItemEvent.h"
#include "model/CPlayMonitorFileStoreBasic.h"
#include "model/CPlayMonitorFileStoreEvent.h"
#include "model/CPlayMonitorFileStoreTriggerEvent.h"
#include "model/IPlayFileItem.h"
#include "model/PlayCalendar.h"
#include "model/StateDrawers.h"
#include "index/IndexKinds.h"
#include "platform/clock.h"

#include <cstdio>

namespace playmodel {

CPlayModelRun::CPlayModelRun(const std::wstring& folder, int camera) : m_camera(camera) {
  m_clock.Attach(&m_speed, &m_status);
  // The loop goes on after a match, so of two entries with the same number the last one stays
  // selected. Without a match the store class below follows from the value m_kind already had.
  for (const CameraRecordEntry& entry : m_info.GetCameraList(folder, false)) {
    if (entry.number != camera) continue;
    m_info.SelectCamera(entry);
    m_kind = entry.recordKind;
    m_found = true;
  }
  if (m_kind == IndexRecordKind::kEvent)
    m_store = std::make_unique<CPlayMonitorFileStoreEvent>();
  else if (m_kind == IndexRecordKind::kTriggerEvent)
    m_store = std::make_unique<CPlayMonitorFileStoreTriggerEvent>();
  else
    m_store = std::make_unique<CPlayMonitorFileStoreBasic>();
}

CPlayModelRun::~CPlayModelRun() {
  // The camera store is let go before the store that supplied it is stopped.
  m_cameraStore.reset();
  m_store->Stop();
}

void CPlayModelRun::Select(std::int64_t t) {
  std::tm f{};
  platform::LocalTime64(t, &f);
  m_info.SetSelectedTime(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, 0);
}

bool CPlayModelRun::Open(std::int64_t start, int status) {
  m_status.SetStatus(status);
  // Selected time and clock are set first, so both already show the start when the store receives
  // them.
  Select(start);
  m_clock.SetTime(static_cast<int>(start), 0);
  if (!m_store->Open(&m_clock, &m_status, &m_speed, &m_ranges, nullptr, &m_info)) return false;
  m_store->SetCameras({m_camera});
  m_store->GetCameraStore(m_cameraStore, m_camera);
  m_store->Resume();
  m_store->Wake();
  return m_cameraStore != nullptr;
}

void CPlayModelRun::Jump(std::int64_t t) {
  Select(t);
  m_clock.SetTime(static_cast<int>(t), 0);
  m_store->Wake();
}

ItemState CPlayModelRun::StateOf(const boost::shared_ptr<IPlayFileItem>& item) {
  ItemState out;
  if (!item) return out;
  if (auto* file = dynamic_cast<CPlayFileItemBasic*>(item.get())) {
    out.kind = "file";
    out.begin = file->GetBeginTime();
    out.end = file->GetEndTime();
    out.state = file->GetState();
    const auto drawer = file->GetDrawer();
    // The drawer's type must fit the state: the file drawer when ready, the broken drawer when
    // broken. In other states this is false, which Text shows as "waiting".
    out.drawn = (out.state == IPlayFileItem::kReady && dynamic_cast<CPlayFileItemDrawBasic*>(drawer.get())) ||
                (out.state == IPlayFileItem::kBroken && dynamic_cast<CPlayDrawerBroken*>(drawer.get()));
    return out;
  }
  if (auto* event = dynamic_cast<CPlayFileItemEvent*>(item.get())) {
    out.kind = "event";
    out.begin = event->GetBeginTime();
    out.end = event->GetEndTime();
    out.state = event->GetState();
    const auto drawer = event->GetDrawer();
    out.drawn = (out.state == IPlayFileItem::kReady && dynamic_cast<CPlayFileItemDrawEvent*>(drawer.get())) ||
                (out.state == IPlayFileItem::kBroken && dynamic_cast<CPlayDrawerBroken*>(drawer.get()));
    return out;
  }
  out.begin = item->GetBeginTime();
  out.end = item->GetEndTime();
  // An item that is no limit is "nodata" if it spans time and "placard" if its end is not after
  // its begin.
  out.kind = item->IsLimit() ? "limit" : out.end > out.begin ? "nodata" : "placard";
  return out;
}

Tick CPlayModelRun::At(std::int64_t t) {
  m_clock.SetTime(static_cast<int>(t), 0);
  Tick tick;
  tick.time = t;
  tick.at = StateOf(m_cameraStore->GetItemAt(static_cast<int>(t), 0));
  // The range is counted from the start of the hour: 10:25 gives 07:00 to 14:00. If that start
  // cannot be computed, t itself is used.
  std::int64_t hour = t;
  try {
    hour = playcalendar::LocalHourStart(t);
  } catch (...) {
  }
  for (const auto& item : m_cameraStore->GetItemsInRange(hour - 3 * 3600, hour + 4 * 3600))
    tick.items.push_back(StateOf(item));
  return tick;
}

std::string CPlayModelRun::Clock(std::int64_t t) {
  std::tm f{};
  if (!platform::LocalTime64(t, &f)) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                f.tm_hour, f.tm_min, f.tm_sec);
  return text;
}

std::string CPlayModelRun::Text(const ItemState& item) {
  if (item.kind.empty()) return "none";
  std::string text = item.kind;
  if (item.kind == "file" || item.kind == "event" || item.kind == "nodata")
    text += " [" + Clock(item.begin) + " " + Clock(item.end) + ")";
  if (item.kind == "file" || item.kind == "event") text += " state " + std::to_string(item.state) + (item.drawn ? "" : " waiting");
  return text;
}

}  // namespace playmodel
