// CFileImageReader: random access to the pictures of one record file for the AVI export,
// through one KesReadRecordFile object of the record store opened on the file and asked for
// its frames as JPEG pictures. Made and used on one thread, which has joined a COM apartment.
#pragma once

#include "platform/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CFileImageReader {
 public:
  // Throws the failure's wide text (std::wstring) when the temporary folder cannot be made or
  // the record store's reader cannot be created.
  explicit CFileImageReader(const std::wstring& path);
  virtual ~CFileImageReader();
  CFileImageReader(const CFileImageReader&) = delete;
  CFileImageReader& operator=(const CFileImageReader&) = delete;

  // Opens (once) and decodes the file; true when it has at least one picture. Stores the count.
  bool IsValid();
  // The count stored by the last IsValid (0 before).
  int GetFrameCount() const;

  // Decodes frame index into picture; false with the picture untouched when the frame cannot
  // be had or is no picture.
  bool LoadImage(platform::CImage& picture, int index);

  // The frame's bytes as the record store gives them (a JPEG picture), valid until the next
  // call or the reader's end; null when the frame cannot be had.
  const std::uint8_t* GetFrameBytes(int index, std::size_t& count);

  // The temporary folder "KestraPlayer_<thread id>" under the private work base.
  const std::wstring& GetTempFolder() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
