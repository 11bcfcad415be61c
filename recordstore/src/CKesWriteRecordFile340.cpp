#include "recordstore/CKesWriteRecordFile340.h"

#include "platform/text.h"
#include "recordstore/RecordStoreCodes.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kCopyPiece = 1 << 20;

}  // namespace

CKesWriteRecordFile340::~CKesWriteRecordFile340() { DropTarget(); }

HRESULT CKesWriteRecordFile340::Initialize() {
  DropTarget();
  m_path.clear();
  m_headerWritten = false;
  m_firstFrameOffset = 0;
  m_lateRecords = {};
  return CKesWriteRecordBase::Initialize();
}

std::uint64_t CKesWriteRecordFile340::ProjectedFileSize() const {
  // Codec tag, version, H and the header; the frames; the trailer records, the index, O and
  // the counts.
  return 12 + m_header.size() + m_lateRecords.size() + FrameBytes() + FrameTimeRecordBytes() +
         kEntrySize * TotalFrameCount() + 36;
}

// --- Header --------------------------------------------------------------------------------

HRESULT CKesWriteRecordFile340::WriteRecordFile340Tag(CFuseFile& target, int codec) {
  return WriteCodecAndVersion(target, codec, "340");
}

HRESULT CKesWriteRecordFile340::WriteRecordFile340Header(CFuseFile& target) const {
  // Records that came after a previous target's header go into this one's header.
  const std::uint64_t h = m_header.size() + m_lateRecords.size();
  if (const HRESULT hr = target.WriteLe32(static_cast<std::uint32_t>(h)); FAILED(hr)) return hr;
  if (!m_header.empty()) {
    if (const HRESULT hr = target.Write(m_header.data(), static_cast<std::uint32_t>(m_header.size())); FAILED(hr))
      return hr;
  }
  if (!m_lateRecords.empty())
    return target.Write(m_lateRecords.data(), static_cast<std::uint32_t>(m_lateRecords.size()));
  return S_OK;
}

std::uint32_t CKesWriteRecordFile340::WriteHeaderTo(CFuseFile& target, int codec) const {
  // The header is the first thing in a target: a failure cuts the target back to nothing,
  // so that a later attempt starts clean (a target that cannot be cut is closed).
  try {
    HRESULT hr = WriteRecordFile340Tag(target, codec);
    if (SUCCEEDED(hr)) hr = WriteRecordFile340Header(target);
    if (SUCCEEDED(hr)) return 0;
  } catch (...) {
    if (FAILED(target.Truncate(0))) target.Close();
    throw;
  }
  if (FAILED(target.Truncate(0))) target.Close();
  return COMERR_WRITE;
}

std::uint32_t CKesWriteRecordFile340::WriteHeaderOnce() {
  if (m_headerWritten) return 0;
  if (!m_target) return COMERR_WRITE;
  if (const std::uint32_t code = WriteHeaderTo(*m_target, m_codecType)) return code;
  m_firstFrameOffset = m_target->Length();
  m_header.insert(m_header.end(), m_lateRecords.begin(), m_lateRecords.end());
  m_lateRecords.clear();
  m_headerWritten = true;
  return 0;
}

// --- Frames --------------------------------------------------------------------------------

std::uint32_t CKesWriteRecordFile340::StoreFrame(const std::uint8_t* data, std::uint32_t size,
                                                 std::uint32_t frameType) {
  if (frameType != KES_RECORD_FILE_FRAME_TYPE_VIDEO) {
    m_streams[frameType].Append(data, size);
    return 0;
  }
  if (const std::uint32_t code = WriteHeaderOnce()) return code;
  FrameStream& video = m_streams[0];
  video.ReserveSize();
  const std::uint64_t end = m_firstFrameOffset + video.total;
  if (FAILED(m_target->Write(data, size))) {
    // A frame that did not reach the file is not counted, and the file is cut back to the
    // previous frame, so that every index entry still points at its own bytes.
    if (FAILED(m_target->Truncate(end))) m_target->Close();
    return COMERR_WRITE;
  }
  video.AddSize(size);
  return 0;
}

// --- Targets -------------------------------------------------------------------------------

std::uint32_t CKesWriteRecordFile340::Retarget(NextTarget next, int codec) {
  FrameStream& video = m_streams[0];
  bool keepVideo = m_headerWritten && video.Count() > 0 && m_target && !m_target->IsClosed();
  std::uint64_t firstFrame = 0;
  if (keepVideo) {
    // The video frames written so far move into the new target behind a new header.
    std::uint32_t code = WriteHeaderTo(*next.target, codec);
    firstFrame = next.target->Length();
    std::vector<std::uint8_t> piece;
    if (code == 0) piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(video.total, kCopyPiece)));
    for (std::uint64_t done = 0; code == 0 && done < video.total;) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(video.total - done, kCopyPiece));
      if (FAILED(m_target->ReadAt(m_firstFrameOffset + done, piece.data(), n)) ||
          FAILED(next.target->Write(piece.data(), n)))
        code = COMERR_WRITE;
      done += n;
    }
    if (code != 0) {
      next.target.reset();
      next.memory.reset();
      if (!next.file.empty()) ::unlink(next.file.c_str());
      return code;
    }
  } else if (m_headerWritten) {
    // Frames counted in a target that failed are lost with it.
    video.Reset();
  }

  DropTarget();
  m_target = std::move(next.target);
  m_memory = std::move(next.memory);
  m_replacement = next.replaced.empty() ? std::string() : next.file;
  m_replaced = std::move(next.replaced);
  m_codecType = codec;
  m_headerWritten = keepVideo;
  m_firstFrameOffset = firstFrame;
  // Late records of the previous target are in the new header (or will be).
  m_header.insert(m_header.end(), m_lateRecords.begin(), m_lateRecords.end());
  m_lateRecords.clear();
  return 0;
}

