// The FTP-upload event receiver: a worker polls the upload folder every 500 ms, a group manager
// sorts the received pictures into open events by the event time of their names, and an event
// is delivered once no file has joined it for Event.ReceiveTimeOut seconds. Several events can
// be open at once.
#pragma once

#include "KestraLib/EventFeed.h"
#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/Plugin.h"
#include "KestraLib/Thread.h"
#include "KestraLib/TimeStamp.h"
#include "platform/folder_listing.h"

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <string>

namespace KestraLib::FtpEventReceiver {

// The largest picture read; a larger file is reported as unmatched and left in the folder.
inline constexpr std::uint64_t kMaxPictureBytes = 16u << 20;

// A logic error of the receiver: revision, source text, line and message.
[[noreturn]] void ThrowLogic(const char* source, int line, const wchar_t* message);

class ITimeStampFile {
 public:
  ITimeStampFile() = default;
  ITimeStampFile(const ITimeStampFile&) = delete;
  ITimeStampFile& operator=(const ITimeStampFile&) = delete;
  virtual ~ITimeStampFile() = default;
  virtual bool Parse(const std::wstring& folder, const std::wstring& name) = 0;
  virtual std::wstring GetName() const = 0;
  virtual std::wstring GetPath() const = 0;
  virtual CTimeStamp GetTimeStamp() const = 0;
};

class IGroupFile : public ITimeStampFile {
 public:
  virtual std::wstring GetEventName() const = 0;
  virtual CTimeStamp GetEventTime() const = 0;
  virtual int GetSequence() const = 0;
  virtual void SetDivisor(int divisor) = 0;
};

// The receiver's information, shared by the taker and the threads started from it.
class EventInfo {
 public:
  struct Impl {
    ParameterMap parameters;  // kept, not read
    CEventMotionConfig config;
    std::atomic<IEventThreadCallback*> listener{nullptr};
  };
  EventInfo() : m_impl(std::make_shared<Impl>()) {}
  explicit EventInfo(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
  Impl& operator*() const { return *m_impl; }
  Impl* operator->() const { return m_impl.get(); }
  IEventThreadCallback& Listener() const { return *m_impl->listener.load(); }

 private:
  std::shared_ptr<Impl> m_impl;
};

class IEventManager {
 public:
  IEventManager() = default;
  IEventManager(const IEventManager&) = delete;
  IEventManager& operator=(const IEventManager&) = delete;
  virtual ~IEventManager() = default;
  virtual void Update(const std::set<std::wstring>& names) = 0;
};

// Names of the folder's entries, those beginning with "." left out; empty when the folder
// cannot be listed.
std::set<std::wstring> TakeFolderSnapshot(const std::wstring& folder);

// Reads a received picture (a regular file not in use, through no link, at most
// kMaxPictureBytes) stamped with the file's time, then deletes it inside its folder.
struct JpegReader {
  template <class File>
  static std::unique_ptr<CBinary> Read(const File& file) {
    return ReadPath(file.GetFolder(), file.GetName(), file.GetTimeStamp());
  }
  static std::unique_ptr<CBinary> ReadPath(const std::wstring& folder, const std::wstring& name,
                                           const CTimeStamp& stamp);
};

// The data of one open event.
template <class File, class Reader>
class IGroupEventData {
 public:
  IGroupEventData(int number, const EventInfo& info)
      : number(number), receiveTimeOut(info->config.GetReceiveTimeOut()), listener(&info.Listener()) {}
  IGroupEventData(const IGroupEventData&) = delete;
  IGroupEventData& operator=(const IGroupEventData&) = delete;
  virtual ~IGroupEventData() = default;

  virtual int GetNumber() const { return number; }
  virtual std::wstring GetEventName() const {
    if (files.empty()) ThrowLogic(kSource, 79, L"no EventFile");
    return (*files.begin())->GetEventName();
  }
  virtual bool HasFile(const std::wstring& name) const {
    for (const auto& f : files)
      if (f->GetName() == name) return true;
    return false;
  }
  virtual void AddFile(std::shared_ptr<File> file) {
    if (!files.empty() && file->GetEventName() != GetEventName()) ThrowLogic(kSource, 102, L"mismatch EventName");
    lastAdded = CTimeStamp();
    files.insert(std::move(file));
  }
  // No file has joined for receiveTimeOut seconds and none is still being uploaded.
  virtual bool IsComplete() {
    if (files.empty()) ThrowLogic(kSource, 113, L"no EventFile");
    if (!(std::int64_t(receiveTimeOut) * 1000 < std::int64_t(lastAdded.DiffMilliseconds(CTimeStamp())))) return false;
    for (const auto& f : files)
      if (probe.IsInUse(f->GetPath())) return false;
    return true;
  }
  virtual void Deliver() {
    for (const auto& f : files) {
      std::unique_ptr<CBinary> picture = Reader::Read(*f);
      probe.Forget(f->GetPath());
      if (picture) listener->OnAfterTakeEventBinary(number, std::move(picture));
    }
    if (files.empty()) ThrowLogic(kSource, 161, L"no EventFile");
    listener->OnAfterTakeEventInfo(number, GetEventTime(), (*files.begin())->GetTimeStamp(),
                                   (*files.rbegin())->GetTimeStamp());
  }
  virtual CTimeStamp GetEventTime() const = 0;

