/*
 * Writes the input to a file and reads it back by two routes, CModelXmlReader's tree and
 * CModelInfo's answers, whose values are dropped. The quick scans come before Answers(), because a
 * loaded object answers version and id from its stored answers instead. SeedFiles gathers the
 * source tree's XML files.
 */
#include "CatalogFuzz.h"

#include "ModelCatalog/ModelInfo.h"
#include "ModelCatalog/ModelXmlReader.h"
#include "platform/text.h"

#include <algorithm>
#include <fstream>

namespace CatalogFuzz {

void ReadModelBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  {
    // The inner scope closes the stream, so the bytes are flushed before the readers open the
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  ModelCatalog::CModelXmlReader reader;
  reader.Read(path);

  ModelCatalog::CModelInfo info;
  info.Initialize(platform::Utf8ToWide(path.string()));
  std::wstring version;
  std::uint32_t modelId = 0;
  info.GetVersion(version);
  info.GetModelId(modelId);
  if (const ModelCatalog::CModelAnswers* answers = info.Answers()) {
    for (const std::wstring& format : answers->motionFormats)
      ModelCatalog::CModelInfo::Values(answers->motionValues, format, L"Motion_Resolution");
  }
}

std::vector<std::filesystem::path> SeedFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char* folder : {"factory/models", "factory/tests/models"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRA_SOURCE_DIR) / folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xml") files.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting makes the list repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace CatalogFuzz
