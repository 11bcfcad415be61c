/*
 * Tests the composition of live-taker parts: which parts it accepts, in what order it checks its
 * rules, how a proxy list overrides part parameters, and that it keeps its own copies of the
 * configurations. The tests build a composition through one helper, add parts, and look at the
 * result through GetParts. Rejections run as a parameterised suite, in which a refused part must
 * also leave the list as it was.
 */
#include "KestraLib/BinaryTakerLiveFactory.h"
#include "KestraLib/Exception.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace KestraLib;
using Code = IBinaryTakerLive::enFuncCode;
using Codes = IBinaryTakerLive::FuncCodeSet;

// Neither number is accepted as a function code. The set is typed by the enumeration, so casts are
// needed to get such values in.
const Code kBadCode = Code(9);
const Code kZeroCode = Code(0);

std::unique_ptr<CBinaryTakerLiveFactory> NewComposition() {
  return CBinaryTakerLiveFactory::Create(CPathConfig(L"/opt/kestra/KestraLib", L"/opt/kestra/KestraLib/model"),
                                         CKeyValueList(), CMotionConfig(L"H264", L"RTP"), CImageConfig(),
                                         CAudioConfig(L"G711", L"RTP"), CKeyValueList());
}

// Checks the error's source, text and line, then that the part count is unchanged, so a rejected
// part is not left half added.
void ExpectRejected(CBinaryTakerLiveFactory& composition, const Codes& exports, const Codes& depends,
                    const std::wstring& message, int line) {
  const std::size_t before = composition.GetParts().size();
  ModelTest::ExpectInstallError([&] { composition.AddPart(exports, L"Rejected", {}, depends); },
                                "./KestraLib_BinaryTakerLiveFactory.cpp", message, line, "$Rev: 508 $");
  EXPECT_EQ(composition.GetParts().size(), before);
}

// Each case breaks its own rule and every later one, so the message shows the order of the
// checks. An earlier part exports {1, 3}.
struct RejectionCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  Codes exports;
  Codes depends;
  const wchar_t* message;
  int line;
};

class Rejection : public testing::TestWithParam<RejectionCase> {};

TEST_P(Rejection, ComesFromTheFirstBrokenRuleAndAddsNothing) {
  const RejectionCase& c = GetParam();
  auto composition = NewComposition();
  // Gives the last rule something to collide with: cases that export Motion or MotionAudio repeat
  // a code taken here.
  composition->AddPart({Code::Motion, Code::MotionAudio}, L"LiveRtsp", {}, {});
  ExpectRejected(*composition, c.exports, c.depends, c.message, c.line);
}

// The first case exports a bad code, depends on a bad code, has Motion on both sides and repeats
// the earlier part's Motion, yet must report only the bad export. Each following case drops the
// rule before it, until the last breaks just the one on repeated exports.
INSTANTIATE_TEST_SUITE_P(
    InOrder, Rejection,
    testing::Values(
        RejectionCase{"BadExport", {kBadCode, Code::Motion}, {kZeroCode, Code::Motion},
                      L"Export include bad FuncCode.", 223},
        RejectionCase{"BadDepend", {Code::Motion}, {kZeroCode, Code::Motion}, L"Depend include bad FuncCode.", 230},
        RejectionCase{"ExportAlsoDepended", {Code::MotionAudio}, {Code::MotionAudio}, L"Export ∩ Depend != φ", 238},
        RejectionCase{"ExportedByAnEarlierPart", {Code::MotionAudio, Code::Image}, {},
                      L"各PartがExportするFuncCodeは重複不可", 247}),
    [](const testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

TEST(Composition, AcceptsPartsThatKeepTheRules) {
  auto composition = NewComposition();
  // A part that exports nothing is valid and cannot collide with another part.
  composition->AddPart({}, L"LiveNothing", {}, {});
  composition->AddPart({Code::Motion}, L"LiveMotion", {{L"Url", L"rtsp://camera/video"}}, {});
  composition->AddPart({Code::Audio}, L"LiveAudio", {}, {});
  // Depends are compared with nothing: on codes other parts export, and on one nobody exports.
  composition->AddPart({Code::MotionAudio}, L"LiveCompose", {}, {Code::Motion, Code::Audio, Code::Check});
  composition->AddPart({Code::MotionAudioRetry}, L"LiveRetry", {}, {Code::MotionAudio, Code::Check});
  const auto parts = composition->GetParts();
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[1].name, L"LiveMotion");
  EXPECT_EQ(parts[1].parameters, (ParameterMap{{L"Url", L"rtsp://camera/video"}}));
  EXPECT_EQ(parts[3].depends, (Codes{Code::Motion, Code::Audio, Code::Check}));
  EXPECT_EQ(parts[4].exports, Codes{Code::MotionAudioRetry});
}

// The list is stored in the parameters themselves: the first part has its own entry overwritten,
// and the second, which had none, gains one.
TEST(Composition, AProxyListReplacesTheParameterOfEveryPartUnlessEmpty) {
  auto composition = NewComposition();
  composition->AddPart({Code::Motion}, L"LiveMotion", {{L"ProxyServerList", L"model-proxy:3128"}}, {});
  composition->AddPart({Code::Image}, L"LiveStill", {{L"Url", L"http://camera/still"}}, {});

  // An empty list is no request to clear: the model's own value stays and no empty entry is added.
  composition->SetProxyServerList(L"");
  auto parts = composition->GetParts();
  EXPECT_EQ(parts[0].parameters.at(L"ProxyServerList"), L"model-proxy:3128");
  EXPECT_EQ(parts[1].parameters.count(L"ProxyServerList"), 0u);

  composition->SetProxyServerList(L"proxy1:8080;proxy2:8080");
  // The local list is a copy, so it has to be fetched again to show the second call's effect.
  parts = composition->GetParts();
  for (const auto& part : parts) EXPECT_EQ(part.parameters.at(L"ProxyServerList"), L"proxy1:8080;proxy2:8080");
  EXPECT_EQ(parts[1].parameters.at(L"Url"), L"http://camera/still");
}

// Changes the caller's objects after Create; a composition that held references to them would show
// "changed" and Mpeg4.
TEST(Composition, KeepsCopiesOfItsConfigurations) {
  CKeyValueList config1;
  config1.SetString(L"Slot1", L"one");
  CMotionConfig motion(L"H264", L"RTP");
  auto composition = CBinaryTakerLiveFactory::Create(CPathConfig(L"/lib", L"/lib/model"), config1, motion,
                                                     CImageConfig(L"Jpeg", L"HTTP"), CAudioConfig(), CKeyValueList());
  config1.SetString(L"Slot1", L"changed");
  motion = CMotionConfig(L"Mpeg4", L"RTP");
  EXPECT_EQ(boost::get<std::wstring>(composition->GetConfig1().Get(L"Slot1")), L"one");
  EXPECT_EQ(composition->GetMotionConfig(), CMotionConfig(L"H264", L"RTP"));
  EXPECT_EQ(composition->GetImageConfig(), CImageConfig(L"Jpeg", L"HTTP"));
  EXPECT_EQ(composition->GetPathConfig().GetDllPath(), L"/lib");
  EXPECT_TRUE(composition->GetConfig8().IsEmpty());
}

}  // namespace
