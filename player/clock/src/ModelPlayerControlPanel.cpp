/*
 * Forwards status, speed and time to three objects it does not own, and keeps the range, the span
 * lists and the flags itself. A status or speed change comes back through the callbacks of Impl,
 * whoever made it, so SetStatus and SetSpeed do not notify on their own. Changes to the model's
 * own state are announced by the method that makes them, where they are announced at all. The
 * status and speed objects must outlive the model, whose destructor unregisters from them.
 */
#include "clock/ModelPlayerControlPanel.h"

#include "clock/PlayerSpeed.h"
#include "clock/PlayerStatus.h"

#include <map>
#include <set>

class CModelPlayerControlPanel::Impl : public CPlayerStatus::IPlayerStatusListener,
                                       public CPlayerSpeed::IPlayerSpeedListener {
 public:
  Impl(CPlayerStatus* status, CPlayerSpeed* speed, CPlayTime* clock) : status(status), speed(speed), clock(clock) {
    status->AddListener(this);
    speed->AddListener(this);
  }
  ~Impl() override {
    status->RemoveListener(this);
    speed->RemoveListener(this);
  }

  // The previous status is not passed on; a listener reads the new one through GetStatus.
  void OnStatusChanged(int /*previousStatus*/) override { Notify(&IModelPlayerControlPanelListener::OnStatusChanged); }
  void OnSpeedChanged() override { Notify(&IModelPlayerControlPanelListener::OnSpeedChanged); }

  void Notify(void (IModelPlayerControlPanelListener::*slot)()) {
    // A snapshot: a listener may leave the set while it is told.
    const std::vector<IModelPlayerControlPanelListener*> snapshot(listeners.begin(), listeners.end());
    // The set is asked again before each call: if the first listener removes the second, the
    // second is skipped and may already be destroyed. A listener added during the round is not in
    // the snapshot and hears only later changes.
    for (IModelPlayerControlPanelListener* listener : snapshot)
      if (listeners.count(listener) != 0) (listener->*slot)();
  }

  static std::vector<TimeSpan64> Copy(const std::map<std::int64_t, TimeSpan64>& list) {
    std::vector<TimeSpan64> spans;
    spans.reserve(list.size());
    for (const auto& [start, span] : list) spans.push_back(span);
    return spans;
  }

  std::set<IModelPlayerControlPanelListener*> listeners;
  CPlayerStatus* status;
  CPlayerSpeed* speed;
  CPlayTime* clock;
  std::int64_t rangeStart = 0;
  std::int64_t rangeEnd = 0;
  // Keyed by start, so two spans with the same start cannot coexist. Overlapping spans with
  // different starts are kept as they are, not merged.
  std::map<std::int64_t, TimeSpan64> secondList;
  std::map<std::int64_t, TimeSpan64> firstList;
  bool busy = false;
  bool fastestSpeedOffered = false;
};

CModelPlayerControlPanel::CModelPlayerControlPanel(CPlayerStatus* status, CPlayerSpeed* speed, CPlayTime* clock)
    : m_impl(new Impl(status, speed, clock)) {}

CModelPlayerControlPanel::~CModelPlayerControlPanel() { delete m_impl; }

void CModelPlayerControlPanel::AddListener(IModelPlayerControlPanelListener* listener) { m_impl->listeners.insert(listener); }

void CModelPlayerControlPanel::RemoveListener(IModelPlayerControlPanelListener* listener) {
  m_impl->listeners.erase(listener);
}

int CModelPlayerControlPanel::GetStatus() const { return m_impl->status->GetStatus(); }

void CModelPlayerControlPanel::SetStatus(int status) { m_impl->status->SetStatus(status); }

double CModelPlayerControlPanel::GetSpeed() const { return m_impl->speed->GetSpeed(); }

void CModelPlayerControlPanel::SetSpeed(double speed) { m_impl->speed->SetSpeed(speed); }

double CModelPlayerControlPanel::GetClockSpeed() const { return m_impl->clock->GetSpeed(); }

// Not a plain read despite the const: asking the clock advances it, and on the thread that
// attached it this can run the limit listeners.
PlayTimeValue CModelPlayerControlPanel::GetTime() const { return m_impl->clock->GetTime(); }

// Uses MoveTime because the clock's own SetTime would also clear its range and reached flags.
void CModelPlayerControlPanel::SetTime(int seconds, int microseconds) { m_impl->clock->MoveTime(seconds, microseconds); }

TimeSpan64 CModelPlayerControlPanel::GetRange() const { return {m_impl->rangeStart, m_impl->rangeEnd}; }

void CModelPlayerControlPanel::SetRange(std::int64_t start, std::int64_t end) {
  m_impl->rangeStart = start;
  m_impl->rangeEnd = end;
  // Both lists are emptied before the notification, so a listener that reads them in
  // OnRangeChanged never sees spans of the old range.
  m_impl->firstList.clear();
  m_impl->secondList.clear();
  m_impl->Notify(&IModelPlayerControlPanelListener::OnRangeChanged);
}

bool CModelPlayerControlPanel::IsBusy() const { return m_impl->busy; }

void CModelPlayerControlPanel::SetBusy(bool busy) {
  m_impl->busy = busy;
  m_impl->Notify(&IModelPlayerControlPanelListener::OnBusyChanged);
}

bool CModelPlayerControlPanel::GetSecondFlag() const { return m_impl->fastestSpeedOffered; }

void CModelPlayerControlPanel::SetSecondFlag(bool offered) { m_impl->fastestSpeedOffered = offered; }

void CModelPlayerControlPanel::AddDownloadedRange(std::int64_t start, std::int64_t end, bool notify) {
  // With [100,110) stored, adding 100 to 130 changes nothing, yet listeners are still told if
  // notify is set.
  m_impl->firstList.emplace(start, TimeSpan64{start, end});
  if (notify) m_impl->Notify(&IModelPlayerControlPanelListener::OnDownloadedRangesChanged);
}

void CModelPlayerControlPanel::SetDownloadedRange2(std::int64_t start, std::int64_t end, bool notify) {
  // Here the same call does replace the span: [100,110) becomes [100,130).
  m_impl->secondList[start] = TimeSpan64{start, end};
  if (notify) m_impl->Notify(&IModelPlayerControlPanelListener::OnDownloadedRanges2Changed);
}

// Tells no listener, so a copy taken earlier stays in use until its holder asks again.
void CModelPlayerControlPanel::ClearDownloadedRanges2() { m_impl->secondList.clear(); }

std::vector<TimeSpan64> CModelPlayerControlPanel::GetDownloadedRanges() const { return Impl::Copy(m_impl->firstList); }

std::vector<TimeSpan64> CModelPlayerControlPanel::GetDownloadedRanges2() const { return Impl::Copy(m_impl->secondList); }
