/*
 * Collects the parts of a live taker, along with copies of the configurations they belong with.
 * Create starts with an empty part list, and AddPart admits parts one by one, keeping the rule
 * that a function code is exported by at most one part. SetProxyServerList reaches only the parts
 * already in the list, so it has to come after the last AddPart. GetParts gives copies, while the
 * configuration getters return references that end with the factory.
 */
#include "KestraLib/BinaryTakerLiveFactory.h"

#include "KestraLib/ThrowSite.h"

namespace KestraLib {

namespace {

constexpr CThrowSite kSite{"$Rev: 508 $", "./KestraLib_BinaryTakerLiveFactory.cpp"};

[[noreturn]] void Fail(int line, const wchar_t* message) {
  kSite.Throw<CException_InstallDataError>(line, message);
}

}  // namespace

struct CBinaryTakerLiveFactory::Impl {
  using Part = CBinaryTakerLiveFactory::Part;

  CPathConfig paths;
  CKeyValueList config1;
  CMotionConfig motion;
  CImageConfig image;
  CAudioConfig audio;
  CKeyValueList config8;
  std::vector<std::shared_ptr<Part>> parts;
};

CBinaryTakerLiveFactory::CBinaryTakerLiveFactory(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

CBinaryTakerLiveFactory::~CBinaryTakerLiveFactory() = default;

std::unique_ptr<CBinaryTakerLiveFactory> CBinaryTakerLiveFactory::Create(
    const CPathConfig& paths, const CKeyValueList& config1, const CMotionConfig& motion,
    const CImageConfig& image, const CAudioConfig& audio, const CKeyValueList& config8) {
  auto impl = std::make_unique<Impl>(Impl{paths, config1, motion, image, audio, config8, {}});
  return std::unique_ptr<CBinaryTakerLiveFactory>(new CBinaryTakerLiveFactory(std::move(impl)));
}

// An empty subset passes, so a part may export nothing or depend on nothing.
bool CBinaryTakerLiveFactory::CheckSubset(const FuncCodeSet& subset, const FuncCodeSet& set) {
  for (const FuncCode code : subset) {
    if (set.find(code) == set.end()) return false;
  }
  return true;
}

bool CBinaryTakerLiveFactory::CheckDisjoint(const FuncCodeSet& first, const FuncCodeSet& second) {
  for (const FuncCode code : first) {
    if (second.find(code) != second.end()) return false;
  }
  return true;
}

void CBinaryTakerLiveFactory::AddPart(const FuncCodeSet& exports, const std::wstring& name,
                                      const ParameterMap& parameters, const FuncCodeSet& depends) {
  const FuncCodeSet& valid = GetAllFuncCodes();
  // Every check comes before the push_back, so a refused part leaves the list as it was.
  if (!CheckSubset(exports, valid)) Fail(223, L"Export include bad FuncCode.");
  if (!CheckSubset(depends, valid)) Fail(230, L"Depend include bad FuncCode.");
  if (!CheckDisjoint(exports, depends)) Fail(238, L"Export ∩ Depend != φ");
  // Only exports are compared between parts: after a part exporting {A, B}, one exporting {B, C}
  // fails at B. Two parts may depend on the same code, and a dependency that no part exports is
  // not refused here.
  for (const auto& part : m_impl->parts) {
    if (!CheckDisjoint(exports, part->exports)) Fail(247, L"各PartがExportするFuncCodeは重複不可");
  }
  m_impl->parts.push_back(std::make_shared<Part>(Part{name, parameters, exports, depends}));
}

void CBinaryTakerLiveFactory::SetProxyServerList(const std::wstring& list) {
  // An empty list changes nothing, so a ProxyServerList parameter a part already has survives; a
  // non-empty list overwrites it.
  if (list.empty()) return;
  for (const auto& part : m_impl->parts) part->parameters[L"ProxyServerList"] = list;
}

std::vector<CBinaryTakerLiveFactory::Part> CBinaryTakerLiveFactory::GetParts() const {
  std::vector<Part> parts;
  parts.reserve(m_impl->parts.size());
  for (const auto& part : m_impl->parts) parts.push_back(*part);
  return parts;
}

const CPathConfig& CBinaryTakerLiveFactory::GetPathConfig() const { return m_impl->paths; }
const CKeyValueList& CBinaryTakerLiveFactory::GetConfig1() const { return m_impl->config1; }
const CMotionConfig& CBinaryTakerLiveFactory::GetMotionConfig() const { return m_impl->motion; }
const CImageConfig& CBinaryTakerLiveFactory::GetImageConfig() const { return m_impl->image; }
const CAudioConfig& CBinaryTakerLiveFactory::GetAudioConfig() const { return m_impl->audio; }
const CKeyValueList& CBinaryTakerLiveFactory::GetConfig8() const { return m_impl->config8; }

}  // namespace KestraLib
