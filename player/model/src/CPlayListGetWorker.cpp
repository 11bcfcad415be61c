/*
 * Fetches file lists for camera stores on a background thread. Each run of Execute pops one
 * request, asks the listener for that hour's items and events, hands them to the request's store
 * and takes the request off the queue. The store's trim generation, read before the listing, goes
 * along with the results so that a late one can be refused.
 */
#include "model/CPlayListGetWorker.h"

#include "WakeableComWorker.h"
#include "model/IFileListRequeustQueue.h"
#include "model/IPlayFileItem.h"

#include <boost/smart_ptr/shared_ptr.hpp>

#include <chrono>
#include <thread>

class CPlayListGetWorker::Impl final : public ATL::IWorkerThreadClient {
 public:
  ~Impl() override {
    if (m_thread.Started()) {
      // Cancel comes before Shutdown, so a long listing can break off instead of holding up the
      // thread's end.
      if (const auto listener = boost::atomic_load(&m_listener)) listener->Cancel();
      m_thread.Shutdown();
    }
    boost::atomic_store(&m_listener, boost::shared_ptr<IPlayListGetListener>());
  }

  bool Start(IFileListRequeustQueue* queue) {
    m_queue = queue;
    return m_thread.Start(this);
  }

  void Wake() { m_thread.Wake(); }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    IFileListRequeustQueue::Request request;
    if (m_queue->PopRequest(request)) {
      try {
        std::vector<boost::shared_ptr<IPlayFileItem>> items;
        std::vector<CPlayMonitorFileStoreCamera::TriggerEvent> events;
        const auto listener = boost::atomic_load(&m_listener);
        // A list read while the selected hour moves is for the old hour: the store refuses it
        // and the next update asks again.
        const std::uint64_t generation = request.store ? request.store->GetTrimGeneration() : 0;
        std::int64_t emptyHourTime = -1;
        const bool listed =
            listener && listener->GetHourList(request.camera, request.listType, items, events, emptyHourTime);
        using EAdd = CPlayMonitorFileStoreCamera::EAdd;
        const EAdd added = listed && request.store ? request.store->AddItemsOfGeneration(generation, items, events)
                                                   : EAdd::kNothingNew;
        // An hour read and found empty still counts as loaded, or GetItemAt would wake the queue
        // for it at each call.
        if (!listed && emptyHourTime >= 0 && request.store && request.listType == IFileListRequeustQueue::kSelectedHour)
          request.store->AddEmptyHourOfGeneration(generation, emptyHourTime);
        // No new item in the hour before or after means the recordings end on that side. A stale
        // result isn't kNothingNew and sets no limit.
        if (added == EAdd::kNothingNew && request.store) {
          if (request.listType == IFileListRequeustQueue::kHourBefore) request.store->SetLimitOfGeneration(generation, false);
          if (request.listType == IFileListRequeustQueue::kHourAfter) request.store->SetLimitOfGeneration(generation, true);
        }
      } catch (...) {
        m_queue->OnRequestFailed(request.camera);
      }
      m_queue->RemoveRequest(request);
      // One run takes one request, so another run is needed for the rest.
      m_thread.Again();
    }
    request = {};  // the camera store goes before the pause
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return S_OK;
  }
  HRESULT CloseHandle(ATL::HANDLE) override { return S_OK; }

  CWakeableComWorker m_thread;
  boost::shared_ptr<IPlayListGetListener> m_listener;  // through the atomic shared-pointer functions

 private:
  IFileListRequeustQueue* m_queue = nullptr;  // not owned
};

CPlayListGetWorker::CPlayListGetWorker() : m_impl(std::make_unique<Impl>()) {}
CPlayListGetWorker::~CPlayListGetWorker() = default;

bool CPlayListGetWorker::Start(IFileListRequeustQueue* queue) { return m_impl->Start(queue); }
void CPlayListGetWorker::SetListener(boost::shared_ptr<IPlayListGetListener> listener) {
  // SetListener may run while Execute reads the pointer, and the atomic store leaves the listener
  // in use alive through Execute's own copy.
  boost::atomic_store(&m_impl->m_listener, std::move(listener));
}
void CPlayListGetWorker::SetEnabled(bool enabled) { m_impl->m_thread.m_enabled = enabled; }
bool CPlayListGetWorker::IsEnabled() const { return m_impl->m_thread.m_enabled; }
void CPlayListGetWorker::Wake() { m_impl->Wake(); }
