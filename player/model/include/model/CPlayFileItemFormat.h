// The codec of a record file as the list getter needs it to choose an item's first state:
// 0 JPEG, 1 MPEG-4, 2 H.264, 3 not known. A known format is kept; an unknown one is asked of
// the record store again at the next call. Never throws.
#pragma once

#include <string>

class CPlayFileItemFormat {
 public:
  enum Format : int { kJpeg = 0, kMpeg4 = 1, kH264 = 2, kUnknown = 3 };

  explicit CPlayFileItemFormat(std::wstring path) : m_path(std::move(path)) {}
  virtual ~CPlayFileItemFormat() = default;

  int GetFormat();

 private:
  std::wstring m_path;
  int m_format = kUnknown;
};
