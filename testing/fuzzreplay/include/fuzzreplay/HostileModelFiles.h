// Camera-model files made to break a recursive reader (testing/fuzzreplay/
// hostile_model_files.py writes them): deep_groups.xml (10,000 nested groups), deep_plain.xml
// (100,000 nested elements), deep_unclosed.xml (100,000 unfinished ones), long_resolution.xml
// (a resolution of 30,000 digits) and long_resolution_sides.xml (two sides of 15,000 digits).
// Tests of the model-file readers use them, and the seeds of their fuzz targets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzzreplay {

// Writes the files into folder (made when missing) and returns their paths.
inline std::vector<std::filesystem::path> WriteHostileModelFiles(const std::filesystem::path& folder) {
  const std::string command =
      "/usr/bin/python3 '" KESTRA_HOSTILE_MODEL_SCRIPT "' '" + folder.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  std::vector<std::filesystem::path> files;
  for (const char* name : {"deep_groups.xml", "deep_plain.xml", "deep_unclosed.xml", "long_resolution.xml",
                           "long_resolution_sides.xml"})
    files.push_back(folder / name);
  return files;
}

// The seed corpus of a model-file fuzz target: each of the camera-model files copied as
// seed-<n>-<its name>, and the hostile files.
inline void WriteModelFileSeeds(const std::filesystem::path& corpus, const std::vector<std::filesystem::path>& files) {
  int index = 0;
  for (const std::filesystem::path& file : files)
    std::filesystem::copy_file(file, corpus / ("seed-" + std::to_string(index++) + "-" + file.filename().string()),
                               std::filesystem::copy_options::overwrite_existing);
  WriteHostileModelFiles(corpus);
}

}  // namespace fuzzreplay
