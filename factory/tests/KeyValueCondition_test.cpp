/*
 * Checks how a tree of key conditions judges a set of key values, and which values it derives for
 * absent keys. A key may have several alternatives: plain values, permission to be absent, or
 * nested group trees. An alternative that already holds settles the key; otherwise the derivable
 * one with the highest priority is chosen, a tie at the top makes the key unclear, and having none
 * makes it unmatched. One failed key fails the tree. Evaluate and Check are compared on these
 * rules, Match adds a plain yes or no, and the last tests cover additions that the tree refuses.
 */
#include "KestraLib/KeyValueCondition.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using KestraLib::CKeyValueCondition;
using Map = CKeyValueCondition::KeyValueMap;
using Set = CKeyValueCondition::KeySet;
using Tree = std::unique_ptr<CKeyValueCondition>;
using Result = CKeyValueCondition::enResult;

Tree NewTree() { return std::make_unique<CKeyValueCondition>(); }

// A group tree holding one value alternative per entry, all at priority 0.
Tree GroupOf(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> values) {
  Tree tree = NewTree();
  for (const auto& [key, value] : values) tree->AddValue(key, value, 0);
  return tree;
}

// One table row. The build function fills an empty tree, input is what the tree is asked about,
// and the remaining fields are compared exactly. The two sets hold keys of the outer tree, so a
// failure inside a group appears under the group's key.
struct EvaluateCase {
  const char* name;
  std::function<void(CKeyValueCondition&)> build;
  Map input;
  Result result;
  Map output;
  Set unmatched;
  Set unclear;
};

// GoogleTest finds this through the argument's type, so it must stay in the same namespace as the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const EvaluateCase& c, std::ostream* os) { *os << c.name; }

class Evaluate : public testing::TestWithParam<EvaluateCase> {};

TEST_P(Evaluate, GivesResultDerivedValuesAndFailedKeys) {
  const EvaluateCase& c = GetParam();
  CKeyValueCondition tree;
  c.build(tree);
  // The leftovers show that Evaluate replaces what its three result arguments held; if it merely
  // added to them, each case would fail on "stale".
  Map output{{L"stale", L"x"}};
  Set unmatched{L"stale"};
  Set unclear{L"stale"};
  // Evaluate takes the input last, while Match takes it first. The output and the input are both
  // maps, so the order deserves care.
  EXPECT_EQ(tree.Evaluate(output, unmatched, unclear, c.input), c.result);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(unmatched, c.unmatched);
  EXPECT_EQ(unclear, c.unclear);
}

