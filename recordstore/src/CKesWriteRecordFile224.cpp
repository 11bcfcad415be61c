/*
 * Keeps a recording's frames in memory, one stream per frame type, and writes the whole file only
 * at close. Opening checks the arguments and notes the path and codec; a file already there is
 * read first and put into the recording, so the close writes old and new frames together. The
 * close sends the same body either to a disk file or to a memory image, then resets the recording.
 * The open and close methods hold m_lock throughout, and a close that fails keeps the recording so
 * that it can be tried again.
 */
#include "recordstore/CKesWriteRecordFile224.h"

#include "platform/text.h"
#include "recordstore/CFuseFile.h"
#include "recordstore/CKesMemFile.h"
#include "recordstore/RecordStoreCodes.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

HRESULT CKesWriteRecordFile224::openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    std::wstring path;
    // Refused arguments return before any member changes, so a recording already open carries on.
    if (const std::uint32_t code = CheckOpenArguments(bstrFilePath, enmCodecType, path))
      return StoreCodeToHResult(code);
    m_path = path;
    m_codecType = enmCodecType;
    m_open = true;
    m_replace = false;
    if (FileExists(path)) {
      ExistingRecordFile file;
      std::uint32_t code = ReadExistingRecordFile(path, file);
      if (code == 0) code = AppendExistingRecordFile(file);
      if (code != 0) {
        // The path and codec are already replaced here, so the recording must count as closed; a
        // close would now answer COMERR_NOT_OPEN.
        m_open = false;
        return StoreCodeToHResult(code);
      }
      m_existing = true;
      m_replace = true;
    }
    return S_OK;
  } catch (...) {
    m_open = false;
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordFile224::closeRecordFile() {
  KestraLib::CCriticalSectionLock lock(m_lock);
  if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
  // A rewrite goes into a new file beside the original, which it replaces only once
  // complete; a failure leaves the original as it was.
  std::string created;
  int descriptor = -1;
  bool replace = m_replace;
  try {
    if (!replace) {
      created = platform::WideToUtf8(m_path);
      descriptor = CreateRecordFile(m_path);
      // Something took the name since the open: write beside it and replace it.
      replace = descriptor < 0 && errno == EEXIST;
    }
    if (replace) descriptor = CreateBeside(m_path, created);
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
  if (descriptor < 0) return StoreCodeToHResult(COMERR_CANNOT_OPEN);

  std::uint32_t code = 0;
  try {
    CFuseFile target(descriptor);
    HRESULT hr = WriteRecordFile224Body(target);
    const HRESULT closed = target.Close();
    // The first error wins, but a failed close counts too, since a write error may show only then.
    // The rename waits for both, so an incomplete file never takes the original's name.
    if (SUCCEEDED(hr)) hr = closed;
    if (SUCCEEDED(hr) && replace && std::rename(created.c_str(), platform::WideToUtf8(m_path).c_str()) != 0)
      hr = E_FAIL;
    if (FAILED(hr)) code = COMERR_WRITE;
  } catch (...) {
    code = COMERR_UNEXPECTED;
  }
  if (code != 0) {
    // No partial file stays behind; the recording and its path stay for another close.
    ::unlink(created.c_str());
    return StoreCodeToHResult(code);
  }
  ResetRecording();
  m_path.clear();
  m_replace = false;
  return S_OK;
}

// The path is only stored: no file is looked for or read, and m_replace is cleared.
HRESULT CKesWriteRecordFile224::openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!IsKnownCodec(enmCodecType)) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    m_path = platform::BstrToWide(bstrFilePath);
    m_codecType = enmCodecType;
    m_open = true;
    m_replace = false;
    return S_OK;
  } catch (...) {
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

HRESULT CKesWriteRecordFile224::closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) {
  KestraLib::CCriticalSectionLock lock(m_lock);
  try {
    if (!m_open) return StoreCodeToHResult(COMERR_NOT_OPEN);
    if (!phGlobal || !pdwSize) return StoreCodeToHResult(COMERR_INVALID_ARGUMENT);
    CKesMemFile memory(1024);
    CFuseFile target(&memory);
    if (FAILED(WriteRecordFile224Body(target))) return StoreCodeToHResult(COMERR_WRITE);
    // The length is read before Detach hands the memory over.
    const auto size = static_cast<ULONG>(memory.Length());
    *phGlobal = platform::HGlobalToValue(memory.Detach());
    *pdwSize = size;
    ResetRecording();
    m_path.clear();
    m_replace = false;
    return S_OK;
  } catch (...) {
    // The image's memory is freed with the memory file; the recording stays.
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
}

// frameType indexes m_streams unchecked, so it must already be a valid stream number. Nothing
// reaches a file here, hence the constant 0.
std::uint32_t CKesWriteRecordFile224::StoreFrame(const std::uint8_t* data, std::uint32_t size,
                                                 std::uint32_t frameType) {
  m_streams[frameType].Append(data, size);
  return 0;
}
