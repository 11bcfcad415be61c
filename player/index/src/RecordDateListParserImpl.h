// The shared state and worker of the date-list parsers; each layout supplies ParseFolder.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CParserWorker.h"
#include "index/CFolderWalk.h"
#include "index/CListenerSet.h"
#include "index/IRecordDateListParser.h"
#include "base/CUseComWorkerThread.h"
#include "platform/text.h"

class IRecordDateListParser::Impl : public CParserWorker {
 public:
  explicit Impl(platform::CRITICAL_SECTION* resultLock);
  ~Impl() override;

  HRESULT Execute(ATL::DWORD_PTR parameter, ATL::HANDLE object) override;
  // One level of the walk; false when the parse was stopped. An empty folder means the stored
  // one.
  virtual bool ParseFolder(const std::wstring& folder) = 0;

  bool Parse(const std::wstring& folder, std::vector<std::wstring>* datesOut, bool asynchronous, int recordKind);
  void Cancel();
  void Stop();

  CListenerSet<CCameraRecordInfo::IParserListener> m_listeners;

 protected:
  // Appends and tells a date not yet found by this parse.
  void Report(const std::wstring& date);
  bool IsFound(const std::wstring& date) const { return m_found.count(date) != 0; }
  bool Stopped() const { return m_stop.load(); }
  static void SleepOneMillisecond();

  CFolderWalk m_walk;
  std::wstring m_folder;
  int m_recordKind = 0;

 private:
  void Run();  // the parse of the stored request

  std::vector<std::wstring>* m_datesOut = nullptr;
  std::set<std::wstring, platform::Utf16Less> m_found;
  std::mutex m_runMutex;  // held by a parse and by the storing of a request
  std::atomic<bool> m_asyncPending{false};

 protected:
  // Set by the owning class's constructor after the derived Impl exists.
  friend class CRecordDateListParserBase;
};
