/*
 * Keeps two separate line logs, one per SocketLogFamily, whose switch, pause and file name come
 * from kestraLib.ini beside a given module. Writing a reason line runs Load first, so an edited
 * ini takes effect with the next such line. m_settingsLock covers a whole Load; m_fileLock guards
 * the path and the pause and is taken inside it, never the other way round.
 */
#include "net/SocketLog.h"

#include "platform/clock.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string LocalTimeText() {
  platform::TimeB64 now{};
  platform::FTime64(&now);
  std::tm fields{};
  // A time that cannot be converted gives an empty stamp; the line is still written and then
  // starts at " : ".
  if (!platform::LocalTime64(now.time, &fields)) return std::string();
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &fields);
  return text;
}

fs::path ModulePath(const void* module) {
  if (module == nullptr) return fs::path();
  return fs::path(platform::WideToUtf8(platform::GetModulePathOf(module)));
}

}  // namespace

bool CSocketLog::Load(const fs::path& modulePath) {
  if (modulePath.empty()) return false;
  std::lock_guard<std::mutex> settings(m_settingsLock);
  const fs::path folder = modulePath.parent_path();
  const fs::path ini = folder / "kestraLib.ini";

  const std::wstring pause = platform::GetPrivateProfileString(L"SSL_LOG", L"ERROR_sleep", L"0", 260, ini);
  if (!pause.empty()) {
    const int v = platform::Wtoi(pause);
    // A number outside 0 to 30000 leaves the previous pause in force, while an empty value resets
    // it to 0.
    if (v >= 0 && v <= 30000) {
      std::lock_guard<std::mutex> file(m_fileLock);
      m_errorPause = v;
    }
  } else {
    std::lock_guard<std::mutex> file(m_fileLock);
    m_errorPause = 0;
  }

  const std::wstring read = platform::GetPrivateProfileString(L"SSL_LOG", L"SSL_read", L"0", 260, ini);
  if (read == L"1") {
    std::error_code ec;
    fs::create_directory(folder / "Log", ec);
    {
      // The scope frees m_fileLock before WriteSwitchLine locks it again, as std::mutex is not
      // recursive. The path is set first so that the ON line lands in the new file: /opt/a/cam.so
      // logs to /opt/a/Log/cam.log.
      std::lock_guard<std::mutex> file(m_fileLock);
      m_logFile = folder / "Log" / modulePath.filename().replace_extension(".log");
    }
    if (m_state != 1) WriteSwitchLine(true);
    m_state = platform::Wtoi(read);
  } else if (!read.empty()) {
    // Any other text, "2" included, means off, and the line is written only on a change; an empty
    // value below switches off silently.
    if (m_state != 0) WriteSwitchLine(false);
    m_state = 0;
  } else {
    m_state = 0;
  }
  return m_state > 0;
}

void CSocketLog::WriteReason(const fs::path& modulePath, int reason, int step) {
  if (!Load(modulePath)) return;
  char line[128];
  std::snprintf(line, sizeof line, " : reasonCode=%d, threadId=%u, step=%d\r\n", reason,
                static_cast<unsigned>(syscall(SYS_gettid)), step);
  std::lock_guard<std::mutex> file(m_fileLock);
  Append(LocalTimeText() + line);
}

void CSocketLog::WriteSwitchLine(bool on) {
  std::lock_guard<std::mutex> file(m_fileLock);
  char line[64];
  std::snprintf(line, sizeof line, " : INI Load Log=%s Sleep(%d)\r\n", on ? "ON" : "OFF", m_errorPause);
  Append(LocalTimeText() + line);
}

// Under the file lock. One write of the whole line in append mode keeps lines whole also
// against other processes.
void CSocketLog::Append(const std::string& line) {
  // The path stays empty until a Load has found SSL_read set to "1", and lines before that are
  // dropped.
  if (m_logFile.empty()) return;
  const int fd = ::open(m_logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

int CSocketLog::ErrorPause() const {
  std::lock_guard<std::mutex> file(m_fileLock);
  return m_errorPause;
}

fs::path CSocketLog::LogFile() const {
  std::lock_guard<std::mutex> file(m_fileLock);
  return m_logFile;
}

// The function's own address lies in the module this code is linked into, so it can stand for that
// module in a path lookup.
const void* SocketLogThisModule() { return reinterpret_cast<const void*>(&SocketLogThisModule); }

CSocketLog& SocketLogOf(SocketLogFamily family) {
  static CSocketLog tls;
  static CSocketLog plain;
  return family == SocketLogFamily::kTls ? tls : plain;
}

bool LoadSocketLogSettings(const void* module, SocketLogFamily family) {
  return SocketLogOf(family).Load(ModulePath(module));
}

void WriteSocketReasonLog(const void* module, int reason, int step, SocketLogFamily family) {
  SocketLogOf(family).WriteReason(ModulePath(module), reason, step);
}

// Does not reread the ini: it uses the path and pause of the last Load.
void LogIniSwitchLine(bool on, SocketLogFamily family) { SocketLogOf(family).WriteSwitchLine(on); }

int SocketErrorPause() { return SocketLogOf(SocketLogFamily::kTls).ErrorPause(); }