// Fields are given by position: name, build, input, result, output, unmatched, unclear. The last
// two have the same type, so swapping them compiles and changes what the case expects.
const EvaluateCase kEvaluateCases[] = {
    {"empty_tree_matches_anything", [](CKeyValueCondition&) {}, {{L"A", L"1"}},
     Result::Match, {}, {}, {}},
    {"absent_key_derives_its_value",
     [](CKeyValueCondition& t) { t.AddValue(L"Motion_Format", L"H264", 0); }, {},
     Result::Derive, {{L"Motion_Format", L"H264"}}, {}, {}},
    {"equal_value_matches_without_deriving",
     [](CKeyValueCondition& t) { t.AddValue(L"Motion_Format", L"H264", 0); },
     {{L"Motion_Format", L"H264"}}, Result::Match, {}, {}, {}},
    {"other_value_is_unmatched",
     [](CKeyValueCondition& t) { t.AddValue(L"Motion_Format", L"H264", 0); },
     {{L"Motion_Format", L"Mpeg4"}}, Result::Unmatch, {}, {L"Motion_Format"}, {}},
    {"values_compare_case_sensitively",
     [](CKeyValueCondition& t) { t.AddValue(L"K", L"h264", 0); }, {{L"K", L"H264"}},
     Result::Unmatch, {}, {L"K"}, {}},
    {"two_alternatives_at_one_priority_are_unclear",
     [](CKeyValueCondition& t) {
       // Both values could be derived at priority 0 and nothing ranks them, so the key is unclear.
       // The result is still Unmatch; only the set tells the two kinds of failure apart.
       t.AddValue(L"K", L"a", 0);
       t.AddValue(L"K", L"b", 0);
     },
     {}, Result::Unmatch, {}, {}, {L"K"}},
    {"higher_priority_wins",
     [](CKeyValueCondition& t) {
       t.AddValue(L"K", L"a", 0);
       t.AddValue(L"K", L"b", 1);
     },
     {}, Result::Derive, {{L"K", L"b"}}, {}, {}},
    {"priorities_1_1_2_choose_2",
     [](CKeyValueCondition& t) {
       // The tie at 1 must not stick: once 2 is seen, "c" stands alone at the top.
       t.AddValue(L"K", L"a", 1);
       t.AddValue(L"K", L"b", 1);
       t.AddValue(L"K", L"c", 2);
     },
     {}, Result::Derive, {{L"K", L"c"}}, {}, {}},
    {"tie_at_the_top_stays_unclear_whatever_follows_lower",
     [](CKeyValueCondition& t) {
       // The best priority goes to 3 with "a", and "c" ties with it. Neither "b" at 1 before the
       // tie nor "d" at 2 after it may clear it.
       t.AddValue(L"K", L"a", 3);
       t.AddValue(L"K", L"b", 1);
       t.AddValue(L"K", L"c", 3);
       t.AddValue(L"K", L"d", 2);
     },
     {}, Result::Unmatch, {}, {}, {L"K"}},
    {"order_of_derivable_alternatives_does_not_matter",
     [](CKeyValueCondition& t) {
       // Here the winner is added first, the reverse of the earlier case with priorities 0 and 1,
       // so a rule that lets the last alternative win would fail.
       t.AddValue(L"K", L"high", 4);
       t.AddValue(L"K", L"low", 2);
     },
     {}, Result::Derive, {{L"K", L"high"}}, {}, {}},
    {"priority_minus_1_can_be_chosen",
     [](CKeyValueCondition& t) { t.AddValue(L"K", L"a", -1); }, {},
     Result::Derive, {{L"K", L"a"}}, {}, {}},
    {"priority_minus_2_is_never_chosen",
     [](CKeyValueCondition& t) { t.AddValue(L"K", L"a", -2); }, {},
     Result::Unmatch, {}, {L"K"}, {}},
    {"priority_minus_2_loses_even_alone_beside_unmatched",
     [](CKeyValueCondition& t) {
       // Priority -1 is the lowest that can be chosen. Being higher than -5 does not help -2, and
       // with no candidate left the key is unmatched, not unclear.
       t.AddValue(L"K", L"a", -2);
       t.AddValue(L"K", L"b", -5);
     },
     {}, Result::Unmatch, {}, {L"K"}, {}},
    {"a_satisfied_alternative_ends_the_choice",
     [](CKeyValueCondition& t) {
       // K is absent, so its value could be derived at priority 5, but the permission to be absent
       // already holds and settles the key. Nothing is derived, and as L is equal too, the result
       // is Match and not Derive.
       t.AddValue(L"K", L"derivable", 5);  // key absent: derivable
       t.AddValue(L"L", L"x", 0);
       t.AddCanUndef(L"K");  // satisfied as it stands
     },
     {{L"L", L"x"}}, Result::Match, {}, {}, {}},
    {"can_undef_absent_key_is_satisfied_and_derives_nothing",
     [](CKeyValueCondition& t) {
       // Without the permission, the two values at priority 0 would tie and leave the key unclear.
       t.AddCanUndef(L"Audio_Format");
       t.AddValue(L"Audio_Format", L"G711", 0);
       t.AddValue(L"Audio_Format", L"G726", 0);
     },
     {}, Result::Match, {}, {}, {}},
    {"can_undef_present_key_must_equal_a_camera_value",
     [](CKeyValueCondition& t) {
       // The permission covers absence only. The key is present as "AAC", so it must equal one of
       // the listed values, and it equals neither.
       t.AddCanUndef(L"Audio_Format");
       t.AddValue(L"Audio_Format", L"G711", 0);
       t.AddValue(L"Audio_Format", L"G726", 0);
     },
     {{L"Audio_Format", L"AAC"}}, Result::Unmatch, {}, {L"Audio_Format"}, {}},
    {"can_undef_present_key_with_a_camera_value_matches",
     [](CKeyValueCondition& t) {
       t.AddCanUndef(L"Audio_Format");
       t.AddValue(L"Audio_Format", L"G711", 0);
       t.AddValue(L"Audio_Format", L"G726", 0);
     },
     {{L"Audio_Format", L"G726"}}, Result::Match, {}, {}, {}},
    {"group_with_an_unmatched_nested_key_puts_the_group_key_in_unmatched",
     [](CKeyValueCondition& t) {
       // The nested key is the one that differs, but only the group's key is reported.
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"H264"}}), 0);
     },
     {{L"Motion_Format", L"Mpeg4"}}, Result::Unmatch, {}, {L"Group_Decoder"}, {}},
    {"matching_group_chosen_beside_failing_one",
     [](CKeyValueCondition& t) {
       // With H264 given, the first group matches on its format and derives "0" for the absent
       // key, while the second fails on its format. One candidate remains, so the equal priorities
       // cause no tie.
       t.AddCondition(L"Group_Decoder",
                      GroupOf({{L"Motion_Format", L"H264"}, {L"DLL_MotionVisualizer", L"0"}}), 0);
       t.AddCondition(L"Group_Decoder",
                      GroupOf({{L"Motion_Format", L"MPEG4"}, {L"DLL_MotionVisualizer", L"1"}}), 0);
     },
     {{L"Motion_Format", L"H264"}}, Result::Derive, {{L"DLL_MotionVisualizer", L"0"}},
     {}, {}},
    {"two_derivable_groups_of_one_name_are_unclear",
     [](CKeyValueCondition& t) {
       // Motion_Format is absent, so both groups could be derived at priority 0. The tie is
       // reported under the group's key, not under the nested one.
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"H264"}}), 0);
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"MPEG4"}}), 0);
     },
     {}, Result::Unmatch, {}, {}, {L"Group_Decoder"}},
    {"group_priority_ranks_derivable_groups",
     [](CKeyValueCondition& t) {
       // The values inside both groups have priority 0, so it is the priority given to
       // AddCondition that decides between them.
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"H264"}}), 0);
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"MPEG4"}}), 1);
     },
     {}, Result::Derive, {{L"Motion_Format", L"MPEG4"}}, {}, {}},
    {"group_satisfied_as_it_stands_ends_the_choice_whatever_later_priority",
     [](CKeyValueCondition& t) {
       // Priority ranks derivable alternatives only. The first group holds as it stands, so the
       // second is passed over despite its 9, and "Other" is not derived.
       t.AddCondition(L"Group_A", GroupOf({{L"Motion_Format", L"H264"}}), 0);
       t.AddCondition(L"Group_A", GroupOf({{L"Other", L"x"}}), 9);
     },
     {{L"Motion_Format", L"H264"}}, Result::Match, {}, {}, {}},
    {"empty_group_is_satisfied",
     [](CKeyValueCondition& t) { t.AddCondition(L"Group_Empty", NewTree(), 0); }, {},
     Result::Match, {}, {}, {}},
    {"groups_of_different_names_must_all_match",
     [](CKeyValueCondition& t) {
       // Group_A matches and the other two fail. Both failures are listed, so evaluation must go
       // on after the first one.
       t.AddCondition(L"Group_A", GroupOf({{L"Motion_Format", L"H264"}}), 0);
       t.AddCondition(L"Group_B", GroupOf({{L"Audio_Format", L"AAC"}}), 0);
       t.AddCondition(L"Group_C", GroupOf({{L"Image_Format", L"Jpeg"}}), 0);
     },
     {{L"Motion_Format", L"H264"}, {L"Audio_Format", L"G711"}, {L"Image_Format", L"Png"}},
     Result::Unmatch, {}, {L"Group_B", L"Group_C"}, {}},
    {"later_key_wins_a_key_derived_twice",
     [](CKeyValueCondition& t) {
       // The groups have different keys, so both apply and both derive Shared. This is not treated
       // as a conflict: Group_B's value replaces Group_A's.
       t.AddCondition(L"Group_A", GroupOf({{L"Shared", L"fromA"}}), 0);
       t.AddCondition(L"Group_B", GroupOf({{L"Shared", L"fromB"}}), 0);
     },
     {}, Result::Derive, {{L"Shared", L"fromB"}}, {}, {}},
    {"unmatched_and_unclear_are_reported_together_in_key_order",
     [](CKeyValueCondition& t) {
       // Three keys fail in two ways: 30 differs from 15, the group's format differs, and the two
       // values of the absent key tie at priority 0.
       t.AddValue(L"Motion_Fps", L"30", 0);
       t.AddValue(L"DLL_MotionVisualizer", L"0", 0);
       t.AddValue(L"DLL_MotionVisualizer", L"1", 0);
       t.AddCondition(L"Group_Decoder", GroupOf({{L"Motion_Format", L"H264"}}), 0);
     },
     {{L"Motion_Fps", L"15"}, {L"Motion_Format", L"MPEG4"}}, Result::Unmatch, {},
     {L"Group_Decoder", L"Motion_Fps"}, {L"DLL_MotionVisualizer"}},
};

