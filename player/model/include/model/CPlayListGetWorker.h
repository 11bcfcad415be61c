// The list-get worker of a monitor store: on its own COM thread (single-threaded apartment,
// below normal priority) it takes one request of the store's queue per run, asks the list
// getter for the items and trigger events of the requested hour and hands them to the
// camera's store. When the hour before or after brings nothing new, the matching limit
// placard is set; a selected hour whose list came back without a record file is marked loaded
// with nothing in it (a list that could not be read marks nothing); a getter or store that throws is reported to the queue. The request is
// removed either way and the worker runs again until the queue is empty.
#pragma once

#include "model/CPlayMonitorFileStoreCamera.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class IFileListRequeustQueue;
class IPlayFileItem;

class CPlayListGetWorker {
 public:
  class IPlayListGetListener {
   public:
    virtual ~IPlayListGetListener() = default;
    // Fills the items and trigger events of the hour named by the list type (1 the hour before
    // the selected hour, 2 the selected hour, 3 the hour after); false when no list came.
    virtual bool GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                         std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events) = 0;
    // As GetList; emptyHourTime receives a time of the selected hour when its list came back
    // whole without a record file (the hour is then loaded with nothing in it), else -1. A list
    // that could not be read is no empty hour.
    virtual bool GetHourList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                             std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events,
                             std::int64_t& emptyHourTime) {
      emptyHourTime = -1;
      return GetList(camera, listType, items, events);
    }
    // Asks a GetList in progress to stop as soon as it can.
    virtual void Cancel() = 0;
  };

  CPlayListGetWorker();
  // When started: cancels the listener, then stops the thread (at most 10 s wait, then joined).
  ~CPlayListGetWorker();
  CPlayListGetWorker(const CPlayListGetWorker&) = delete;
  CPlayListGetWorker& operator=(const CPlayListGetWorker&) = delete;

  // False when the thread, its COM apartment or its work event cannot be had.
  bool Start(IFileListRequeustQueue* queue);
  void SetListener(boost::shared_ptr<IPlayListGetListener> listener);
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  // Signals the work event when enabled.
  void Wake();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
