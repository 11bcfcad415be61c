// How the retrying live takers keep trying: the retry mode, the retry count and the pause between
// two runs. The configuration owns one key-value list, is empty (not valid) when
// default-constructed, copies deeply and compares by its list. It has no setters.
#pragma once

#include <memory>

namespace KestraLib {

class CKeyValueList;

class CRetryConfig {
 public:
  // Mode 0 retries without limit; any other value gives up once the retry count reaches Times.
  enum enRetryMode : int {
    RetryMode_Unlimited = 0,
    RetryMode_Limited = 1,
  };

  CRetryConfig();
  // interval: seconds between two runs.
  CRetryConfig(enRetryMode mode, int times, int interval);
  CRetryConfig(const CRetryConfig& other);
  CRetryConfig& operator=(const CRetryConfig& other);
  ~CRetryConfig();

  bool IsValid() const;
  bool operator==(const CRetryConfig& other) const;
  bool operator!=(const CRetryConfig& other) const { return !(*this == other); }

  // Getters of an empty configuration throw the list's missing-key error.
  enRetryMode GetMode() const;
  int GetTimes() const;
  int GetInterval() const;  // seconds

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;  // never null
};

}  // namespace KestraLib
