// The live-taker composition of one camera: the live-taker parts chosen from its model file,
// each with the function codes it exports and depends on, and the configurations their takers
// are initialised with. AddPart keeps the invariants: every code is a valid function code, no
// part exports a code it depends on, and no two parts export the same code. Starting and wiring
// the takers is the live host's business; the composition only keeps the parts for it.
#pragma once

#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/Plugin.h"

#include <memory>
#include <string>
#include <vector>

namespace KestraLib {

class CBinaryTakerLiveFactory {
 public:
  using FuncCode = IBinaryTakerLive::enFuncCode;
  using FuncCodeSet = IBinaryTakerLive::FuncCodeSet;

  // One part: the library's base name, its parameters and its two code sets.
  struct Part {
    std::wstring name;
    ParameterMap parameters;
    FuncCodeSet exports;
    FuncCodeSet depends;
  };

  // A composition without parts, holding copies of the configurations.
  static std::unique_ptr<CBinaryTakerLiveFactory> Create(const CPathConfig& paths,
                                                         const CKeyValueList& config1,
                                                         const CMotionConfig& motion,
                                                         const CImageConfig& image,
                                                         const CAudioConfig& audio,
                                                         const CKeyValueList& config8);
  ~CBinaryTakerLiveFactory();
  CBinaryTakerLiveFactory(const CBinaryTakerLiveFactory&) = delete;
  CBinaryTakerLiveFactory& operator=(const CBinaryTakerLiveFactory&) = delete;

  // Checks the new part and appends it, or throws CException_InstallDataError and leaves the
  // composition as it was.
  void AddPart(const FuncCodeSet& exports, const std::wstring& name, const ParameterMap& parameters,
               const FuncCodeSet& depends);
  // Sets the parameter "ProxyServerList" of every part; an empty list changes nothing.
  void SetProxyServerList(const std::wstring& list);

  // Every code of subset is in set.
  static bool CheckSubset(const FuncCodeSet& subset, const FuncCodeSet& set);
  // No code of first is in second.
  static bool CheckDisjoint(const FuncCodeSet& first, const FuncCodeSet& second);

  // For the live host: the parts in the order they were added, and the configurations.
  std::vector<Part> GetParts() const;
  const CPathConfig& GetPathConfig() const;
  const CKeyValueList& GetConfig1() const;
  const CMotionConfig& GetMotionConfig() const;
  const CImageConfig& GetImageConfig() const;
  const CAudioConfig& GetAudioConfig() const;
  const CKeyValueList& GetConfig8() const;

  struct Impl;

 private:
  explicit CBinaryTakerLiveFactory(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace KestraLib
