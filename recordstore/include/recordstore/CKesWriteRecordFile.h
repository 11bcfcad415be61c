// The record file writer COM class: forwards every call to its version writer (224 until
// setFileVer340 is called), which does the work under its own lock.
#pragma once

#include "recordstore/CKesWriteRecordBase.h"
#include "recordstore/KesWriteRecordFile.h"

#include <memory>

class CKesWriteRecordFile
    : public platform::CComObject<CKesWriteRecordFile, platform::CDispatchStub<IKesWriteRecordFileEx>> {
 public:
  CKesWriteRecordFile();

  // IKesWriteRecordFile
  HRESULT openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel, BSTR bstrCameraName,
                       BSTR bstrFromTime, BSTR bstrToTime, ULONG dwWidth, ULONG dwHeight,
                       ULONG dwModelID) override;
  HRESULT appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) override;
  HRESULT appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                      KES_RECORD_FILE_FRAME_TYPE frameType) override;
  HRESULT closeRecordFile() override;
  // IKesWriteRecordFileEx
  HRESULT appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                              KES_RECORD_FILE_FRAME_TYPE frameType, BSTR bstrFrameTime) override;
  HRESULT openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) override;
  HRESULT closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) override;
  // Replace the version writer; what the old one held is lost (an open file is left
  // incomplete). They must not run while another call on the object runs.
  HRESULT setFileVer224() override;
  HRESULT setFileVer340() override;

  // The current version writer (for tests).
  IKesWriteRecordFileBase* VersionWriter() const { return m_writer.get(); }

 protected:
  ~CKesWriteRecordFile() override;

 private:
  template <class Writer>
  HRESULT SetVersion();

  std::unique_ptr<IKesWriteRecordFileBase> m_writer;
};
