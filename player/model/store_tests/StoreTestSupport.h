// Shared by the store tests: a record-file item stand-in that records the states it is given
// (and can hold the worker inside a state change or a cancel check), a fixed play clock, and
// the client settings file of the test's own home.
#pragma once

#include "clock/PlayTime.h"
#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"
#include "model/IPlayFileItem.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace storetest {

// A gate a worker waits at until the test opens it.
class CGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  // Records that someone arrived, then waits (at most 20 s) for the gate.
  void Pass() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_arrived = true;
    m_changed.notify_all();
    m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_open; });
  }
  bool WaitArrived(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, limit, [&] { return m_arrived; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
  bool m_arrived = false;
};

// Every state change and cancel check of the stand-ins, in the order the workers made them.
class CJournal {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back(std::move(entry));
    m_changed.notify_all();
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
  }
  // Waits (bounded) until there are at least n entries.
  bool WaitFor(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, limit, [&] { return m_entries.size() >= n; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_entries;
};

class CItemStandIn final : public IPlayFileItem {
 public:
  CItemStandIn(std::string name, std::int64_t begin, std::int64_t end, CJournal* journal, int camera = 1)
      : IPlayFileItem(nullptr, camera, begin, end), m_name(std::move(name)), m_journal(journal) {}

  bool PrepareImage(platform::CImage*, int, int, IExternalMonitor*) override { return false; }
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override {}
  bool IsReady() override { return false; }
  bool IsPlaceholder() override { return false; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  void Lock() override {}
  void Unlock() override {}

  // The state is stored before the journal hears of it: a test that waited for the journal
  // entry reads the states after the worker wrote them.
  void SetState(int state) override {
    states.push_back(state);
    if (m_journal) m_journal->Add(m_name + ":" + std::to_string(state));
    if (onState) onState(state);
  }
  bool IsCancelled() override {
    if (m_journal) m_journal->Add(m_name + ":taken");
    if (onTaken) onTaken();
    return IPlayFileItem::IsCancelled();
  }

  std::function<void(int)> onState;  // runs inside SetState, on the worker
  std::function<void()> onTaken;     // runs inside IsCancelled, on the worker
  std::vector<int> states;           // written by one worker at a time

 private:
  std::string m_name;
  CJournal* m_journal;
};

// A clock standing at a time and a status, as the workers read them.
struct CFixedClock {
  CFixedClock(std::int64_t t, int playStatus) {
    clock.Attach(&speed, &status);
    status.SetStatus(playStatus);
    clock.SetTime(static_cast<int>(t), 0);
  }
  CPlayerSpeed speed;
  CPlayerStatus status;
  CPlayTime clock;
};

// The core-library folder of the decoders the record store converts with (H.264 with and
// without G.711, MPEG-4 with G.711), made once per process: the record store keeps the first
// model catalogue it loaded.
void UseDecoderLibrary();

// Writes KesClient.ini of the test's home with the lines of section "play" (none: no file).
void WriteClientSettings(const std::vector<std::string>& playLines);

}  // namespace storetest
