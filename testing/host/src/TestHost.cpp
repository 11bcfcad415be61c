/*
 * Callbacks from plug-in threads are turned into records here and appended to one mutex-guarded
 * journal, which test threads query or wait on. A recorder method fills a record on the calling
 * thread, keeps copies or ownership of what it was handed, and passes it to CCallbackJournal::Add,
 * which numbers it and wakes the waiters. The recorders hold only a reference to the journal, so
 * it must outlive them. The rest builds frames and blocks from bytes, reads them back, dumps a
 * stream to disk, stops threads, and drives a camera controller while keeping the exceptions its
 * commands raise.
 */
#include "testhost/TestHost.h"

#include "KestraLib/Exception.h"
#include "platform/text.h"

#include <cstdio>
#include <new>
#include <stdexcept>

namespace KestraTest {

namespace {

// Keeps the error of a callback beyond the call, as the callback contract asks.
std::shared_ptr<const std::exception> KeepError(const std::exception* error) {
  // A null error stays null, so a test can tell a call without an error from one with an error.
  if (!error) return nullptr;
  // Clone keeps the library's own exception as an object of its own, so CCallRecord::ErrorAs can
  // still find its type after the plug-in's exception is gone.
  if (const auto* exception = dynamic_cast<const KestraLib::CException*>(error)) {
    return std::shared_ptr<const std::exception>(exception->Clone().release());
  }
  if (dynamic_cast<const std::bad_alloc*>(error)) return std::make_shared<std::bad_alloc>();
  // Other types keep only their text. A std::logic_error saying "x" becomes a std::runtime_error
  // saying "x", so ErrorAs<std::logic_error>() gives null for it.
  return std::make_shared<std::runtime_error>(error->what());
}

// Must run on the thread that made the callback, since the thread id is taken here. The sequence
// and arrival time stay unset until Add fills them under the journal's lock.
CCallRecord Record(Stream stream, Call call) {
  CCallRecord record{};
  record.stream = stream;
  record.call = call;
  record.thread = std::this_thread::get_id();
  return record;
}

// For calls that carry a time stamp. The error is kept before the callback returns, because the
// pointer is the caller's and need not be valid later.
CCallRecord StateRecord(Stream stream, Call call, const KestraLib::CTimeStamp& time,
                        const std::exception* error = nullptr) {
  CCallRecord record = Record(stream, call);
  record.time = time;
  record.error = KeepError(error);
  return record;
}

}  // namespace

// KESTRA_OUT_DIR must be a string literal: the compiler joins it with the folder name before the
// conversion to wide characters.
std::wstring KestraLibFolder() { return platform::Utf8ToWide(KESTRA_OUT_DIR "/KestraLib"); }
std::wstring TestModuleFolder() { return platform::Utf8ToWide(KESTRA_OUT_DIR "/testmodules"); }

const char* ToString(Stream stream) {
  switch (stream) {
    case Stream::Motion: return "Motion";
    case Stream::Audio: return "Audio";
    case Stream::Send: return "Send";
    case Stream::Event: return "Event";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new enumerator has no name here.
  return "?";
}

const char* ToString(Call call) {
  switch (call) {
    case Call::ThreadStart: return "ThreadStart";
    case Call::EnterEnable: return "EnterEnable";
    case Call::EnterConnect: return "EnterConnect";
    case Call::EnterWork: return "EnterWork";
    case Call::EnterCleanup: return "EnterCleanup";
    case Call::EnterSleep: return "EnterSleep";
    case Call::EnterDisable: return "EnterDisable";
    case Call::ThreadStop: return "ThreadStop";
    case Call::ConfigChange: return "ConfigChange";
    case Call::Binary: return "Binary";
    case Call::NewEvent: return "NewEvent";
    case Call::UnmatchedFile: return "UnmatchedFile";
    case Call::EventInfo: return "EventInfo";
  }
  return "?";
}

// ---- CCallbackJournal

void CCallbackJournal::Add(CCallRecord record) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbering and appending happen under one lock, so a record's sequence equals its index: with
    // two records held, the next gets 2. The arrival time is taken under the same lock, so it
    // never runs backwards along the sequence.
    record.sequence = m_records.size();
    record.arrived = std::chrono::steady_clock::now();
    m_records.push_back(std::move(record));
  }
  // Waiters may wait for different conditions, so all are woken. Notifying after the lock is
  // released lets a woken thread take the mutex at once.
  m_changed.notify_all();
}