void CKesWriteRecordFile340::DropTarget() {
  m_target.reset();  // closes the file, or the memory file
  m_memory.reset();
  if (!m_replacement.empty()) ::unlink(m_replacement.c_str());  // an unfinished rewrite
  m_replacement.clear();
  m_replaced.clear();
}

void CKesWriteRecordFile340::EndRecording() {
  DropTarget();
  ResetRecording();
  m_path.clear();
  m_headerWritten = false;
  m_firstFrameOffset = 0;
  m_lateRecords = {};
}

HRESULT CKesWriteRecordFile340::openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    std::wstring path;
    if (const std::uint32_t code = CheckOpenArguments(bstrFilePath, enmCodecType, path))
      return StoreCodeToHResult(code);
    const bool exists = FileExists(path);
    ExistingRecordFile file;
    if (exists) {
      if (const std::uint32_t code = ReadExistingRecordFile(path, file)) {
        m_open = false;
        return StoreCodeToHResult(code);
      }
    }
    // A rewrite goes into a new file beside the original, renamed over it once complete.
    NextTarget next;
    int descriptor;
    if (exists) {
      descriptor = CreateBeside(path, next.file);
      next.replaced = path;
    } else {
      next.file = platform::WideToUtf8(path);
      descriptor = CreateRecordFile(path);
    }
    if (descriptor < 0) {
      // Without a file there is nothing to record into.
      m_open = false;
      return StoreCodeToHResult(COMERR_CANNOT_OPEN);
    }
    next.target = std::make_unique<CFuseFile>(descriptor);
    if (const std::uint32_t code = Retarget(std::move(next), exists ? file.codecType : enmCodecType)) {
      m_open = false;
      return StoreCodeToHResult(code);
    }
    m_path = path;
    m_open = true;
    if (exists) {
      if (const std::uint32_t code = AppendExistingRecordFile(file)) {
        m_open = false;
        return StoreCodeToHResult(code);
      }
      m_existing = true;
    }
    return S_OK;
  } catch (...) {
    m_open = false;
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordFile340::openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!IsKnownCodec(enmCodecType)) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    std::wstring path = platform::BstrToWide(bstrFilePath);
    NextTarget next;
    next.memory = std::make_unique<CKesMemFile>(1024);
    next.target = std::make_unique<CFuseFile>(next.memory.get());
    if (const std::uint32_t code = Retarget(std::move(next), enmCodecType)) return StoreCodeToHResult(code);
    m_path = std::move(path);
    m_open = true;
    return S_OK;
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

// --- Close ---------------------------------------------------------------------------------

std::uint32_t CKesWriteRecordFile340::CloseRecordFile340() {
  if (!m_target || m_target->IsClosed()) return COMERR_WRITE;
  if (const std::uint32_t code = WriteHeaderOnce()) return code;
  CFuseFile& target = *m_target;
  HRESULT hr = WriteStreams(target, 1);
  if (SUCCEEDED(hr)) hr = WriteFrameTimeRecords(target);
  if (SUCCEEDED(hr) && !m_lateRecords.empty())
    hr = target.Write(m_lateRecords.data(), static_cast<std::uint32_t>(m_lateRecords.size()));
  if (SUCCEEDED(hr)) hr = WriteIndex(target, m_firstFrameOffset);
  if (SUCCEEDED(hr))
    hr = target.WriteLe32(static_cast<std::uint32_t>(FrameTimeRecordBytes() + m_lateRecords.size()));
  if (SUCCEEDED(hr)) hr = WriteCounts(target);
  const HRESULT closed = target.Close();
  if (SUCCEEDED(hr)) hr = closed;
  if (FAILED(hr)) return COMERR_WRITE;
  if (!m_replacement.empty()) {
    if (std::rename(m_replacement.c_str(), platform::WideToUtf8(m_replaced).c_str()) != 0) return COMERR_WRITE;
    m_replacement.clear();
  }
  return 0;
}

HRESULT CKesWriteRecordFile340::closeRecordFile() {
  KestraLib::CCriticalSectionLock lock(m_lock);
  std::uint32_t code;
  try {
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    code = CloseRecordFile340();
  } catch (...) {
    code = COMERR_UNEXPECTED;
  }
  // Complete or failed, the recording ends here: after a failure nothing more can be written
  // into it (the partial file stays, an unfinished rewrite is removed).
  EndRecording();
  return StoreCodeToHResult(code);
}

HRESULT CKesWriteRecordFile340::closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  std::uint32_t code;
  try {
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (!phGlobal || !pdwSize) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    code = CloseRecordFile340();
    if (code == 0) {
      // A recording opened on a file is complete there and has no image.
      const auto size = m_memory ? static_cast<ULONG>(m_memory->Length()) : 0;
      *phGlobal = m_memory ? platform::HGlobalToValue(m_memory->Detach()) : 0;
      *pdwSize = size;
    }
  } catch (...) {
    code = COMERR_UNEXPECTED;
  }
  EndRecording();
  return StoreCodeToHResult(code);
}
