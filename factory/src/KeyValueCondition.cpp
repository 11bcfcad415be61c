/*
 * Holds a tree of rules over a key/value map and works out whether an input satisfies it and which
 * missing values would make it do so. Keys are joined by "and": each one needs a winner among its
 * alternatives, which are fixed values, permission to be absent, or nested trees. The add methods
 * fill these lists and refuse to mix values with nested trees under one key. Evaluate picks the
 * winners and collects the derived values, calling itself through groups; Match wraps it for an
 * all-or-nothing answer, and Check tests the input as it stands without deriving.
 */
#include "KestraLib/KeyValueCondition.h"

#include "KestraLib/ThrowSite.h"

#include <vector>

namespace KestraLib {

namespace {

constexpr CThrowSite kSite{"$Rev: 245 $", "./KeyValueCondition.cpp"};

// The caller's text starts with the closing bracket: key "A" with "] already can undef." gives
// "Key[A] already can undef.". The line is passed in as a number, so moving code does not change
// what is reported.
[[noreturn]] void ThrowAddError(int line, const std::wstring& key, const wchar_t* text) {
  const std::wstring message = L"Key[" + key + text;
  kSite.Throw<CException_UserDataError>(line, message);
}

}  // namespace

struct CKeyValueCondition::Impl {
  using KeyValueMap = CKeyValueCondition::KeyValueMap;

  // Evaluate answers Match when the input already fits, Derive when it would fit once the values
  // in output were added, and Unmatch when it contradicts the input. Output is meaningful only
  // after Derive. Check fills nothing, and the tree takes any answer from it but Match as a
  // failure.
  class ICondition {
   public:
    virtual enResult Check(const KeyValueMap& input) const = 0;
    virtual enResult Evaluate(KeyValueMap& output, const KeyValueMap& input) const = 0;
    virtual int GetPriority() const = 0;

   protected:
    ICondition() = default;
    ~ICondition() = default;  // each object is deleted by its own class (shared pointers)
    ICondition(const ICondition&) = delete;
    ICondition& operator=(const ICondition&) = delete;
  };

  // The conditions bound to one key; they cannot share a key with groups.
  class ICondition_Value : public ICondition {
   protected:
    ~ICondition_Value() = default;
  };

  // The conditions refer to their key in the tree's map, whose nodes never move, rather than
  // hold a copy of it per alternative.
  class CCondition_Equal final : public ICondition_Value {
   public:
    // The key must be the string stored in the map node, as handed out by Append; a reference to a
    // caller's string would dangle once that string is gone. The value is copied, so it may be a
    // temporary.
    CCondition_Equal(const std::wstring& key, const std::wstring& value, int priority)
        : m_key(key), m_value(value), m_priority(priority) {}

    enResult Check(const KeyValueMap& input) const override {
      const auto it = input.find(m_key);
      if (it == input.end()) return enResult::Derive;
      return it->second == m_value ? enResult::Match : enResult::Unmatch;
    }
    enResult Evaluate(KeyValueMap& output, const KeyValueMap& input) const override {
      // Cleared first because the tree reuses one scratch map for all alternatives of a key, and
      // values of the previous one must not leak into this result.
      output.clear();
      const auto it = input.find(m_key);
      if (it == input.end()) {
        output[m_key] = m_value;
        return enResult::Derive;
      }
      return it->second == m_value ? enResult::Match : enResult::Unmatch;
    }
    int GetPriority() const override { return m_priority; }

   private:
    const std::wstring& m_key;
    std::wstring m_value;
    int m_priority;
  };

  // Matches only while the key is absent, and derives nothing. Next to equal conditions on the
  // same key it lets an absent key pass without a value being chosen, since a match beats every
  // derivation.
  class CCondition_CanUndef final : public ICondition_Value {
   public:
    explicit CCondition_CanUndef(const std::wstring& key) : m_key(key) {}

