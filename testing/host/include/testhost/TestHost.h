// The test host of every plug-in test: it loads a plug-in module through the real loader and
// its Create export, implements the callback interfaces of every kind, records each callback
// with the thread it came on, and waits for callbacks with time-outs.
//
//   KestraTest::CTestHost host(KestraTest::TestModuleFolder());
//   auto taker = host.Create<KestraLib::IBinaryTakerLive>(L"TestBinaryTakerLive");
//   taker->Initialize(...);
//   std::unique_ptr<KestraLib::IThread> thread;
//   taker->StartMotionThread(thread, host.MotionCallback());
//   ASSERT_TRUE(host.Journal().WaitForCount(Stream::Motion, Call::Binary, 3, 5s));
//   ASSERT_TRUE(KestraTest::StopAndWait(*thread, 5s));
//   EXPECT_EQ(host.Journal().Calls(Stream::Motion).front(), Call::ThreadStart);
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/CameraController.h"
#include "KestraLib/Exception.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/EventFeed.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/LogWriter.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/TimeStamp.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace KestraTest {

// The run-time folders of the build: the core-library folder with the real plug-ins, and the
// folder of the test plug-in modules.
std::wstring KestraLibFolder();
std::wstring TestModuleFolder();

// Which callback object a record came through.
enum class Stream { Motion, Audio, Send, Event };

// What was called. The network states are shared by motion, audio and send callbacks; the
// thread start and stop also by the event listener.
enum class Call {
  ThreadStart,    // OnAfterThreadStart
  EnterEnable,    // OnEnterEnable
  EnterConnect,   // OnEnterConnect
  EnterWork,      // OnEnterWork
  EnterCleanup,   // OnEnterCleanup
  EnterSleep,     // OnEnterSleep
  EnterDisable,   // OnEnterDisable
  ThreadStop,     // OnBeforeThreadStop
  ConfigChange,   // OnAfterChangeMotionConfig / OnAfterChangeAudioConfig
  Binary,         // OnAfterTakeMotionBinary / OnAfterTakeAudioBinary / OnAfterTakeEventBinary
  NewEvent,       // OnEnterNewEvent
  UnmatchedFile,  // OnUnmatchedFile
  EventInfo,      // OnAfterTakeEventInfo
};

const char* ToString(Stream stream);
const char* ToString(Call call);

// One callback as it arrived.
struct CCallRecord {
  Stream stream;
  Call call;
  std::thread::id thread;  // the thread the call came on
  std::size_t sequence;    // position among all records of the journal
  std::chrono::steady_clock::time_point arrived;  // when the journal took it
  std::optional<KestraLib::CTimeStamp> time;  // the stamp handed with a state call
  // The error handed with OnEnterSleep / OnBeforeThreadStop, kept as the contract asks (a
  // CException by Clone, others by copy); null when none was given.
  std::shared_ptr<const std::exception> error;
  std::shared_ptr<const KestraLib::CBinary> binary;  // frames, audio blocks, event pictures
  std::optional<KestraLib::CMotionConfig> motionConfig;
  std::optional<KestraLib::CAudioConfig> audioConfig;
  int eventNumber = -1;
  std::wstring path;  // OnUnmatchedFile
  std::optional<KestraLib::CTimeStamp> eventTime, firstPicture, lastPicture;  // OnAfterTakeEventInfo

  // The kept error as T, or null.
  template <class T>
  const T* ErrorAs() const {
    return dynamic_cast<const T*>(error.get());
  }
};

// Every callback of the host's callback objects, in arrival order. Safe from any thread.
class CCallbackJournal {
 public:
  void Add(CCallRecord record);

  std::vector<CCallRecord> Records() const;
  std::vector<CCallRecord> Records(Stream stream) const;
  std::vector<CCallRecord> Records(Stream stream, Call call) const;
  // The calls of one stream in order.
  std::vector<Call> Calls(Stream stream) const;
  std::size_t Count(Stream stream, Call call) const;
  // The threads the calls of one stream came on.
  std::set<std::thread::id> Threads(Stream stream) const;
  void Clear();

