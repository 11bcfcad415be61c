// The socket log of a network plug-in: a debug log beside the module, switched by the file
// kestraLib.ini in the module's folder:
//   [SSL_LOG]
//   ERROR_sleep=<ms>   pause after a TLS error, 0 to 30000 (other values keep the previous
//                      pause, an empty value sets 0)
//   SSL_read=1         switches the log on; any other value switches it off
// Lines are appended to Log/<module name>.log in the module's folder, each ended by CR LF:
// switch lines ("<time> : INI Load Log=ON Sleep(<ms>)") and reason lines
// ("<time> : reasonCode=<r>, threadId=<tid>, step=<s>"). They never carry request texts.
//
// Each module keeps two families of this state (its own copy of the library): the TLS
// family, used by the TLS socket and the only one whose pause is used, and the plain family,
// used by the plain socket's response wait. A module is named by an address inside it.
// A log that cannot be written is skipped; a socket never fails because of its log.
#pragma once

#include <filesystem>
#include <mutex>

enum class SocketLogFamily { kTls, kPlain };

// One family's state: the last switch value read, the error pause and the log file.
class CSocketLog {
 public:
  CSocketLog() = default;
  CSocketLog(const CSocketLog&) = delete;
  CSocketLog& operator=(const CSocketLog&) = delete;

  // Reads kestraLib.ini beside the module file; true when the log is on. Writes a switch
  // line when the log is switched on, or off after having been on.
  bool Load(const std::filesystem::path& modulePath);
  // Reads the settings again, then appends a reason line when the log is on.
  void WriteReason(const std::filesystem::path& modulePath, int reason, int step);
  // Appends a switch line with the family's error pause to the current log file.
  void WriteSwitchLine(bool on);

  int ErrorPause() const;
  std::filesystem::path LogFile() const;

 private:
  void Append(const std::string& line);

  std::mutex m_settingsLock;
  mutable std::mutex m_fileLock;
  int m_state = 0;
  int m_errorPause = 0;
  std::filesystem::path m_logFile;
};

// An address inside the module that holds this copy of the library: the module handle of
// the sockets it builds.
const void* SocketLogThisModule();

// The module's family; the functions below act on it. A null module, or an address that
// lies in no module, reads as "log off" and writes nothing.
CSocketLog& SocketLogOf(SocketLogFamily family);
bool LoadSocketLogSettings(const void* module, SocketLogFamily family = SocketLogFamily::kTls);
void WriteSocketReasonLog(const void* module, int reason, int step,
                          SocketLogFamily family = SocketLogFamily::kTls);
void LogIniSwitchLine(bool on, SocketLogFamily family = SocketLogFamily::kTls);
// The TLS family's error pause in milliseconds (0 to 30000).
int SocketErrorPause();
