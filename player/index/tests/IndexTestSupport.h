// What the index tests share: the record store's reader and the recording-server client
// registered in the test process's own class registry, a listener that records every call
// with a lock, and waits with a time limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/CCameraRecordInfo.h"

namespace indextest {

// Surrounds a parser under test with what it needs: modules registered by running the registration
// tool through the shell, a polling wait, and a listener that stores each call it gets. Callbacks
// append under the listener's one mutex, and a test polls WaitFor with a condition that reads
// through Copy, so the calling thread and the test thread meet at that lock.
inline int RunRegsvr(const std::string& arguments) {
  const std::string command = std::string("'") + KESTRA_REGSVR + "' " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, so the exit code has to be unpacked; a command ended by a
  // signal gives -1, which matches no exit code (0 to 255).
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The ASSERT macros return from this function only; when SetUp calls it, a failure here still
// keeps the test body from running.
inline void RegisterReaders() {
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
  ASSERT_EQ(RunRegsvr(std::string("'") + KESTRA_RECSERVERCLIENT_MODULE + "'"), 0);
}

inline void UnregisterTriggerEvents() {
  ASSERT_EQ(RunRegsvr(std::string("-u '") + KESTRA_RECSERVERCLIENT_MODULE + "'"), 0);
}

// Polls until the condition holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // Looked at only after a failed try, so the condition runs at least once even with a zero
    // limit.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class CRecordingListener : public CCameraRecordInfo::IParserListener {
 public:
  void OnCameraFound(CameraRecordEntry entry) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    cameras.push_back(entry);
  }
  void OnDateFound(std::wstring date) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    dates.push_back(date);
  }
  void OnTimeFound(std::wstring date, std::wstring time) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    times.push_back(date + L" " + time);
  }
  void OnFileFound(RecordFileEntry entry) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    files.push_back(entry);
  }
  void OnCameraSelected(CameraRecordEntry entry) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    selected.push_back(entry);
  }
  void OnDateTimeSelected(int year, int month, int day, int hour, int minute, int second, int fraction) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    selections.push_back({year, month, day, hour, minute, second, fraction});
  }
  void OnSelectionCleared() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++cleared;
  }

  // The return value is copied before the guard releases the mutex, so the caller gets a stable
  // snapshot; the argument must be a member of this same listener.
  template <class T>
  T Copy(const T& member) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return member;
  }

  std::vector<CameraRecordEntry> cameras;
  std::vector<std::wstring> dates;
  std::vector<std::wstring> times;
  std::vector<RecordFileEntry> files;
  std::vector<CameraRecordEntry> selected;
  std::vector<std::vector<int>> selections;
  int cleared = 0;

 private:
  mutable std::mutex m_mutex;
};

}  // namespace indextest
