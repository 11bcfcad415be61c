// The model behind the player's control panel: it wraps the player's status, speed and clock,
// keeps the range being played, two span lists for the track bar and a busy flag, and relays
// every change to its listeners. It takes no lock of its own: notifications run on the
// caller's thread, and listeners that touch windows only post messages.
#pragma once

#include "clock/PlayTime.h"
#include "clock/TimeSpan.h"

#include <cstdint>
#include <vector>

class CPlayerSpeed;
class CPlayerStatus;

class CModelPlayerControlPanel {
 public:
  // Every slot has an empty default.
  class IModelPlayerControlPanelListener {
   public:
    virtual ~IModelPlayerControlPanelListener() = default;
    virtual void OnSpeedChanged() {}
    virtual void OnStatusChanged() {}
    virtual void OnRangeChanged() {}
    virtual void OnReserved() {}  // never sent
    virtual void OnDownloadedRangesChanged() {}
    virtual void OnDownloadedRanges2Changed() {}
    virtual void OnBusyChanged() {}
  };

  // Registers with the status and speed objects (not owned) until destroyed.
  CModelPlayerControlPanel(CPlayerStatus* status, CPlayerSpeed* speed, CPlayTime* clock);
  ~CModelPlayerControlPanel();
  CModelPlayerControlPanel(const CModelPlayerControlPanel&) = delete;
  CModelPlayerControlPanel& operator=(const CModelPlayerControlPanel&) = delete;

  void AddListener(IModelPlayerControlPanelListener* listener);
  void RemoveListener(IModelPlayerControlPanelListener* listener);

  int GetStatus() const;
  void SetStatus(int status);
  double GetSpeed() const;
  void SetSpeed(double speed);
  // The speed the clock really runs at.
  double GetClockSpeed() const;

  PlayTimeValue GetTime() const;
  // Moves the clock and restarts its tick base; no notification.
  void SetTime(int seconds, int microseconds);

  TimeSpan64 GetRange() const;
  // Stores the range, empties both span lists and always notifies.
  void SetRange(std::int64_t start, std::int64_t end);

  bool IsBusy() const;
  // Always notifies, also for an unchanged value.
  void SetBusy(bool busy);

  // Whether the x20 speed is offered; no notification.
  bool GetSecondFlag() const;
  void SetSecondFlag(bool offered);

  // First list: a span already stored under the same start stays.
  void AddDownloadedRange(std::int64_t start, std::int64_t end, bool notify);
  // Second list: replaces a span stored under the same start.
  void SetDownloadedRange2(std::int64_t start, std::int64_t end, bool notify);
  void ClearDownloadedRanges2();
  // Copies in ascending order of start.
  std::vector<TimeSpan64> GetDownloadedRanges() const;
  std::vector<TimeSpan64> GetDownloadedRanges2() const;

 private:
  class Impl;
  Impl* m_impl;
};