  // Waits until the stream has at least count calls of that kind; false on time-out.
  bool WaitForCount(Stream stream, Call call, std::size_t count,
                    std::chrono::milliseconds timeout) const;
  // Waits until the predicate holds over all records; false on time-out.
  bool WaitUntil(const std::function<bool(const std::vector<CCallRecord>&)>& predicate,
                 std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<CCallRecord> m_records;
};

// The callback objects; each records into a journal under its stream.

// The network states every media callback shares, recorded under one stream. Made for
// INetworkThreadCallback and the motion and audio callbacks built on it.
template <class Interface>
class CNetworkStateRecorder : public Interface {
 public:
  CNetworkStateRecorder(CCallbackJournal& journal, Stream stream) : m_journal(journal), m_stream(stream) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp& time) override;
  void OnEnterEnable(const KestraLib::CTimeStamp& time) override;
  void OnEnterConnect(const KestraLib::CTimeStamp& time) override;
  void OnEnterWork(const KestraLib::CTimeStamp& time) override;
  void OnEnterCleanup(const KestraLib::CTimeStamp& time) override;
  void OnEnterSleep(const KestraLib::CTimeStamp& time, const std::exception* error) override;
  void OnEnterDisable(const KestraLib::CTimeStamp& time) override;
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& time, const std::exception* error) override;

 protected:
  CCallbackJournal& m_journal;

 private:
  const Stream m_stream;
};

extern template class CNetworkStateRecorder<KestraLib::INetworkThreadCallback>;
extern template class CNetworkStateRecorder<KestraLib::IMotionThreadCallback>;
extern template class CNetworkStateRecorder<KestraLib::IAudioThreadCallback>;

class CMotionRecorder final : public CNetworkStateRecorder<KestraLib::IMotionThreadCallback> {
 public:
  explicit CMotionRecorder(CCallbackJournal& journal) : CNetworkStateRecorder(journal, Stream::Motion) {}
  void OnAfterChangeMotionConfig(const KestraLib::CMotionConfig& config) override;
  void OnAfterTakeMotionBinary(std::unique_ptr<KestraLib::CBinary> frame) override;
};

class CAudioRecorder final : public CNetworkStateRecorder<KestraLib::IAudioThreadCallback> {
 public:
  explicit CAudioRecorder(CCallbackJournal& journal) : CNetworkStateRecorder(journal, Stream::Audio) {}
  void OnAfterChangeAudioConfig(const KestraLib::CAudioConfig& config) override;
  void OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary> block) override;
};

// The callback of a send thread (records under Stream::Send).
class CNetworkRecorder final : public CNetworkStateRecorder<KestraLib::INetworkThreadCallback> {
 public:
  explicit CNetworkRecorder(CCallbackJournal& journal) : CNetworkStateRecorder(journal, Stream::Send) {}
};

class CEventRecorder final : public KestraLib::IEventThreadCallback {
 public:
  explicit CEventRecorder(CCallbackJournal& journal) : m_journal(journal) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp& time) override;
  void OnEnterNewEvent() override;
  void OnAfterTakeEventBinary(int eventNumber, std::unique_ptr<KestraLib::CBinary> picture) override;
  void OnUnmatchedFile(const std::wstring& path) override;
  void OnAfterTakeEventInfo(int eventNumber, const KestraLib::CTimeStamp& eventTime,
                            const KestraLib::CTimeStamp& firstPicture,
                            const KestraLib::CTimeStamp& lastPicture) override;
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& time, const std::exception* error) override;

 private:
  CCallbackJournal& m_journal;
};

// A log writer that keeps every line it is given (the checkers' "debug" and "info" logs).
class CLogRecorder final : public KestraLib::ILogWriter {
 public:
  void Write(const std::wstring& line) override;
  std::vector<std::wstring> Lines() const;
  // True when some line holds the text.
  bool Contains(const std::wstring& text) const;
  void Clear();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::wstring> m_lines;
};

