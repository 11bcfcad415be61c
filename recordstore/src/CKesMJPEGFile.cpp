#include "recordstore/CKesMJPEGFile.h"

#include "platform/path.h"
#include "recordstore/KesWriteRecordFile.h"
#include "recordstore/RecordStoreCodes.h"

namespace {

constexpr std::uint32_t kWriterFailure = COMERR_CREATE_READER;  // 29999

}  // namespace

CKesMJPEGFile::CKesMJPEGFile(std::wstring path) : m_path(std::move(path)) {}

CKesMJPEGFile::~CKesMJPEGFile() { Discard(); }

std::uint32_t CKesMJPEGFile::Open() {
  if (!m_writer) {
    platform::CComPtr<IKesWriteRecordFileEx> writer;
    if (FAILED(platform::CreateInstance(CLSID_KesWriteRecordFile, writer)) || !writer)
      return kWriterFailure;
    m_writer = writer;
  }
  if (FAILED(m_writer->setFileVer340())) return kWriterFailure;
  // The writer makes its new file itself, exclusively, at a temporary name nothing holds.
  const auto create = [this](const std::filesystem::path& temporary) {
    platform::CBstr path(platform::WidePath(temporary));
    return !path.IsNull() && SUCCEEDED(m_writer->openRecordFile(path, KES_RECORD_FILE_CODEC_TYPE_MJPEG));
  };
  if (!m_file.CreateThrough(platform::FsPath(m_path), create)) return kWriterFailure;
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

std::uint32_t CKesMJPEGFile::AppendFrame(const std::uint8_t* bytes, std::uint32_t size,
                                         const std::wstring* time) {
  if (!m_open || !bytes || size == 0) return kWriterFailure;
  auto* frame = const_cast<std::uint8_t*>(bytes);
  if (!time) {
    return FAILED(m_writer->appendFrame(frame, size, KES_RECORD_FILE_FRAME_TYPE_VIDEO)) ? kWriterFailure : 0;
  }
  platform::CBstr text(*time);
  const HRESULT hr = m_writer->appendFrameWithTime(frame, size, KES_RECORD_FILE_FRAME_TYPE_VIDEO, text);
  if (SUCCEEDED(hr)) return 0;
  // An empty text is refused as a time, but the frame is stored with the writer's "no time",
  // which keeps the later frames' times in their places.
  return time->empty() && hr == StoreCodeToHResult(COMERR_INVALID_ARGUMENT) ? 0 : kWriterFailure;
}

std::uint32_t CKesMJPEGFile::Close() {
  if (!m_open) return 0;
  m_open = false;
  const HRESULT closed = m_writer->closeRecordFile();
  if (SUCCEEDED(closed) && m_file.Commit()) return 0;
  m_file.Abandon();
  return kWriterFailure;
}

void CKesMJPEGFile::Discard() {
  if (m_open) {
    m_open = false;
    // A new version writer drops the open file without completing it.
    m_writer->setFileVer340();
  }
  m_file.Abandon();
}
