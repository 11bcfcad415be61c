/*
 * Watches a folder for received pictures on a thread of its own and supplies the helpers for
 * reading them. StartThread checks and stores the listener, then launches a MotionThread, whose
 * loop passes a snapshot of the folder's names to the manager until a stop is required. JpegReader
 * takes a single picture out of the folder, removing the file as it does so.
 */
#include "events/FtpEventReceiver.h"

#include "KestraLib/BinaryBlock.h"
#include "platform/text.h"
#include "platform/whole_file.h"

namespace KestraLib::FtpEventReceiver {

namespace {

constexpr const char* kRevision = "$Rev: 171 $";

}  // namespace

void ThrowLogic(const char* source, int line, const wchar_t* message) {
  throw CException_LogicError(kRevision, source, line, message);
}

std::set<std::wstring> TakeFolderSnapshot(const std::wstring& folder) {
  std::set<std::wstring> names;
  std::vector<platform::FolderEntry> entries;
  // A folder that cannot be listed gives the same empty set as an empty one.
  if (!platform::ListFolder(folder, entries)) return names;
  for (const platform::FolderEntry& e : entries)
    if (!e.name.empty() && e.name[0] != L'.') names.insert(e.name);
  return names;
}

std::unique_ptr<CBinary> JpegReader::ReadPath(const std::wstring& folder, const std::wstring& name,
                                              const CTimeStamp& stamp) {
  std::vector<std::uint8_t> bytes;
  const platform::WholeFileStatus status = platform::ReadWholeFile(
      platform::WideToUtf8(platform::JoinFolder(folder, name)), bytes, kMaxPictureBytes, platform::WholeFileLinks::kRefuse);
  // Stays null when the read fails or the file is empty, so callers must test the result.
  std::unique_ptr<CBinary> picture;
  if (status == platform::WholeFileStatus::Ok && !bytes.empty()) {
    auto block = CBinaryBlockAlloc::CreateCopy(bytes.data(), static_cast<std::uint32_t>(bytes.size()), stamp);
    picture = CBinary::Create(std::move(block), stamp);
  }
  // Deleted whether it was read or not, by name inside the folder only.
  platform::DeleteFileInFolder(folder, name);
  return picture;
}

void StartThread(std::unique_ptr<IThread>& thread, IEventThreadCallback* listener, const EventInfo& info,
                 std::shared_ptr<detail::ManagerFactory::Impl> factory) {
  if (listener == nullptr) throw CException_LogicError(kRevision, "./BinaryTaker.cpp", 40, L"listener must not be null");
  // The listener is stored before the thread starts because ThreadMain fetches it as its first
  // step.
  info->listener.store(listener);
  auto worker = std::make_unique<detail::MotionThread>(info, std::move(factory));
  worker->Start();
  thread = std::move(worker);
}

namespace detail {

void MotionThread::ThreadMain() {
  IEventThreadCallback& listener = m_info.Listener();
  try {
    listener.OnAfterThreadStart(CTimeStamp());
    m_folder = m_info->config.GetFolder();
    m_manager = m_factory->CreateManager(m_info);
    while (!IsRequiredStop()) {
      m_manager->Update(TakeFolderSnapshot(m_folder));
      WaitStopOrTimeout(500);
    }
    // On each way out the manager is destroyed before the listener hears of the stop, so it no
    // longer exists during that callback.
    m_manager.reset();
    listener.OnBeforeThreadStop(CTimeStamp(), nullptr);
  } catch (const CException& error) {
    m_manager.reset();
    listener.OnBeforeThreadStop(CTimeStamp(), &error);
  } catch (...) {
    m_manager.reset();
    const CException_LogicError error(kRevision, "common\\MotionThread", 87, L"");
    listener.OnBeforeThreadStop(CTimeStamp(), &error);
  }
}

}  // namespace detail

}  // namespace KestraLib::FtpEventReceiver