template <class Interface>
using PluginPtr = KestraLib::CPluginPtr<Interface>;

class CTestHost {
 public:
  // Plug-ins are loaded from folder (an absolute path) by library name.
  explicit CTestHost(std::wstring folder = KestraLibFolder());
  CTestHost(const CTestHost&) = delete;
  CTestHost& operator=(const CTestHost&) = delete;

  // A plug-in object from the library's Create export, destroyed by its Delete export; not
  // initialised. Loader failures throw CException_InstallDataError.
  template <class Interface>
  PluginPtr<Interface> Create(const std::wstring& libraryName) const {
    return KestraLib::CFactoryImpl::CreatePlugin<Interface>(GetPathConfig(), libraryName);
  }

  const std::wstring& GetFolder() const { return m_folder; }
  // DllPath = the folder; ModelXmlPath = folder + "/model".
  KestraLib::CPathConfig GetPathConfig() const;

  CCallbackJournal& Journal() { return m_journal; }
  KestraLib::IMotionThreadCallback* MotionCallback() { return &m_motion; }
  KestraLib::IAudioThreadCallback* AudioCallback() { return &m_audio; }
  KestraLib::INetworkThreadCallback* SendCallback() { return &m_send; }
  KestraLib::IEventThreadCallback* EventCallback() { return &m_event; }

 private:
  std::wstring m_folder;
  CCallbackJournal m_journal;
  CMotionRecorder m_motion{m_journal};
  CAudioRecorder m_audio{m_journal};
  CNetworkRecorder m_send{m_journal};
  CEventRecorder m_event{m_journal};
};

// Drives a camera-controller plug-in: made by the library's Create export, initialised with a
// command table and a network configuration, then given commands; a command's exception is
// kept (cloned) for the test to look at.
//
//   KestraTest::CControllerDriver driver(host, L"PtzAxis", table, network);
//   auto error = driver.Run([](auto& c) { c.GoHome(); });
class CControllerDriver {
 public:
  CControllerDriver(const CTestHost& host, const std::wstring& library, const KestraLib::ParameterMap& table,
                    const KestraLib::CNetworkConfig& network);

  // Runs the command: null when it returned, else the KestraLib exception it raised (anything
  // else propagates).
  std::shared_ptr<const KestraLib::CException> Run(const std::function<void(KestraLib::ICameraController&)>& command);
  KestraLib::ICameraController& Controller() { return *m_controller; }
  // What Initialize answered (true: through a camera agent).
  bool IsRelay() const { return m_relay; }

 private:
  PluginPtr<KestraLib::ICameraController> m_controller;
  bool m_relay = false;
};

// Requests a stop and waits for the end; false when the thread still runs after the time-out.
bool StopAndWait(KestraLib::IThread& thread, std::chrono::milliseconds timeout);

// A frame made by the host: a copy of the bytes, stamped with time.
std::unique_ptr<KestraLib::CBinary> MakeFrame(const std::vector<std::uint8_t>& bytes,
                                              const KestraLib::CTimeStamp& time);
std::unique_ptr<KestraLib::CBlockHandle> MakeBlock(const std::vector<std::uint8_t>& bytes,
                                                   const KestraLib::CTimeStamp& time);
// The bytes a holder carries.
std::vector<std::uint8_t> BytesOf(const KestraLib::CBinary& binary);
// The frame dump of one medium: every frame of the stream's journal back to back in `media`
// (an Annex B stream for H.264, an m4v stream for MPEG-4, the audio payloads for audio) and,
// in `index`, one line "<size> <seconds since 1970>.<milliseconds>" per frame. False when a
// file cannot be written.
bool WriteFrameDump(const CCallbackJournal& journal, Stream stream, const std::string& media,
                    const std::string& index);
std::vector<std::uint8_t> BytesOf(const KestraLib::CBlockHandle& block);

}  // namespace KestraTest
