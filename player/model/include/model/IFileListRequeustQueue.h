// The request queue of a monitor store: camera stores wake it when they are asked for a time
// in an hour they have not loaded, and the list-get worker takes its requests from it.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>

class CPlayMonitorFileStoreCamera;

class IFileListRequeustQueue {
 public:
  // List types: the hour before the selected hour, the selected hour, the hour after it.
  enum ListType : std::int32_t { kHourBefore = 1, kSelectedHour = 2, kHourAfter = 3 };

  struct Request {
    std::int32_t camera = 0;
    boost::shared_ptr<CPlayMonitorFileStoreCamera> store;
    std::int32_t listType = 0;
  };

  virtual ~IFileListRequeustQueue() = default;
  // Signals the queue's worker; takes no lock.
  virtual void Wake() = 0;
  virtual bool PopRequest(Request& out) = 0;
  virtual void RemoveRequest(const Request& request) = 0;
  virtual void OnRequestFailed(int camera) = 0;
};