// Returns a snapshot that later callbacks and Clear don't touch. Copied records share their frames
// and errors through shared_ptr, so the payload bytes aren't duplicated.
std::vector<CCallRecord> CCallbackJournal::Records() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_records;
}

std::vector<CCallRecord> CCallbackJournal::Records(Stream stream) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CCallRecord> records;
  for (const CCallRecord& r : m_records) {
    if (r.stream == stream) records.push_back(r);
  }
  return records;
}

std::vector<CCallRecord> CCallbackJournal::Records(Stream stream, Call call) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<CCallRecord> records;
  for (const CCallRecord& r : m_records) {
    if (r.stream == stream && r.call == call) records.push_back(r);
  }
  return records;
}

std::vector<Call> CCallbackJournal::Calls(Stream stream) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<Call> calls;
  for (const CCallRecord& r : m_records) {
    if (r.stream == stream) calls.push_back(r.call);
  }
  return calls;
}

std::size_t CCallbackJournal::Count(Stream stream, Call call) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t count = 0;
  for (const CCallRecord& r : m_records) count += r.stream == stream && r.call == call;
  return count;
}

std::set<std::thread::id> CCallbackJournal::Threads(Stream stream) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::set<std::thread::id> threads;
  for (const CCallRecord& r : m_records) {
    if (r.stream == stream) threads.insert(r.thread);
  }
  return threads;
}

// Numbering starts again at 0, and a later WaitForCount counts only what arrives from here on.
void CCallbackJournal::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_records.clear();
}

// Counts all records held, not just new ones: with 3 frames already there, waiting for 3 returns
// at once, and waiting for two more means asking for 5. The count is made inline because Count
// would lock the mutex this thread already holds.
bool CCallbackJournal::WaitForCount(Stream stream, Call call, std::size_t count,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const CCallRecord& r : m_records) n += r.stream == stream && r.call == call;
    return n >= count;
  });
}

// The predicate runs with the journal's mutex held, first at once and then after wake-ups. It must
// not call the journal, which would deadlock, and should be quick, since callbacks block in Add
// meanwhile.
bool CCallbackJournal::WaitUntil(
    const std::function<bool(const std::vector<CCallRecord>&)>& predicate,
    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return predicate(m_records); });
}

// ---- recorders

