// The player's playback as items see it: the clock, status and speed, and the recorded bytes
// of a camera at a time.
#pragma once

#include "ToolbarAbi/AbiTypes.h"

#include <boost/shared_ptr.hpp>

// The recorded data of one file item: its time span and its bytes (not a copy).
class KESTRA_VISIBLE IPlayObject {
 public:
  virtual ~IPlayObject() = default;
  virtual timeval32 GetBeginTime() = 0;
  virtual timeval32 GetEndTime() = 0;
  // Begin and end equal.
  virtual BOOL32 IsSameRange(IPlayObject* other) = 0;
  // begin <= time < end.
  virtual BOOL32 Contains(timeval32 time) = 0;
  virtual BOOL32 HasData() = 0;
  // False past the size.
  virtual BOOL32 Seek(int position) = 0;
  // Copies from the read position and advances it; 0 at the end.
  virtual int Read(void* buffer, int length) = 0;
};

class KESTRA_VISIBLE IPlayExtension {
 public:
  // Told on the UI thread after the speed or the status changed.
  class KESTRA_VISIBLE IPlayExtensionListener {
   public:
    virtual ~IPlayExtensionListener() = default;
    virtual void OnSpeedChanged(IPlayExtension* extension) = 0;
    virtual void OnStatusChanged(IPlayExtension* extension) = 0;
  };

  virtual ~IPlayExtension() = default;
  virtual void AddListener(IPlayExtensionListener* listener) = 0;
  virtual void RemoveListener(IPlayExtensionListener* listener) = 0;
  // False (out untouched) when the camera has no recorded data at the time; otherwise out
  // holds a new play-data object of the file item that covers it.
  virtual BOOL32 GetPlayData(int camera, timeval32 time, boost::shared_ptr<IPlayObject>& out) = 0;
  virtual BOOL32 GetCurrentTime(timeval32* out) = 0;
  // 0 stopped, 1 playing, 2 playing in reverse, 3 paused (either direction), 4 anything else.
  virtual BOOL32 GetPlayStatus(int* out) = 0;
  virtual BOOL32 GetPlaySpeed(double* out) = 0;
};