    enResult Check(const KeyValueMap& input) const override {
      return input.count(m_key) ? enResult::Derive : enResult::Match;
    }
    enResult Evaluate(KeyValueMap& output, const KeyValueMap& input) const override {
      output.clear();
      return input.count(m_key) ? enResult::Unmatch : enResult::Match;
    }
    int GetPriority() const override { return 0; }

   private:
    const std::wstring& m_key;
    std::wstring m_value;  // stays empty
  };

  // Makes a whole tree one alternative of a key. The key only names the group and is not looked up
  // in the input; it is what gets reported when no group, or more than one, can be chosen.
  class CCondition_Group final : public ICondition {
   public:
    CCondition_Group(std::unique_ptr<CKeyValueCondition> tree, int priority)
        : m_tree(std::move(tree)), m_priority(priority) {}

    enResult Check(const KeyValueMap& input) const override { return m_tree->Check(input); }
    enResult Evaluate(KeyValueMap& output, const KeyValueMap& input) const override {
      // The nested tree's own failed keys stay inside the group; only its result counts.
      KeySet unmatched;
      KeySet unclear;
      return m_tree->Evaluate(output, unmatched, unclear, input);
    }
    int GetPriority() const override { return m_priority; }

   private:
    std::unique_ptr<CKeyValueCondition> m_tree;
    int m_priority;
  };

  using ConditionList = std::vector<std::shared_ptr<ICondition>>;

  // The alternatives of one key, with what kinds they hold, so that an add checks the kinds in
  // constant time (a search of the list made building a file of many alternatives quadratic).
  struct KeyConditions {
    ConditionList list;
    bool holdsGroup = false;
    bool holdsValue = false;
    bool holdsCanUndef = false;
  };

  std::map<std::wstring, KeyConditions> conditions;

  const KeyConditions* Find(const std::wstring& key) const {
    const auto it = conditions.find(key);
    return it == conditions.end() ? nullptr : &it->second;
  }