// The row name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conditions, Evaluate, testing::ValuesIn(kEvaluateCases),
                         [](const testing::TestParamInfo<EvaluateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Match, FailureEmptiesTheOutputAndKeepsTheFailedKeys) {
  CKeyValueCondition tree;
  // A alone would derive "1". B's failure must discard that value, so the caller never gets part
  // of a solution.
  tree.AddValue(L"A", L"1", 0);  // derivable
  tree.AddValue(L"B", L"2", 0);  // unmatched below
  Map output;
  Set unmatched;
  Set unclear;
  EXPECT_FALSE(tree.Match({{L"B", L"3"}}, output, unmatched, unclear));
  EXPECT_TRUE(output.empty());
  EXPECT_EQ(unmatched, Set{L"B"});
}

TEST(Match, SuccessGivesDerivedValuesAndEmptySets) {
  CKeyValueCondition tree;
  tree.AddValue(L"A", L"1", 0);
  Map output;
  // Both sets start with an entry to show that success clears them as well.
  Set unmatched{L"x"};
  Set unclear{L"y"};
  EXPECT_TRUE(tree.Match({}, output, unmatched, unclear));
  EXPECT_EQ(output, (Map{{L"A", L"1"}}));
  EXPECT_TRUE(unmatched.empty());
  EXPECT_TRUE(unclear.empty());
}

