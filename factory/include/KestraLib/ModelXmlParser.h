// The camera-model file reader. A model file says which plug-in library serves each plug-in
// kind for one camera model, with which parameters, under which conditions on the camera's
// configuration; it gives defaults for configuration keys the camera leaves open, and lists the
// parts of a composed live taker with the function codes they export and depend on.
//
// The file's first top-level element is the root; below it (at any depth, through groups):
//   Group_*     a nested condition, one alternative of the key that is its name ("priority")
//   DLL_*       a library entry: "value" is the library's base name, "param" children
//               ("name", "value") its parameters; exactly "DLL_BinaryTakerLive" is a live-taker
//               part and also has "export" and "depend" children ("func": a function code text)
//   Register_*  skipped with everything inside
//   any other   a key entry: a condition on a configuration key in prefixed form
//               ("Motion_Format"), with "value" (a default when the camera lacks the key) or
//               "cameravalue" (the key may be absent), and "priority"
//
// Parse resolves the file against one camera's configurations. Failures are
// CException_InstallDataError (source "./ModelXmlParser.cpp"), except a "priority" that is no decimal
// integer (boost::bad_lexical_cast) and errors of the configuration builders.
#pragma once

#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/KeyValueCondition.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/Plugin.h"

#include <rapidxml/rapidxml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KestraLib {

// Real model files are a few kilobytes and nest a few levels.
constexpr std::uint64_t kMaxModelFileBytes = 64u << 20;
constexpr std::size_t kMaxModelXmlDepth = 64;

class CModelXmlParser {
 public:
  using FuncCode = IBinaryTakerLive::enFuncCode;
  using FuncCodeSet = IBinaryTakerLive::FuncCodeSet;
  // The document holds the file's text as UTF-8; names and texts are read out as wide text.
  using Buffer = std::vector<char>;
  using Document = rapidxml::xml_document<char>;
  using Node = rapidxml::xml_node<char>;

  // The choice of one library entry; an empty name means no library was chosen.
  struct DllInfo {
    std::wstring name;       // the library's base name ("value")
    ParameterMap parameters; // the "param" children
  };

  // One live-taker part.
  struct BinaryTakerLiveDllInfo : DllInfo {
    FuncCodeSet exports;
    FuncCodeSet depends;
  };

  // Every library entry and part met during one parse. The conditions derive positions in
  // these lists (as decimal text), so the table outlives the matching.
  struct DllTable {
    std::vector<std::shared_ptr<BinaryTakerLiveDllInfo>> parts;  // file order, depth first
    // element name ("DLL_MotionVisualizer") -> its entries in file order
    std::map<std::wstring, std::vector<std::shared_ptr<DllInfo>>> libraries;
  };

  // The nine plug-in kinds whose choice the camera factory keeps, in its order.
  enum class enLibraryKind {
    MotionVisualizer,
    ImageVisualizer,
    AudioWavelizer,
    CameraController,
    EventFeed,
    EventMotionVisualizer,
    BinarySender,
    AudioOutWavelizer,
    CameraConfigChecker,
  };
  static constexpr std::size_t kLibraryKindCount = 9;
  // "DLL_" followed by the kind's name.
  static const wchar_t* LibraryElementName(enLibraryKind kind);

  // What one parse yields.
  struct ParseResult {
    std::array<DllInfo, kLibraryKindCount> libraries;  // indexed by enLibraryKind
    std::vector<BinaryTakerLiveDllInfo> parts;         // in ascending order of their keys
    CMotionConfig motion;
    CImageConfig image;
    CAudioConfig audio;
    CKeyValueList controller;  // always empty: the file's "Controller_" keys only take part
    CAudioOutConfig audioOut;  // in the matching
    CEventMotionConfig eventMotion;
    CKeyValueList config8;     // slot 8 of the camera's set, passed through

    DllInfo& Library(enLibraryKind kind) { return libraries[std::size_t(kind)]; }
    const DllInfo& Library(enLibraryKind kind) const { return libraries[std::size_t(kind)]; }
  };

  // Reads the file into buffer (one line feed after every line, then a terminating zero) and
  // parses it in place into document, which refers into buffer from then on. The bytes are
  // read as UTF-8 (a leading byte-order mark is skipped; undecodable bytes become U+FFFD).
  // Only a regular file of at most kMaxModelFileBytes is read, and a file whose elements nest
  // deeper than kMaxModelXmlDepth is refused as malformed before it is parsed.
  static void LoadXmlFile(const std::wstring& path, Buffer& buffer, Document& document);

  // The condition of the children of element; every library entry and part met is added to
  // table.
  static std::unique_ptr<CKeyValueCondition> ParseNodes(const Node& element, DllTable& table);

  // Function-code text ("Motion", "MotionAudioRetry", ...) -> code, built once per process.
  static const std::map<std::wstring, FuncCode>& FuncCodeFromText();

  // The whole pass: loads the file at path, matches its conditions against the camera's
  // configurations and writes every output. On failure the result is partly written and must
  // not be used.
  static void Parse(const std::wstring& path, const CCameraConfigSet& configs, ParseResult& result);
};

}  // namespace KestraLib
