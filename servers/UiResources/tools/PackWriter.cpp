// ui_pack_writer <table> <ja|en> <output>: writes the scrambled resource pack of one language
// of a text table. The pack is written beside the output and renamed over it, so that a
// failed run never leaves a partial pack.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "UiResources/ResourcePack.h"
#include "UiResources/TextTable.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 4 || (std::string(argv[2]) != "ja" && std::string(argv[2]) != "en")) {
    std::fprintf(stderr, "usage: ui_pack_writer <table> <ja|en> <output>\n");
    return 2;
  }
  const fs::path table = argv[1];
  const fs::path output = argv[3];
  const auto language = std::string(argv[2]) == "ja" ? UiResources::PackLanguage::Japanese
                                                     : UiResources::PackLanguage::English;
  try {
    const auto rows = UiResources::ReadTextTable(table);
    const auto pack = UiResources::BuildPack(
        UiResources::TableToEntries(rows, language, table.parent_path()));
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    const fs::path temporary = output.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(pack.data()),
                static_cast<std::streamsize>(pack.size()));
      if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ui_pack_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
