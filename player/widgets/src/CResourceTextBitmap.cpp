// CResourceText::LoadBitmap: the one part of the binder that needs Qt.
#include <QImage>

#include "base/CResourceText.h"

bool CResourceText::LoadBitmap(QImage& out, int id) {
  std::vector<std::uint8_t> bytes;
  if (!GetBinary(id, bytes)) return false;
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size())) || image.isNull()) return false;
  out = std::move(image);
  return true;
}
