// Sets the process's time zone (TZ) for a test and puts the previous one back when it goes.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace testzone {

class CScopedZone {
 public:
  // Keeps the current zone, to be put back; Set chooses another.
  CScopedZone() {
    if (const char* tz = std::getenv("TZ")) m_saved = tz;
  }
  explicit CScopedZone(const char* zone) : CScopedZone() { Set(zone); }
  CScopedZone(const CScopedZone&) = delete;
  CScopedZone& operator=(const CScopedZone&) = delete;
  ~CScopedZone() {
    if (m_saved)
      setenv("TZ", m_saved->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> m_saved;
};

}  // namespace testzone
