// Helpers of the widget tests: the tree's own UI resource server registered for the process,
// solid test images, and colour checks.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>

#include "platform/com.h"
#include "base/CResourceText.h"

namespace widgettest {

// Registers build/out/UiResources.so (with its res/default.dat) in this process's registry.
inline bool RegisterUiResources() {
  const auto module = std::filesystem::path(KESTRA_OUT_DIR) / "UiResources.so";
  const bool ok = platform::ComRegisterModule(module) == S_OK;
  CResourceText::GetInstance()->Unload();  // the next request loads it
  return ok;
}

inline QImage Solid(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

inline std::string Rgb(QRgb c) {
  return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}

}  // namespace widgettest