  // Appends the condition that make(key in the map) gives to the list of key; a failed append
  // leaves no empty list behind.
  template <typename Make>
  KeyConditions& Append(const std::wstring& key, Make make) {
    // Only a key inserted by this call may be erased on failure; an existing key keeps the
    // alternatives it had before.
    auto [it, inserted] = conditions.try_emplace(key);
    try {
      it->second.list.push_back(make(it->first));
    } catch (...) {
      if (inserted) conditions.erase(it);
      throw;
    }
    return it->second;
  }
};

CKeyValueCondition::CKeyValueCondition() : m_impl(std::make_unique<Impl>()) {}

CKeyValueCondition::~CKeyValueCondition() = default;

void CKeyValueCondition::AddValue(const std::wstring& key, const std::wstring& value,
                                  int priority) {
  // The kind is checked before anything is appended, so a refused add leaves the tree unchanged.
  // Several values for one key are allowed and act as alternatives; equal values are not filtered
  // out, so a repeated one can count twice in Evaluate.
  const Impl::KeyConditions* existing = m_impl->Find(key);
  if (existing && existing->holdsGroup) {
    ThrowAddError(302, key, L"] already add condition, can not add value.");
  }
  m_impl->Append(key, [&](const std::wstring& stored) {
    return std::make_shared<Impl::CCondition_Equal>(stored, value, priority);
  }).holdsValue = true;
}

void CKeyValueCondition::AddCanUndef(const std::wstring& key) {
  // A key may have values and the permission to be absent in either order of adding, but the
  // permission only once.
  if (const Impl::KeyConditions* existing = m_impl->Find(key)) {
    if (existing->holdsGroup) ThrowAddError(324, key, L"] already add condition, can not add value.");
    if (existing->holdsCanUndef) ThrowAddError(329, key, L"] already can undef.");
  }
  Impl::KeyConditions& added = m_impl->Append(key, [](const std::wstring& stored) {
    return std::make_shared<Impl::CCondition_CanUndef>(stored);
  });
  added.holdsValue = true;
  added.holdsCanUndef = true;
}

void CKeyValueCondition::AddCondition(const std::wstring& key,
                                      std::unique_ptr<CKeyValueCondition> condition,
                                      int priority) {
  const Impl::KeyConditions* existing = m_impl->Find(key);
  if (existing && existing->holdsValue) {
    ThrowAddError(351, key, L"] already add value, can not add condition.");
  }
  auto group = std::make_shared<Impl::CCondition_Group>(std::move(condition), priority);
  // The flag is set only after Append returns, so a throwing append cannot mark a kind that the
  // list does not hold.
  m_impl->Append(key, [&](const std::wstring&) { return std::move(group); }).holdsGroup = true;
}

// Output must not be the same map as input, because it is emptied before input is read. A tree
// without keys gives Match with nothing derived.
CKeyValueCondition::enResult CKeyValueCondition::Evaluate(KeyValueMap& output, KeySet& unmatched,
                                                          KeySet& unclear,
                                                          const KeyValueMap& input) const {
  enResult result = enResult::Match;
  output.clear();
  unmatched.clear();
  unclear.clear();
  for (const auto& [key, entry] : m_impl->conditions) {
    const Impl::ConditionList& list = entry.list;
    int bestPriority = -1;  // an alternative below -1 is never chosen
    int count = 0;
    bool satisfied = false;
    KeyValueMap best;
    KeyValueMap scratch;
    for (const auto& condition : list) {
      const enResult r = condition->Evaluate(scratch, input);
      // An alternative that already fits settles the key at once, whatever its priority and
      // whatever candidates came before it.
      if (r == enResult::Match) {
        satisfied = true;
        break;
      }
      if (r != enResult::Derive) continue;
      const int priority = condition->GetPriority();
      // Count is the number of candidates at the highest priority so far. With derivable
      // priorities 0, 5, 5 it goes 1, then restarts at 1, then 2, so the key is unclear; with 0,
      // 5, 0 it ends at 1 and the middle one wins.
      if (priority > bestPriority) {
        bestPriority = priority;
        count = 0;
      } else if (priority < bestPriority) {
        continue;
      }
      // The swap hands best's old content to scratch, which the next Evaluate call clears.
      if (++count == 1) best.swap(scratch);
    }
    if (satisfied) continue;
    if (count == 1) {
      // Where two keys derive the same entry, the later key in map order overwrites the earlier
      // one.
      for (const auto& [derivedKey, value] : best) output[derivedKey] = value;
      result = enResult::Derive;
    } else if (count == 0) {
      unmatched.insert(key);
    } else {
      unclear.insert(key);
    }
  }
  // The loop runs through all keys before failing, so the sets name every failed key, not just the
  // first. Output may then hold values derived for other keys, which Match removes.
  if (!unmatched.empty() || !unclear.empty()) return enResult::Unmatch;
  return result;
}

// On failure the two sets stay filled for the caller's message and output is empty; on success it
// is the other way round, and output holds only what has to be added to input.
bool CKeyValueCondition::Match(const KeyValueMap& input, KeyValueMap& output, KeySet& unmatched,
                               KeySet& unclear) const {
  if (Evaluate(output, unmatched, unclear, input) == enResult::Unmatch) {
    output.clear();
    return false;
  }
  unmatched.clear();
  unclear.clear();
  return true;
}

// Stops at the first key without a matching alternative. A key that Evaluate could derive fails
// here, because its value is not in the input yet.
CKeyValueCondition::enResult CKeyValueCondition::Check(const KeyValueMap& input) const {
  for (const auto& [key, entry] : m_impl->conditions) {
    bool satisfied = false;
    for (const auto& condition : entry.list) {
      if (condition->Check(input) == enResult::Match) {
        satisfied = true;
        break;
      }
    }
    if (!satisfied) return enResult::Unmatch;
  }
  return enResult::Match;
}

}  // namespace KestraLib
