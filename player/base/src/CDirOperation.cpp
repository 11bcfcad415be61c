#include "base/CDirOperation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

class CNullListener final : public CDirOperation::INotifyListener {
 public:
  void OnDeleted(const std::wstring&) override {}
};

CNullListener& NullListener() {
  static CNullListener listener;
  return listener;
}

fs::path ToPath(const std::wstring& path) { return fs::path(platform::WideToUtf8(path)); }

// The entry's own kind: taken from the folder read when the file system reports it, so that
// only links and entries of unreported kind cost a status call; never follows a link.
fs::file_type OwnKind(const fs::directory_entry& entry) {
  std::error_code ec;
  const fs::file_status status = entry.symlink_status(ec);
  return ec ? fs::file_type::unknown : status.type();
}

// A listed entry's kind: the type the folder read gave (no status call), and for a link or
// an entry of unreported type the kind of what it names.
CDirOperation::EntryKind ListedKind(const fs::directory_entry& entry) {
  // The entry keeps the folder read's type: these ask the system only for a link or an
  // unreported type.
  std::error_code ec;
  if (entry.is_directory(ec)) return CDirOperation::EntryKind::kFolder;
  if (!ec && entry.is_regular_file(ec)) return CDirOperation::EntryKind::kFile;
  return CDirOperation::EntryKind::kOther;
}

// A folder whose owner may not write or search it cannot be emptied: grant that first, as the
// deletion clears write protection.
void AllowEmptying(const fs::path& folder) {
  if (access(folder.c_str(), W_OK | X_OK) == 0) return;
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
    chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

bool DeleteTreeAt(const fs::path& folder, const std::wstring& wideFolder,
                  CDirOperation::INotifyListener& listener) {
  std::error_code ec;
  const fs::file_status self = fs::symlink_status(folder, ec);
  if (self.type() == fs::file_type::not_found) return true;
  if (ec) return false;
  // A link named as the folder goes as a link; a file is no folder and stays.
  if (fs::is_symlink(self)) return fs::remove(folder, ec) && !ec;
  if (!fs::is_directory(self)) return false;
  AllowEmptying(folder);
  {
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    while (!ec && it != end) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      const std::wstring wideName = platform::Utf8ToWide(name);
      const std::wstring wideChild = wideFolder + L"/" + wideName;
      std::error_code entryError;
      if (OwnKind(entry) == fs::file_type::directory) {
        DeleteTreeAt(entry.path(), wideChild, listener);
        fs::remove(entry.path(), entryError);
      } else {
        // Files, links, pipes and device nodes alike: the entry itself goes, never what a link
        // points to, and nothing is opened.
        fs::remove(entry.path(), entryError);
        listener.OnDeleted(wideChild);
      }
      if (listener.IsCancelled() != 0) break;
      it.increment(ec);
    }
  }
  return fs::remove(folder, ec) && !ec;
}

}  // namespace

CDirOperation::INotifyListener::~INotifyListener() = default;
int CDirOperation::INotifyListener::IsCancelled() { return 0; }

struct CDirOperation::Impl {
  std::wstring path;
  fs::path fsPath;
  std::vector<std::wstring> names;  // sorted in UTF-16 code-unit order
  std::vector<EntryKind> kinds;     // of the names, in their order
  INotifyListener* listener;
};

CDirOperation::CDirOperation(const std::wstring& path, INotifyListener* listener)
    : m_impl(new Impl{path, ToPath(path), {}, {}, listener != nullptr ? listener : &NullListener()}) {}

CDirOperation::~CDirOperation() = default;

bool CDirOperation::IsDirectory() const {
  std::error_code ec;
  return !m_impl->path.empty() && fs::is_directory(m_impl->fsPath, ec);
}

bool CDirOperation::MakeSureExists() const {
  if (m_impl->path.empty()) return false;
  std::error_code ec;
  fs::create_directories(m_impl->fsPath, ec);
  return fs::is_directory(m_impl->fsPath, ec);
}

bool CDirOperation::Enumerate(unsigned maxCount) {
  if (!IsDirectory()) return false;
  std::vector<std::pair<std::wstring, EntryKind>> entries;
  std::error_code ec;
  fs::directory_iterator it(m_impl->fsPath, ec);
  const fs::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A name that is not UTF-8 has no wide form that would name the entry again.
    if (!platform::IsValidUtf8(name)) continue;
    entries.emplace_back(platform::Utf8ToWide(name), ListedKind(*it));
    if (maxCount != 0 && entries.size() >= maxCount) break;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return platform::CompareUtf16(a.first, b.first) < 0; });
  m_impl->names.clear();
  m_impl->kinds.clear();
  m_impl->names.reserve(entries.size());
  m_impl->kinds.reserve(entries.size());
  for (auto& entry : entries) {
    m_impl->names.push_back(std::move(entry.first));
    m_impl->kinds.push_back(entry.second);
  }
  return true;
}

std::size_t CDirOperation::GetCount() const { return m_impl->names.size(); }

const std::wstring& CDirOperation::GetAt(std::size_t index) const { return m_impl->names.at(index); }

CDirOperation::EntryKind CDirOperation::GetKindAt(std::size_t index) const { return m_impl->kinds.at(index); }

bool CDirOperation::DeleteTree() {
  if (m_impl->path.empty()) return false;
  return DeleteTreeAt(m_impl->fsPath, m_impl->path, *m_impl->listener);
}

void GetNativeSystemInfoSafe(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  std::memset(info, 0, sizeof(*info));
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const long page = sysconf(_SC_PAGESIZE);
  if (processors <= 0 || page <= 0) return;
#if defined(__x86_64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  info->dwPageSize = static_cast<std::uint32_t>(page);
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(page));
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7FFFFFFEFFFFull));
  const unsigned count = static_cast<unsigned>(std::min<long>(processors, 64));
  info->dwActiveProcessorMask = count >= 64 ? ~std::uintptr_t{0} : ((std::uintptr_t{1} << count) - 1);
  info->dwNumberOfProcessors = static_cast<std::uint32_t>(processors);
  info->dwAllocationGranularity = static_cast<std::uint32_t>(std::max<long>(page, 65536));
}

char* WideToNarrow(char* buffer, const wchar_t* text, std::size_t bufferSize, unsigned codePage) {
  if (buffer == nullptr || text == nullptr) return nullptr;
  if (bufferSize > 0) buffer[0] = '\0';
  std::string narrow;
  if (codePage == CP_ACP || codePage == 932)
    narrow = platform::WideToCp932(text);
  else if (codePage == CP_UTF8)
    narrow = platform::WideToUtf8(text);
  else
    return nullptr;
  if (narrow.size() + 1 > bufferSize) return nullptr;
  std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
  return buffer;
}
