// The event-feed plug-in: a folder-watching thread that collects the picture files a camera
// uploads, groups them into events and reports them to its listener.
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "platform/export.h"

#include <exception>
#include <memory>
#include <string>

namespace KestraLib {

class CKeyValueList;
class CTimeStamp;
class CEventMotionConfig;

// The listener the host implements; every call comes from the feed's thread.
class KESTRA_VISIBLE IEventThreadCallback {
 public:
  virtual ~IEventThreadCallback() = default;
  virtual void OnAfterThreadStart(const CTimeStamp& time) = 0;
  virtual void OnEnterNewEvent() = 0;
  // One JPEG picture of the event, with its time stamp; the receiver owns it.
  virtual void OnAfterTakeEventBinary(int eventNumber, std::unique_ptr<CBinary> picture) = 0;
  // A file whose name does not fit the expected pattern.
  virtual void OnUnmatchedFile(const std::wstring& path) = 0;
  // The event is complete.
  virtual void OnAfterTakeEventInfo(int eventNumber, const CTimeStamp& eventTime,
                                    const CTimeStamp& firstPicture,
                                    const CTimeStamp& lastPicture) = 0;
  // The thread ends, with the error that ended it or null.
  virtual void OnBeforeThreadStop(const CTimeStamp& time, const std::exception* error) = 0;

 protected:
  IEventThreadCallback() = default;
  IEventThreadCallback(const IEventThreadCallback&) = delete;
  IEventThreadCallback& operator=(const IEventThreadCallback&) = delete;
};

// Exports CreateEventFeed / DeleteEventFeed. Calling order: Create; SetParameters once; Start;
// Delete after the folder thread has ended and been destroyed.
class KESTRA_VISIBLE IEventFeed {
 public:
  virtual ~IEventFeed() = default;
  // Stores copies; config is kept without being read.
  virtual void SetParameters(const ParameterMap& parameters, const CKeyValueList& config,
                             const CEventMotionConfig& event) = 0;
  // Makes and starts the folder thread and puts it into thread (destroying what it held).
  virtual void Start(std::unique_ptr<IThread>& thread, IEventThreadCallback* callback) = 0;

 protected:
  IEventFeed() = default;
  IEventFeed(const IEventFeed&) = delete;
  IEventFeed& operator=(const IEventFeed&) = delete;
};

}  // namespace KestraLib
