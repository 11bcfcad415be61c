// One picture received by FTP, named YYYYMMDDhhmmss<letter>hhmmss_<sequence>.jpg: the date, the
// event's time, a letter of "masnfi", the picture's time and its number within its second.
#pragma once

#include "events/FtpEventReceiver.h"

#include <memory>
#include <string>

class EventFile : public KestraLib::FtpEventReceiver::IGroupFile {
 public:
  EventFile();
  ~EventFile() override;

  // A name that is not a regular file of at most kMaxPictureBytes is never received.
  static bool IsReceivable(const std::wstring& folder, const std::wstring& name);

  // False when the name does not match, its date is no calendar date, its sequence is no int,
  // or its times lie outside what the time stamps hold (1970 to 3000).
  bool Parse(const std::wstring& folder, const std::wstring& name) override;
  std::wstring GetName() const override;
  std::wstring GetFolder() const;
  std::wstring GetPath() const override;
  // The picture time with sequence * 1000 / divisor milliseconds.
  KestraLib::CTimeStamp GetTimeStamp() const override;
  std::wstring GetEventName() const override;
  KestraLib::CTimeStamp GetEventTime() const override;
  bool IsSameTime(const EventFile& other) const;
  int GetSequence() const override;
  void SetDivisor(int divisor) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// One event of received pictures; its pictures of one second share that second's 1000 ms.
class EventData : public KestraLib::FtpEventReceiver::IGroupEventData<EventFile, KestraLib::FtpEventReceiver::JpegReader> {
 public:
  using File = EventFile;
  using IGroupEventData::IGroupEventData;
  void Deliver() override;
  KestraLib::CTimeStamp GetEventTime() const override;
  virtual void AssignDivisors();
};
