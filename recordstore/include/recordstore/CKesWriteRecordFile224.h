// The version-224 writer: keeps the whole recording in memory and writes the file front to
// back when it is closed (or hands out the file image in global memory).
#pragma once

#include "recordstore/CKesWriteRecordBase.h"

#include <string>

class CKesWriteRecordFile224 : public CKesWriteRecordBase224 {
 public:
  HRESULT openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT closeRecordFile() override;
  HRESULT openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) override;

  const std::wstring& Path() const { return m_path; }

 protected:
  std::uint32_t StoreFrame(const std::uint8_t* data, std::uint32_t size,
                           std::uint32_t frameType) override;

 private:
  std::wstring m_path;
  // The path held a record file at open: the new file replaces it only once complete.
  bool m_replace = false;
};
