// The dates on which one camera has recordings, for one folder layout: each new date
// (YYYYMMDD) is appended to the caller's vector (under the caller's lock) and told to every
// listener, once per parse, in the order found.
#pragma once

#include <string>
#include <vector>

#include "index/CCameraRecordInfo.h"
#include "platform/sync.h"

class IRecordDateListParser {
 public:
  virtual ~IRecordDateListParser();
  // Stores the request, empties the found dates and clears the stop flag; parses on the worker
  // when asynchronous, else on the caller's thread. A request that arrives while a parse runs
  // waits for it to end. Always true.
  virtual bool Parse(const std::wstring& folder, std::vector<std::wstring>* datesOut, bool asynchronous,
                     int recordKind) = 0;
  // Ends the parser for good: the worker is joined. Idempotent.
  virtual void Stop() = 0;
  // Ends the parser's output without waiting: the vector handed to Parse receives nothing more
  // and a running parse returns at its next stop test. For an owner that holds the result lock.
  virtual void DropResults() = 0;

  class Impl;
};
