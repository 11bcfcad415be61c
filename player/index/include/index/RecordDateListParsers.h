// The three date-list parsers: native trees (dates from record-file names, or from the
// trigger-event index of each leaf folder), export trees and snapshot trees (dates from the
// year and month-day folder names). They share every operation but the walk of one folder.
#pragma once

#include "index/IRecordDateListParser.h"

class CRecordDateListParserBase : public IRecordDateListParser {
 public:
  ~CRecordDateListParserBase() override;
  CRecordDateListParserBase(const CRecordDateListParserBase&) = delete;
  CRecordDateListParserBase& operator=(const CRecordDateListParserBase&) = delete;

  bool Parse(const std::wstring& folder, std::vector<std::wstring>* datesOut, bool asynchronous,
             int recordKind) override;
  void Stop() override;
  void DropResults() override;
  void AddListener(CCameraRecordInfo::IParserListener* listener);
  void RemoveListener(CCameraRecordInfo::IParserListener* listener);
  // Prepares the worker (run by the constructor); false when only synchronous parses can run.
  bool Initialize();
  // A signalled parse that has not started does not start, a running one returns at its next
  // stop test; the stored folder is emptied. Does not wait.
  void Cancel();

 protected:
  explicit CRecordDateListParserBase(Impl* impl);

 private:
  Impl* m_impl;
};

class CNativeRecordDateListParser final : public CRecordDateListParserBase {
 public:
  // resultLock guards the vectors handed to Parse (null: the parser's own lock).
  explicit CNativeRecordDateListParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  class Impl;
};

class CExportRecordDateListParser final : public CRecordDateListParserBase {
 public:
  explicit CExportRecordDateListParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  class Impl;
};

class CSnapRecordDateListParser final : public CRecordDateListParserBase {
 public:
  explicit CSnapRecordDateListParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  class Impl;
};