TEST(Check, DerivableAlternativesDoNotSatisfy) {
  CKeyValueCondition tree;
  tree.AddValue(L"A", L"1", 0);
  // Evaluate would answer Derive here. Check asks whether the values are complete as given, so an
  // absent key that could be filled in still counts as Unmatch.
  EXPECT_EQ(tree.Check({}), Result::Unmatch);
  EXPECT_EQ(tree.Check({{L"A", L"1"}}), Result::Match);
  EXPECT_EQ(tree.Check({{L"A", L"2"}}), Result::Unmatch);

  // With no value listed beside the permission, a present key has nothing to equal, so the value
  // "1" fails.
  CKeyValueCondition undef;
  undef.AddCanUndef(L"A");
  EXPECT_EQ(undef.Check({}), Result::Match);
  EXPECT_EQ(undef.Check({{L"A", L"1"}}), Result::Unmatch);
}

TEST(Check, GroupAnswersItsNestedTreesCheck) {
  CKeyValueCondition tree;
  // The rule reaches into groups: with no input the nested A could only be derived, so the group
  // does not hold.
  tree.AddCondition(L"Group_A", GroupOf({{L"A", L"1"}}), 0);
  EXPECT_EQ(tree.Check({{L"A", L"1"}}), Result::Match);
  EXPECT_EQ(tree.Check({}), Result::Unmatch);
}

