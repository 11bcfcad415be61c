/*
 * Passes each recording call to the one writer held in m_writer, whose class decides the file
 * version. Construction installs the 224 writer, and the setFileVer methods swap in a fresh one.
 * Choose the version before opening, since a swap destroys the old writer together with whatever
 * it holds. Without a writer the forwarding calls return S_FALSE.
 */
#include "recordstore/CKesWriteRecordFile.h"

#include "recordstore/CKesWriteRecordFile224.h"
#include "recordstore/CKesWriteRecordFile340.h"
#include "recordstore/RecordStoreCodes.h"

#include <new>

// A caller that never picks a version therefore records with the 224 writer.
CKesWriteRecordFile::CKesWriteRecordFile() : m_writer(std::make_unique<CKesWriteRecordFile224>()) {
  m_writer->Initialize();
}

CKesWriteRecordFile::~CKesWriteRecordFile() {
  if (m_writer) m_writer->Uninitialize();
}

// Writer must be default constructible and derive from IKesWriteRecordFileBase.
template <class Writer>
HRESULT CKesWriteRecordFile::SetVersion() {
  if (m_writer) m_writer->Uninitialize();
  std::unique_ptr<IKesWriteRecordFileBase> next;
  try {
    next = std::make_unique<Writer>();
  } catch (...) {
    // Without memory for a new writer the old one stays.
    return StoreCodeToHResult(COMERR_UNEXPECTED);
  }
  // The old writer is destroyed here, once its successor exists. If Initialize then fails, the new
  // writer stays in place and its result goes to the caller.
  m_writer = std::move(next);
  return m_writer->Initialize();
}

// Choosing the version already in use still replaces the writer.
HRESULT CKesWriteRecordFile::setFileVer224() { return SetVersion<CKesWriteRecordFile224>(); }

HRESULT CKesWriteRecordFile::setFileVer340() { return SetVersion<CKesWriteRecordFile340>(); }

HRESULT CKesWriteRecordFile::openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  // S_FALSE is a success code, so FAILED does not catch it; a caller must compare with S_OK to
  // notice that nothing was opened.
  return m_writer ? m_writer->openRecordFile(bstrFilePath, enmCodecType) : S_FALSE;
}

HRESULT CKesWriteRecordFile::setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel,
                                          BSTR bstrCameraName, BSTR bstrFromTime, BSTR bstrToTime,
                                          ULONG dwWidth, ULONG dwHeight, ULONG dwModelID) {
  return m_writer ? m_writer->setBasicInfo(bstrType, bstrMaker, bstrModel, bstrCameraName, bstrFromTime,
                                           bstrToTime, dwWidth, dwHeight, dwModelID)
                  : S_FALSE;
}

HRESULT CKesWriteRecordFile::appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) {
  return m_writer ? m_writer->appendOptionInfo(pbytOptionInfo, dwDataSize) : S_FALSE;
}

HRESULT CKesWriteRecordFile::appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                                         KES_RECORD_FILE_FRAME_TYPE frameType) {
  return m_writer ? m_writer->appendFrame(pbytFrame, dwDataSize, frameType) : S_FALSE;
}

HRESULT CKesWriteRecordFile::closeRecordFile() { return m_writer ? m_writer->closeRecordFile() : S_FALSE; }

HRESULT CKesWriteRecordFile::appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                                                 KES_RECORD_FILE_FRAME_TYPE frameType,
                                                 BSTR bstrFrameTime) {
  return m_writer ? m_writer->appendFrameWithTime(pbytFrame, dwDataSize, frameType, bstrFrameTime) : S_FALSE;
}

HRESULT CKesWriteRecordFile::openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) {
  return m_writer ? m_writer->openRecordMem(bstrFilePath, enmCodecType) : S_FALSE;
}

HRESULT CKesWriteRecordFile::closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) {
  // On S_FALSE neither output is written, so callers should not read them.
  return m_writer ? m_writer->closeRecordMem(phGlobal, pdwSize) : S_FALSE;
}
