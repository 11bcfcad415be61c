/*
 * Builds a snapshot's path from a camera name and clock values, then writes the picture there as a
 * JPEG. The cleaned camera name goes into DayFolder, the result of TimeFileName goes into
 * FreeSnapshotPath, and the path found there goes to WriteJpeg. The functions share no state.
 */
#include "SnapshotFiles.h"

#include "platform/pending_file.h"
#include "base/UiTextFormat.h"

#include <QFile>
#include <QImage>

#include <cstring>

namespace snapshot {

std::wstring FolderNameOfCamera(std::wstring_view cameraName) {
  std::wstring name;
  name.reserve(cameraName.size() + 1);
  for (wchar_t c : cameraName) {
    switch (c) {
      case L':': name += L'\uFF1A'; break;
      case L'/': name += L'\uFF0F'; break;
      case L'\\': name += L'\uFFE5'; break;
      case L'?': name += L'\uFF1F'; break;
      case L'*': name += L'\uFF0A'; break;
      case L'"': name += L'\u201D'; break;
      case L'<': name += L'\uFF1C'; break;
      case L'>': name += L'\uFF1E'; break;
      case L'|': name += L'\uFF5C'; break;
      default: name += c; break;
    }
  }
  if (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name += L'_';
  return name;
}

std::wstring DayFolder(std::wstring_view packText, std::wstring_view root, std::wstring_view name, int year,
                       int month, int day) {
  return shell::FormatUiTextOr(packText, L"%s/%s/%04d%02d%02d", {root, name, year, month, day});
}

std::wstring TimeFileName(std::wstring_view packText, int hour, int minute, int second, int hundredths) {
  return shell::FormatUiTextOr(packText, L"%02d%02d%02d_%02d", {hour, minute, second, hundredths});
}

std::filesystem::path FreeSnapshotPath(const std::filesystem::path& folder, const std::wstring& name) {
  namespace fs = std::filesystem;
  auto taken = [](const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
  };
  fs::path path = folder / (name + L".jpg");
  // With "a.jpg" and "a_2.jpg" present the result is "a_3.jpg".
  for (unsigned long long n = 2; taken(path); ++n) path = folder / (name + L"_" + std::to_wstring(n) + L".jpg");
  return path;
}

bool WriteJpeg(const platform::CImage& picture, const std::filesystem::path& path) {
  if (picture.IsNull()) return false;
  QImage image(picture.GetWidth(), picture.GetHeight(), QImage::Format_BGR888);
  if (image.isNull()) return false;
  // Copied row by row because QImage pads its lines to four bytes: 5 pixels are 15 bytes in a line
  // of 16.
  for (int y = 0; y < picture.GetHeight(); ++y)
    std::memcpy(image.scanLine(y), picture.GetPixelAddress(0, y), std::size_t(picture.GetWidth()) * 3);

  platform::CPendingFile file;
  if (!file.Create(path, platform::CPendingFile::Access::kUserFile)) return false;  // the user's to keep
  QFile out;
  // The descriptor still belongs to file, which needs it after out is closed, hence
  // DontCloseHandle.
  if (!out.open(file.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) return false;
  // The flush brings out late write errors, such as a full disk, before Commit gives the file its
  // final name.
  const bool written = image.save(&out, "JPEG") && out.flush() && out.error() == QFileDevice::NoError;
  out.close();
  if (!written) return false;  // the temporary goes with file
  return file.Commit();
}

}  // namespace snapshot
