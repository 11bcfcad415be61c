#include "recordstore/CKesMJPEGFile.h"

#include "platform/text.h"
#include "platform/work_folder.h"
#include "recordstore/KesWriteRecordFile.h"
#include "recordstore/RecordStoreCodes.h"

#include <filesystem>
#include <system_error>

namespace {

constexpr std::uint32_t kWriterFailure = COMERR_CREATE_READER;  // 29999

std::filesystem::path FsPath(const std::wstring& path) { return platform::WideToUtf8(path); }

}  // namespace

CKesMJPEGFile::CKesMJPEGFile(std::wstring path)
    : m_path(std::move(path)), m_temporary(TemporaryPath(m_path)) {}

CKesMJPEGFile::~CKesMJPEGFile() { Discard(); }

std::wstring CKesMJPEGFile::TemporaryPath(const std::wstring& path) { return path + L".part"; }

std::uint32_t CKesMJPEGFile::Open() {
  if (!m_writer) {
    platform::CComPtr<IKesWriteRecordFileEx> writer;
    if (FAILED(platform::CreateInstance(CLSID_KesWriteRecordFile, writer)) || !writer)
      return kWriterFailure;
    m_writer = writer;
  }
  if (FAILED(m_writer->setFileVer340())) return kWriterFailure;
  // A leftover of an earlier attempt would be re-read by the writer as an existing file.
  platform::RemoveFile(FsPath(m_temporary));
  platform::CBstr path(m_temporary);
  if (path.IsNull()) return kWriterFailure;
  if (FAILED(m_writer->openRecordFile(path, KES_RECORD_FILE_CODEC_TYPE_MJPEG))) return kWriterFailure;
  m_open = true;
  return 0;
}

std::uint32_t CKesMJPEGFile::SetBasicInfo(BSTR type, BSTR maker, BSTR model, BSTR cameraName,
                                          BSTR fromTime, BSTR toTime, ULONG width, ULONG height,
                                          ULONG modelId) {
  if (!m_open) return kWriterFailure;
  return FAILED(m_writer->setBasicInfo(type, maker, model, cameraName, fromTime, toTime, width,
                                       height, modelId))
             ? kWriterFailure
             : 0;
}

std::uint32_t CKesMJPEGFile::AppendFrame(const std::uint8_t* bytes, std::uint32_t size) {
  if (!m_open || !bytes || size == 0) return kWriterFailure;
  return FAILED(m_writer->appendFrame(const_cast<std::uint8_t*>(bytes), size,
                                      KES_RECORD_FILE_FRAME_TYPE_VIDEO))
             ? kWriterFailure
             : 0;
}

std::uint32_t CKesMJPEGFile::Close() {
  if (!m_open) return 0;
  m_open = false;
  const HRESULT closed = m_writer->closeRecordFile();
  std::error_code ec;
  if (SUCCEEDED(closed)) {
    std::filesystem::rename(FsPath(m_temporary), FsPath(m_path), ec);
    if (!ec) return 0;
  }
  platform::RemoveFile(FsPath(m_temporary));
  return kWriterFailure;
}

void CKesMJPEGFile::Discard() {
  if (m_open) {
    m_open = false;
    // A new version writer drops the open file without completing it.
    m_writer->setFileVer340();
  }
  platform::RemoveFile(FsPath(m_temporary));
}
