// The condition tree into which a camera-model file is read. Each key carries alternative
// conditions; matched against the text map of a camera's configuration, the tree tells whether
// the configuration is acceptable, which open keys the file fills in (the derived values), and
// which keys had no acceptable alternative (unmatched) or more than one (unclear).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

namespace KestraLib {

class CKeyValueCondition {
 public:
  enum class enResult {
    Match = 1,    // satisfied by the input as it stands
    Derive = 2,   // satisfied only by adding derived values
    Unmatch = 3,  // not satisfied
  };

  using KeyValueMap = std::map<std::wstring, std::wstring>;
  using KeySet = std::set<std::wstring>;

  CKeyValueCondition();
  ~CKeyValueCondition();
  CKeyValueCondition(const CKeyValueCondition&) = delete;
  CKeyValueCondition& operator=(const CKeyValueCondition&) = delete;

  // A value alternative of key: satisfied when the input holds value under key, derivable (at
  // the given priority) when the input lacks the key.
  void AddValue(const std::wstring& key, const std::wstring& value, int priority);
  // The key may be left out of the input; at most once per key.
  void AddCanUndef(const std::wstring& key);
  // A nested tree as one alternative of key. The tree is taken over also when the call fails.
  void AddCondition(const std::wstring& key, std::unique_ptr<CKeyValueCondition> condition,
                    int priority);

  // Matches the input: output receives the derived values, unmatched and unclear the keys that
  // failed. Unmatch when either set is not empty. Never throws for any input.
  enResult Evaluate(KeyValueMap& output, KeySet& unmatched, KeySet& unclear,
                    const KeyValueMap& input) const;
  // Evaluate; on failure the output is emptied and false returned, on success both sets are
  // emptied and true returned.
  bool Match(const KeyValueMap& input, KeyValueMap& output, KeySet& unmatched,
             KeySet& unclear) const;
  // Match when every key has an alternative satisfied as the input stands, else Unmatch.
  enResult Check(const KeyValueMap& input) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace KestraLib
