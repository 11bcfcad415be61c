/*
 * Checks a list of named values that are each an integer, a boolean or a text. The setters fill
 * it, and the typed getters read it back without converting: an absent key raises a logic error,
 * or yields the default in the getters that take one, while a value of another type raises
 * boost::bad_get in both kinds. Equality compares keys, types and values but not the order of
 * insertion. The helper for absent keys runs a read passed as a function, so the same checks on
 * message and location serve the different getters.
 */
#include "KestraLib/KeyValueList.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using KestraLib::CException_LogicError;
using KestraLib::CKeyValueList;

namespace {

// The missing-key error: a logic error whose message is the key and whose location is the
// list's own.
void ExpectMissingKey(const std::function<void()>& read, const std::wstring& key) {
  try {
    read();
    ADD_FAILURE() << "no error for an absent key";
  } catch (const CException_LogicError& e) {
    // The wide message is the key followed by a tag ending in the source line, 32, whereas what()
    // gives the key alone.
    EXPECT_EQ(std::wstring(e.GetWideMessage()), key + L"(Keui-32)");
    // Building the narrow text character by character is correct because the keys used here are
    // plain ASCII.
    EXPECT_EQ(std::string(e.what()), std::string(key.begin(), key.end()));
    EXPECT_STREQ(e.GetFile(), "./KeyValueList.cpp");
    EXPECT_EQ(e.GetLine(), 32);
    EXPECT_STREQ(e.GetRevision(), "$Rev: 1966 $");
  }
}

TEST(KeyValueList, EmptyList) {
  const CKeyValueList list;
  EXPECT_TRUE(list.IsEmpty());
  // The old entry must disappear: GetKeys replaces the content of the set and does not add to it.
  std::set<std::wstring> keys{L"stale"};
  list.GetKeys(keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(list.Contains(L""));
  EXPECT_TRUE(list == CKeyValueList());
}

TEST(KeyValueList, EveryRequiredGetterReportsAMissingKey) {
  CKeyValueList list;
  // One unrelated entry makes the lookup miss in a filled list, not just in an empty one.
  list.SetInt(L"Other", 1);
  ExpectMissingKey([&] { list.Get(L"Port"); }, L"Port");
  ExpectMissingKey([&] { list.GetInt(L"Port"); }, L"Port");
  ExpectMissingKey([&] { list.GetBool(L"Port"); }, L"Port");
  ExpectMissingKey([&] { list.GetString(L"Port"); }, L"Port");
  ExpectMissingKey([&] { list.GetInt(L""); }, L"");
  // The key differs from the stored one in case alone, and the error names it as it was asked for.
  ExpectMissingKey([&] { list.GetInt(L"other"); }, L"other");
}

TEST(KeyValueList, SettingAgainReplacesValueAndType) {
  CKeyValueList list;
  list.SetInt(L"Port", 80);
  list.SetString(L"Port", L"80");
  std::set<std::wstring> keys;
  list.GetKeys(keys);
  EXPECT_EQ(keys, (std::set<std::wstring>{L"Port"}));
  EXPECT_THROW(list.GetInt(L"Port"), boost::bad_get);
  EXPECT_EQ(list.GetString(L"Port"), L"80");
  // The index is the position of the held type in the variant: 2 is text and 1, checked below, is
  // boolean. Reordering the variant's types would break code that relies on it.
  EXPECT_EQ(list.Get(L"Port").which(), 2);

  list.SetBool(L"Port", false);
  EXPECT_EQ(list.Get(L"Port").which(), 1);
  EXPECT_FALSE(list.GetBool(L"Port"));
}

TEST(KeyValueList, SetFromItsOwnEntry) {
  CKeyValueList list;
  // A text of 100 characters is too long for the usual small-string buffer and lives on the heap.
  // Should the argument refer to the entry being replaced, a setter that dropped the old value
  // before taking the new one would read released memory.
  list.SetString(L"Server", std::wstring(100, L's'));
  list.Set(L"Server", list.Get(L"Server"));
  list.SetString(L"Copy", list.GetString(L"Server"));
  EXPECT_EQ(list.GetString(L"Server"), std::wstring(100, L's'));
  EXPECT_EQ(list.GetString(L"Copy"), std::wstring(100, L's'));
}

TEST(KeyValueList, WideLiteralsAreTexts) {
  CKeyValueList list;
  // A pointer converts to bool by a standard conversion, which C++ prefers to the user-defined one
  // to std::wstring. Without special care a wide literal would therefore be stored as true.
  list.Set(L"Format", L"H264");
  EXPECT_EQ(list.GetString(L"Format"), L"H264");
  EXPECT_EQ(boost::get<std::wstring>(list.GetOr(L"Absent", L"JPEG")), L"JPEG");
}

// Reads never convert between types; a default only stands in for an absent key.
TEST(KeyValueList, TypedReadsWithAndWithoutDefault) {
  CKeyValueList list;
  list.SetInt(L"i", 5);
  list.SetBool(L"b", true);
  list.SetString(L"s", L"5");
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  // The last three rows matter most: a getter with a default still throws when the key exists with
  // another type, so a wrongly typed value is not hidden by the default.
  const std::vector<Case> mismatches = {
      {"int of bool", [&] { list.GetInt(L"b"); }},
      {"int of text", [&] { list.GetInt(L"s"); }},
      {"bool of int", [&] { list.GetBool(L"i"); }},
      {"text of int", [&] { list.GetString(L"i"); }},
      {"int or of bool", [&] { list.GetIntOr(L"b", 7); }},
      {"bool or of text", [&] { list.GetBoolOr(L"s", false); }},
      {"text or of bool", [&] { list.GetStringOr(L"b", L"x"); }},
  };
  for (const Case& c : mismatches) EXPECT_THROW(c.read(), boost::bad_get) << c.what;

  EXPECT_EQ(list.GetInt(L"i"), 5);
  EXPECT_TRUE(list.GetBool(L"b"));
  EXPECT_EQ(list.GetString(L"s"), L"5");
  EXPECT_EQ(list.GetIntOr(L"i", 7), 5);
  EXPECT_EQ(list.GetIntOr(L"absent", 7), 7);
  EXPECT_TRUE(list.GetBoolOr(L"absent", true));
  EXPECT_EQ(list.GetStringOr(L"absent", L"d"), L"d");
  EXPECT_EQ(boost::get<int>(list.GetOr(L"absent", CKeyValueList::Value(-3))), -3);
  EXPECT_EQ(boost::get<int>(list.GetOr(L"i", CKeyValueList::Value(-3))), 5);

  const CKeyValueList before = list;
  EXPECT_THROW(list.GetInt(L"s"), boost::bad_get);
  EXPECT_TRUE(list == before);  // a failed read changes nothing
}

TEST(KeyValueList, EqualityIgnoresOrderButNotType) {
  CKeyValueList a, b;
  a.SetInt(L"Port", 80);
  a.SetString(L"Server", L"cam");
  a.SetBool(L"Flag", true);
  b.SetBool(L"Flag", true);
  b.SetInt(L"Port", 80);
  b.SetString(L"Server", L"cam");
  EXPECT_TRUE(a == b);

  struct Case {
    const char* what;
    std::function<void(CKeyValueList&)> change;
  };
  // Each change starts from a copy equal to the first list and alters one aspect. The first
  // replaces true with the integer 1, which must differ although the two compare equal in C++.
  const std::vector<Case> differences = {
      {"int 1 against bool true", [](CKeyValueList& l) { l.SetInt(L"Flag", 1); }},
      {"other value", [](CKeyValueList& l) { l.SetInt(L"Port", 81); }},
      {"other text", [](CKeyValueList& l) { l.SetString(L"Server", L"Cam"); }},
      {"one more key", [](CKeyValueList& l) { l.SetInt(L"Extra", 0); }},
      {"same count, other key", [](CKeyValueList& l) {
         // Port is swapped for port, so both lists have three entries; comparing the counts alone
         // would not notice the difference.
         CKeyValueList other;
         other.SetInt(L"port", 80);
         other.SetString(L"Server", L"cam");
         other.SetBool(L"Flag", true);
         l = other;
       }},
  };
  for (const Case& c : differences) {
    CKeyValueList changed = b;
    c.change(changed);
    EXPECT_FALSE(a == changed) << c.what;
    EXPECT_TRUE(a != changed) << c.what;
  }
}

TEST(KeyValueList, KeysAreCaseSensitiveAndInCodeUnitOrder) {
  CKeyValueList list;
  for (const wchar_t* key : {L"port", L"Port", L"a", L"Z", L"", L"PORT"}) list.SetInt(key, 1);
  std::set<std::wstring> keys{L"left over"};
  list.GetKeys(keys);
  const std::vector<std::wstring> inOrder(keys.begin(), keys.end());
  // Upper-case letters have smaller code units than lower-case ones, so Z comes before a, and PORT
  // before Port because O is smaller than o. The empty key is legal and sorts first.
  EXPECT_EQ(inOrder, (std::vector<std::wstring>{L"", L"PORT", L"Port", L"Z", L"a", L"port"}));
}

TEST(KeyValueList, CopiesAreIndependent) {
  CKeyValueList source;
  source.SetString(L"Server", L"cam");
  CKeyValueList copy(source);
  copy.SetString(L"Server", L"other");
  copy.SetInt(L"Port", 1);
  EXPECT_EQ(source.GetString(L"Server"), L"cam");
  EXPECT_FALSE(source.Contains(L"Port"));

  CKeyValueList assigned;
  // Assignment replaces the content instead of merging, so this entry must be gone afterwards.
  assigned.SetInt(L"Old", 1);
  assigned = source;
  EXPECT_TRUE(assigned == source);
  EXPECT_FALSE(assigned.Contains(L"Old"));
  source.SetInt(L"New", 2);
  EXPECT_FALSE(assigned.Contains(L"New"));

  CKeyValueList& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.GetString(L"Server"), L"cam");
}

}  // namespace
