/*
 * Replaces the client settings file with a single [play] section holding the given lines.
 */
#include "StoreTestSupport.h"

#include "platform/xdg.h"

#include <filesystem>
#include <fstream>

namespace storetest {

void WriteClientSettings(const std::vector<std::string>& playLines) {
  const std::filesystem::path file = platform::ConfigHome() / "Halden" / "KestraView2" / "KesClient.ini";
  // Removed even when no lines follow, so that settings of an earlier test do not linger.
  std::filesystem::remove(file);
  if (playLines.empty()) return;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file);
  out << "[play]\n";
  for (const std::string& line : playLines) out << line << "\n";
}

}  // namespace storetest
