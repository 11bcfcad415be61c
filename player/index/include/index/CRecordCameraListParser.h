// Finds the cameras of a recording folder: walks the tree below it, recognises each camera
// folder by the first readable record file met in it, numbers the camera, reads its name from
// that file through the record store's reader, and reports one CameraRecordEntry per camera
// (appended to the caller's vector under the caller's lock, and told to every listener).
// Scans run synchronously on the caller's thread or on the parser's COM worker; one at a
// time (a request during a scan waits for it to end). Numbers and known folders live as long
// as the parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/CCameraRecordInfo.h"
#include "platform/sync.h"

class CRecordCameraListParser {
 public:
  // resultLock guards the vectors handed to Parse (null: the parser's own lock).
  explicit CRecordCameraListParser(platform::CRITICAL_SECTION* resultLock = nullptr);
  ~CRecordCameraListParser();
  CRecordCameraListParser(const CRecordCameraListParser&) = delete;
  CRecordCameraListParser& operator=(const CRecordCameraListParser&) = delete;

  // Prepares the worker (run by the constructor); false when it cannot serve asynchronous
  // scans.
  bool Initialize();
  // Stores the folder and the sink and scans, on the worker when asynchronous. Always true.
  bool Parse(const std::wstring& recordingFolder, std::vector<CameraRecordEntry>* sink, bool asynchronous);
  // Ends the parser for good: a running scan returns at its next stop test; the worker is
  // joined. Idempotent.
  void Stop();
  // Ends the parser's output without waiting: the vector handed to Parse receives nothing more
  // and a running scan returns at its next stop test. For an owner that holds the result lock.
  void DropResults();
  void AddListener(CCameraRecordInfo::IParserListener* listener);
  void RemoveListener(CCameraRecordInfo::IParserListener* listener);

  class Impl;

 private:
  Impl* m_impl;
};