template <class Interface>
void CNetworkStateRecorder<Interface>::OnAfterThreadStart(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::ThreadStart, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterEnable(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::EnterEnable, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterConnect(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::EnterConnect, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterWork(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::EnterWork, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterCleanup(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::EnterCleanup, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterSleep(const KestraLib::CTimeStamp& time, const std::exception* error) {
  m_journal.Add(StateRecord(m_stream, Call::EnterSleep, time, error));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnEnterDisable(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(m_stream, Call::EnterDisable, time));
}
template <class Interface>
void CNetworkStateRecorder<Interface>::OnBeforeThreadStop(const KestraLib::CTimeStamp& time,
                                                          const std::exception* error) {
  m_journal.Add(StateRecord(m_stream, Call::ThreadStop, time, error));
}

// The member bodies are in this source file, and the header declares these instantiations extern,
// so other sources link to the ones made here. A recorder over a further interface needs its own
// pair of lines, or linking fails.
template class CNetworkStateRecorder<KestraLib::INetworkThreadCallback>;
template class CNetworkStateRecorder<KestraLib::IMotionThreadCallback>;
template class CNetworkStateRecorder<KestraLib::IAudioThreadCallback>;

void CMotionRecorder::OnAfterChangeMotionConfig(const KestraLib::CMotionConfig& config) {
  // Configuration calls bring no time stamp, so the record's time stays empty and only the arrival
  // time places it.
  CCallRecord record = Record(Stream::Motion, Call::ConfigChange);
  record.motionConfig = config;
  m_journal.Add(std::move(record));
}

void CMotionRecorder::OnAfterTakeMotionBinary(std::unique_ptr<KestraLib::CBinary> frame) {
  CCallRecord record = Record(Stream::Motion, Call::Binary);
  // Ownership passes from the callback to the record's shared_ptr, so the frame lives until the
  // journal and all copied records have let go of it.
  record.binary = std::move(frame);
  m_journal.Add(std::move(record));
}

void CAudioRecorder::OnAfterChangeAudioConfig(const KestraLib::CAudioConfig& config) {
  CCallRecord record = Record(Stream::Audio, Call::ConfigChange);
  record.audioConfig = config;
  m_journal.Add(std::move(record));
}

void CAudioRecorder::OnAfterTakeAudioBinary(std::unique_ptr<KestraLib::CBinary> block) {
  CCallRecord record = Record(Stream::Audio, Call::Binary);
  record.binary = std::move(block);
  m_journal.Add(std::move(record));
}

void CEventRecorder::OnAfterThreadStart(const KestraLib::CTimeStamp& time) {
  m_journal.Add(StateRecord(Stream::Event, Call::ThreadStart, time));
}

// This call has no number or stamp: eventNumber stays -1, and its place in the sequence ties it to
// the pictures around it.
void CEventRecorder::OnEnterNewEvent() { m_journal.Add(Record(Stream::Event, Call::NewEvent)); }

void CEventRecorder::OnAfterTakeEventBinary(int eventNumber,
                                            std::unique_ptr<KestraLib::CBinary> picture) {
  CCallRecord record = Record(Stream::Event, Call::Binary);
  record.eventNumber = eventNumber;
  record.binary = std::move(picture);
  m_journal.Add(std::move(record));
}

void CEventRecorder::OnUnmatchedFile(const std::wstring& path) {
  CCallRecord record = Record(Stream::Event, Call::UnmatchedFile);
  record.path = path;
  m_journal.Add(std::move(record));
}

void CEventRecorder::OnAfterTakeEventInfo(int eventNumber, const KestraLib::CTimeStamp& eventTime,
                                          const KestraLib::CTimeStamp& firstPicture,
                                          const KestraLib::CTimeStamp& lastPicture) {
  CCallRecord record = Record(Stream::Event, Call::EventInfo);
  record.eventNumber = eventNumber;
  record.eventTime = eventTime;
  record.firstPicture = firstPicture;
  record.lastPicture = lastPicture;
  m_journal.Add(std::move(record));
}

void CEventRecorder::OnBeforeThreadStop(const KestraLib::CTimeStamp& time,
                                        const std::exception* error) {
  m_journal.Add(StateRecord(Stream::Event, Call::ThreadStop, time, error));
}

// ---- CTestHost and helpers

CTestHost::CTestHost(std::wstring folder) : m_folder(std::move(folder)) {}

KestraLib::CPathConfig CTestHost::GetPathConfig() const {
  return KestraLib::CPathConfig(m_folder, m_folder + L"/model");
}

bool StopAndWait(KestraLib::IThread& thread, std::chrono::milliseconds timeout) {
  // The request must come first, or the wait would just run out on a thread nobody asked to stop.
  // A time-out of 5s arrives as 5000 milliseconds.
  thread.RequestStop();
  thread.BlockWhileRunning(KestraLib::DWORD(timeout.count()));
  // The thread's own state decides the answer, whatever ended the wait.
  return !thread.IsRunning();
}

// The bytes are copied, so the vector may go away afterwards. The stamp is given to both the block
// and the frame holding it. The size is narrowed to 32 bits, so the input must be under 4 GiB.
std::unique_ptr<KestraLib::CBinary> MakeFrame(const std::vector<std::uint8_t>& bytes,
                                              const KestraLib::CTimeStamp& time) {
  return KestraLib::CBinary::Create(
      KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), std::uint32_t(bytes.size()), time),
      time);
}

std::unique_ptr<KestraLib::CBlockHandle> MakeBlock(const std::vector<std::uint8_t>& bytes,
                                                   const KestraLib::CTimeStamp& time) {
  return KestraLib::CBlockHandle::Create(
      KestraLib::CBinaryBlockAlloc::CreateCopy(bytes.data(), std::uint32_t(bytes.size()), time));
}

std::vector<std::uint8_t> BytesOf(const KestraLib::CBinary& binary) {
  return std::vector<std::uint8_t>(binary.GetData(), binary.GetData() + binary.GetSize());
}

bool WriteFrameDump(const CCallbackJournal& journal, Stream stream, const std::string& media,
                    const std::string& index) {
  std::FILE* data = std::fopen(media.c_str(), "wb");
  std::FILE* lines = std::fopen(index.c_str(), "w");
  bool ok = data != nullptr && lines != nullptr;
  // Records returns a copy, so the journal isn't locked during the disk writes and callbacks can
  // go on arriving.
  for (const CCallRecord& record : journal.Records(stream, Call::Binary)) {
    if (!ok || !record.binary) break;
    const KestraLib::CBinary& frame = *record.binary;
    const KestraLib::CTimeStamp& time = frame.GetTimeStamp();
    // The index line is written only after the whole frame went out. A frame of 1234 bytes at
    // 1700000000 s and 45 ms gives "1234 1700000000.045"; the zero padding keeps 45 ms from
    // reading as .45. Adding up the sizes of earlier lines gives a frame's offset in the media
    // file.
    ok = std::fwrite(frame.GetData(), 1, frame.GetSize(), data) == frame.GetSize() &&
         std::fprintf(lines, "%u %lld.%03u\n", static_cast<unsigned>(frame.GetSize()),
                      static_cast<long long>(time.GetTime()), static_cast<unsigned>(time.GetMillitm())) > 0;
  }
  // Buffered data may reach the disk only on closing, so a failed close counts as a failed write.
  // The null tests are needed because either file may not have opened.
  if (data != nullptr && std::fclose(data) != 0) ok = false;
  if (lines != nullptr && std::fclose(lines) != 0) ok = false;
  return ok;
}

std::vector<std::uint8_t> BytesOf(const KestraLib::CBlockHandle& block) {
  const KestraLib::IBinaryBlock* b = block.GetBlock();
  // A handle without a block yields no bytes, the same result as an empty block.
  if (!b) return {};
  return std::vector<std::uint8_t>(b->GetData(), b->GetData() + b->GetSize());
}

// ---- CControllerDriver

CControllerDriver::CControllerDriver(const CTestHost& host, const std::wstring& library,
                                     const KestraLib::ParameterMap& table, const KestraLib::CNetworkConfig& network)
    : m_controller(host.Create<KestraLib::ICameraController>(library)) {
  // An exception from Initialize leaves the constructor; only commands given to Run have theirs
  // kept.
  m_relay = m_controller->Initialize(table, network, nullptr);
}

std::shared_ptr<const KestraLib::CException> CControllerDriver::Run(
    const std::function<void(KestraLib::ICameraController&)>& command) {
  try {
    command(*m_controller);
  } catch (const KestraLib::CException& e) {
    // The caught exception ends with this handler, so the caller gets a clone it owns.
    return std::shared_ptr<const KestraLib::CException>(e.Clone());
  }
  return nullptr;
}

// ---- CLogRecorder

void CLogRecorder::Write(const std::wstring& line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.push_back(line);
}

std::vector<std::wstring> CLogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lines;
}

// Looks within single lines, so text spread over two Write calls isn't found. An empty text
// matches as soon as one line exists.
bool CLogRecorder::Contains(const std::wstring& text) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const std::wstring& line : m_lines)
    if (line.find(text) != std::wstring::npos) return true;
  return false;
}

void CLogRecorder::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lines.clear();
}

}  // namespace KestraTest
