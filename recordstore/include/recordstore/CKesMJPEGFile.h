// The writer of a decoded video file: a version-340 motion-JPEG record file written through
// the writer class KesWriteRecordFile. The file is written under a temporary name beside its
// final one and renamed only after a successful close, so a decoded file under its final
// name is always complete; a file that is not closed successfully is deleted.
#pragma once

#include "platform/com.h"
#include "platform/pending_file.h"

#include <cstdint>
#include <string>

struct IKesWriteRecordFileEx;

class CKesMJPEGFile {
 public:
  // path: the final name of the decoded file.
  explicit CKesMJPEGFile(std::wstring path);
  CKesMJPEGFile(const CKesMJPEGFile&) = delete;
  CKesMJPEGFile& operator=(const CKesMJPEGFile&) = delete;
  // A file still open is abandoned: the writer drops it and the temporary file is deleted.
  ~CKesMJPEGFile();

  // Each returns 0 or 29999.
  std::uint32_t Open();
  std::uint32_t SetBasicInfo(BSTR type, BSTR maker, BSTR model, BSTR cameraName, BSTR fromTime,
                             BSTR toTime, ULONG width, ULONG height, ULONG modelId);
  // With time, the frame gets a frame-time record entry: the 17-digit time text, or the
  // writer's "no time" for an empty text.
  std::uint32_t AppendFrame(const std::uint8_t* bytes, std::uint32_t size,
                            const std::wstring* time = nullptr);
  // Completes the file and gives it its final name; not open gives 0.
  std::uint32_t Close();
  // Drops an open file without completing it and deletes what was written.
  void Discard();

  const std::wstring& Path() const { return m_path; }
  bool IsOpen() const { return m_open; }

 private:
  std::wstring m_path;
  platform::CPendingFile m_file;
  platform::CComPtr<IKesWriteRecordFileEx> m_writer;
  bool m_open = false;
};
