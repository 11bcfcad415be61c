/*
 * Prepares what tests need on disk: a decoder folder under HOME, built once per process, and a
 * client settings file that each call replaces.
 */
#include "StoreTestSupport.h"

#include "platform/xdg.h"
#include "recordings/Recordings.h"

#include <filesystem>
#include <cstdlib>
#include <fstream>

namespace storetest {

void UseDecoderLibrary() {
  // The static is built on the first call and kept until the process exits, so later calls do
  // nothing.
  static const recordings::CCoreLibraryFolder library = [] {
    const std::vector<recordings::CModelFile> models = recordings::models::All();
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "decoders" / "KestraLib";
    return recordings::CCoreLibraryFolder(folder, {"DecodeH264", "SoundG711", "DecodeMpeg4PanasonicBB"},
                                          {models[0], models[2], models[5]});
  }();
  (void)library;
}

void WriteClientSettings(const std::vector<std::string>& playLines) {
  const std::filesystem::path file = platform::ConfigHome() / "Halden" / "KestraView2" / "KesClient.ini";
  // Removed first, so that an empty list leaves no file from an earlier test.
  std::filesystem::remove(file);
  if (playLines.empty()) return;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << "[play]\n";
  for (const std::string& line : playLines) out << line << "\n";
}

}  // namespace storetest
