// The recorded-play model driven without a window: the real record information over a
// recording folder, the monitor store of one camera's record kind (continuous, event or
// trigger event), and a play clock the caller moves. Used by play_model_run (which prints each
// tick) and by the model's end-to-end tests.
#pragma once

#include "clock/DownloadedRanges.h"
#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "index/CCameraRecordInfo.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayMonitorFileStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace playmodel {

// One item of the camera's store as a tick sees it.
struct ItemState {
  std::string kind;  // "file", "event", "nodata", "limit", "placard"
  std::int64_t begin = 0, end = 0;
  int state = -1;      // file and event items: 0 to 5
  bool drawn = false;  // file and event items: ready with its frame drawer, or broken with its placard
  friend bool operator==(const ItemState&, const ItemState&) = default;
};

struct Tick {
  std::int64_t time = 0;
  ItemState at;                 // the item at the clock time
  std::vector<ItemState> items;  // every item from three hours before to four after
};

class CPlayModelRun {
 public:
  // Scans the folder's cameras and selects the camera; Ok() tells whether it was found. The
  // store is of the camera's record kind.
  CPlayModelRun(const std::wstring& folder, int camera);
  ~CPlayModelRun();
  CPlayModelRun(const CPlayModelRun&) = delete;
  CPlayModelRun& operator=(const CPlayModelRun&) = delete;

  bool Ok() const { return m_found; }
  // The index's record kind of the camera (1 continuous, 2 event, 4 trigger event).
  int RecordKind() const { return m_kind; }
  IPlayMonitorFileStore& Store() { return *m_store; }
  const boost::shared_ptr<CPlayMonitorFileStoreCamera>& CameraStore() const { return m_cameraStore; }
  CPlayTime& PlayClock() { return m_clock; }
  CPlayerStatus& Status() { return m_status; }
  CPlayerSpeed& Speed() { return m_speed; }
  CDownloadedRanges& Ranges() { return m_ranges; }
  // Opens the store at the time (selected time and clock), resumes its thread.
  bool Open(std::int64_t start, int status);
  // A jump: the selected time and the clock move there, the store is woken.
  void Jump(std::int64_t t);
  void SetStatus(int status) { m_status.SetStatus(status); }
  // Moves the clock (the selected time stays) and reports.
  Tick At(std::int64_t t);

  static std::string Text(const ItemState& item);
  static std::string Clock(std::int64_t t);
  static ItemState StateOf(const boost::shared_ptr<IPlayFileItem>& item);

 private:
  void Select(std::int64_t t);

  bool m_found = false;
  int m_camera = 0;
  int m_kind = 0;
  CPlayerSpeed m_speed;
  CPlayerStatus m_status;
  CPlayTime m_clock;
  CDownloadedRanges m_ranges;
  CCameraRecordInfo m_info;
  std::unique_ptr<IPlayMonitorFileStore> m_store;
  boost::shared_ptr<CPlayMonitorFileStoreCamera> m_cameraStore;
};

}  // namespace playmodel