// The steps are separate so that the test can record the tree's answer between them. The prepare
// step must succeed, and the add step is the one call expected to throw.
struct AddErrorCase {
  const char* name;
  std::function<void(CKeyValueCondition&)> prepare;
  std::function<void(CKeyValueCondition&)> add;
  const wchar_t* message;
  int line;
};

void PrintTo(const AddErrorCase& c, std::ostream* os) { *os << c.name; }

class AddError : public testing::TestWithParam<AddErrorCase> {};

TEST_P(AddError, FailsWithUserDataErrorAndLeavesTheTreeAsItWas) {
  const AddErrorCase& c = GetParam();
  CKeyValueCondition tree;
  c.prepare(tree);
  Map before;
  Set unmatched;
  Set unclear;
  // The tree's state is judged by its answer to an empty input: result and derived values are
  // taken before the refused call and compared again after it.
  const auto resultBefore = tree.Evaluate(before, unmatched, unclear, {});
  try {
    c.add(tree);
    FAIL() << "no exception";
  } catch (const KestraLib::CException_UserDataError& e) {
    EXPECT_STREQ(e.GetWideMessage(), c.message);
    EXPECT_EQ(e.GetLine(), c.line);
    EXPECT_STREQ(e.GetFile(), "./KeyValueCondition.cpp");
    EXPECT_STREQ(e.GetRevision(), "$Rev: 245 $");
  }
  Map after;
  EXPECT_EQ(tree.Evaluate(after, unmatched, unclear, {}), resultBefore);
  EXPECT_EQ(after, before);
}

// The first addition fixes whether a key holds values or groups, and the other kind is then
// refused. Permission to be absent counts as a value here, so it blocks a group just as a value
// does. The first two rows share a message and differ only in the expected line.
const AddErrorCase kAddErrorCases[] = {
    {"value_on_a_group_key",
     [](CKeyValueCondition& t) { t.AddCondition(L"Group_A", NewTree(), 0); },
     [](CKeyValueCondition& t) { t.AddValue(L"Group_A", L"v", 0); },
     L"Key[Group_A] already add condition, can not add value.", 302},
    {"can_undef_on_a_group_key",
     [](CKeyValueCondition& t) { t.AddCondition(L"Group_A", NewTree(), 0); },
     [](CKeyValueCondition& t) { t.AddCanUndef(L"Group_A"); },
     L"Key[Group_A] already add condition, can not add value.", 324},
    {"can_undef_twice",
     [](CKeyValueCondition& t) {
       // Adding a value after the permission is allowed and does not reset it, so the second
       // permission is still refused as a duplicate.
       t.AddCanUndef(L"K");
       t.AddValue(L"K", L"v", 0);
     },
     [](CKeyValueCondition& t) { t.AddCanUndef(L"K"); }, L"Key[K] already can undef.", 329},
    {"group_on_a_value_key", [](CKeyValueCondition& t) { t.AddValue(L"K", L"v", 0); },
     [](CKeyValueCondition& t) { t.AddCondition(L"K", NewTree(), 0); },
     L"Key[K] already add value, can not add condition.", 351},
    {"group_on_a_can_undef_key", [](CKeyValueCondition& t) { t.AddCanUndef(L"K"); },
     [](CKeyValueCondition& t) { t.AddCondition(L"K", NewTree(), 0); },
     L"Key[K] already add value, can not add condition.", 351},
};

// The instance name can be the same as for the Evaluate cases because the fixture class is part of
// the full test name.
INSTANTIATE_TEST_SUITE_P(Conditions, AddError, testing::ValuesIn(kAddErrorCases),
                         [](const testing::TestParamInfo<AddErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