 protected:
  static constexpr const char* kSource = "common/GroupEvent/IGroupEventData";
  // Files in stamp order; equal stamps are told apart by name, so that both are kept.
  struct ByStamp {
    bool operator()(const std::shared_ptr<File>& a, const std::shared_ptr<File>& b) const {
      const CTimeStamp sa = a->GetTimeStamp(), sb = b->GetTimeStamp();
      if (sa.GetTime() != sb.GetTime()) return sa.GetTime() < sb.GetTime();
      if (sa.GetMillitm() != sb.GetMillitm()) return sa.GetMillitm() < sb.GetMillitm();
      return a->GetName() < b->GetName();
    }
  };

  int number;
  int receiveTimeOut;  // seconds
  IEventThreadCallback* listener;
  std::set<std::shared_ptr<File>, ByStamp> files;
  CTimeStamp lastAdded;
  platform::CFileUseProbe probe;
};

namespace detail {

template <class Data>
class GroupManager : public IEventManager {
 public:
  explicit GroupManager(const EventInfo& info) : info(info) {}
  void Update(const std::set<std::wstring>& names) override {
    AddFiles(names);
    DeliverCompleted();
  }
  virtual void AddFiles(const std::set<std::wstring>& names) {
    const std::wstring folder = info->config.GetFolder();
    for (const std::wstring& name : names) {
      if (IsKnownFile(name)) continue;
      auto file = std::make_shared<typename Data::File>();
      if (Data::File::IsReceivable(folder, name) && file->Parse(folder, name))
        AssignFile(std::move(file));
      else
        ReportUnmatched(platform::JoinFolder(folder, name));
    }
  }
  virtual void DeliverCompleted() {
    for (auto it = events.begin(); it != events.end();) {
      if ((*it)->IsComplete()) {
        (*it)->Deliver();
        it = events.erase(it);
      } else {
        ++it;
      }
    }
  }
  virtual bool IsKnownFile(const std::wstring& name) const {
    for (const auto& e : events)
      if (e->HasFile(name)) return true;
    return false;
  }
  virtual void AssignFile(std::shared_ptr<typename Data::File> file) {
    const std::wstring eventName = file->GetEventName();
    for (const auto& e : events)
      if (e->GetEventName() == eventName) {
        e->AddFile(std::move(file));
        return;
      }
    ++count;
    auto event = std::make_shared<Data>(count, info);
    info.Listener().OnEnterNewEvent();
    event->AddFile(std::move(file));
    events.push_back(std::move(event));
  }
  virtual void ReportUnmatched(const std::wstring& path) { info.Listener().OnUnmatchedFile(path); }

 protected:
  int count = 0;
  EventInfo info;
  std::list<std::shared_ptr<Data>> events;
};

struct ManagerFactory {
  struct Impl {
    virtual ~Impl() = default;
    virtual std::unique_ptr<IEventManager> CreateManager(const EventInfo& info) = 0;
  };
  template <class Manager>
  struct Holder : Impl {
    std::unique_ptr<IEventManager> CreateManager(const EventInfo& info) override {
      return std::make_unique<Manager>(info);
    }
  };
};

// The worker: polls the folder every 500 ms (waiting on its stop event) and updates the manager.
class MotionThread : public CWorkerThread {
 public:
  MotionThread(const EventInfo& info, std::shared_ptr<ManagerFactory::Impl> factory)
      : m_info(info), m_factory(std::move(factory)) {}
  ~MotionThread() override { StopAndJoin(); }

 protected:
  void ThreadMain() override;

 private:
  EventInfo m_info;
  std::shared_ptr<ManagerFactory::Impl> m_factory;
  std::wstring m_folder;
  std::unique_ptr<IEventManager> m_manager;
};

}  // namespace detail

template <class Manager>
class BinaryTaker : public IEventFeed {
 public:
  BinaryTaker() = default;
  BinaryTaker(const BinaryTaker&) = delete;
  BinaryTaker& operator=(const BinaryTaker&) = delete;

  void SetParameters(const ParameterMap& parameters, const CKeyValueList&, const CEventMotionConfig& config) override {
    auto impl = std::make_shared<EventInfo::Impl>();
    impl->parameters = parameters;
    impl->config = config;
    m_info = EventInfo(std::move(impl));
  }
  void Start(std::unique_ptr<IThread>& thread, IEventThreadCallback* listener) override {
    StartThread(thread, listener, m_info, std::make_shared<detail::ManagerFactory::Holder<Manager>>());
  }

 private:
  EventInfo m_info;
};

// Stores the listener in the information (threads started from it see it too), then starts a
// worker into thread. A null listener is refused before anything starts.
void StartThread(std::unique_ptr<IThread>& thread, IEventThreadCallback* listener, const EventInfo& info,
                 std::shared_ptr<detail::ManagerFactory::Impl> factory);

template <class EventData>
using GroupBinaryTaker = BinaryTaker<detail::GroupManager<EventData>>;

}  // namespace KestraLib::FtpEventReceiver
