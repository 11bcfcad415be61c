/*
 * Feeds one input to the camera-model parser several times, once for each prepared camera, because
 * the configuration decides which parts of a model file are used. The input goes through a real
 * file, since the parser takes a path. The cameras are shared by all inputs, while the file and
 * the parse result are renewed. A separate function gathers the seed files.
 */
#include "ModelXmlFuzz.h"

#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/Exception.h"
#include "KestraLib/ModelXmlParser.h"
#include "platform/text.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <fstream>

namespace ModelXmlFuzz {

namespace {

using namespace KestraLib;

// Cameras that take different roads through a file: nothing configured, an H.264 camera with a
// resolution, and one with MPEG-4 video, G.711 audio and an event folder.
const std::vector<CCameraConfigSet>& Cameras() {
  // Built on the first call and kept, so later inputs do not pay for it again.
  static const std::vector<CCameraConfigSet> cameras = [] {
    std::vector<CCameraConfigSet> sets;
    sets.emplace_back();
    sets.emplace_back(CModelConfig(L"fuzz"), CKeyValueList(),
                      CMotionConfig(L"H264", L"RTP", L"30", 640, 480), CImageConfig(), CAudioConfig(),
                      CKeyValueList(), CAudioOutConfig(), CEventMotionConfig(), CKeyValueList());
    TextMap event{{L"Event_Folder", L"/var/spool/events"}, {L"Event_PreImage", L"2"}};
    sets.emplace_back(CModelConfig(L"fuzz"), CKeyValueList(), CMotionConfig(L"Mpeg4", L"RTP"),
                      CImageConfig(L"Jpeg", L"HTTP"), CAudioConfig(L"G711", L"RTP"), CKeyValueList(),
                      CAudioOutConfig(L"G726", L"RTP"),
                      CEventMotionConfig::FromPrefixedKeys(L"Event_", L"EventMotion_", event), CKeyValueList());
    return sets;
  }();
  return cameras;
}

}  // namespace

void ParseModelBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  {
    // The inner block closes the stream, so the bytes are on file before the parser opens it.
    // Truncating removes the tail of a longer earlier input.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const std::wstring widePath = platform::Utf8ToWide(path.string());
  for (const CCameraConfigSet& camera : Cameras()) {
    // A fresh result for each camera keeps one parse from affecting the next.
    CModelXmlParser::ParseResult result;
    try {
      CModelXmlParser::Parse(widePath, camera, result);
    } catch (const CException&) {
    } catch (const boost::bad_lexical_cast&) {
    }
  }
}

std::vector<std::filesystem::path> SeedFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* folder : {"models", "tests/models"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRA_MODEL_SOURCES) / folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order; sorting makes the list repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ModelXmlFuzz
