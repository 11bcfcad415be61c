// The record file writer's COM interfaces and ids (type library RecordStoreLib). A recording
// program creates KesWriteRecordFile with CoCreateInstance, opens a file or a recording in
// memory, sets the basic information, adds option records and frames, and closes; a memory
// recording hands back the whole file image as a global-memory handle that the caller frees.
#pragma once

#include "platform/com.h"
#include "recordstore/RecordStoreTypes.h"

inline constexpr CLSID CLSID_KesWriteRecordFile = platform::MakeGuid("{28FD7AA6-AFD5-43BA-8899-CA4AD9C05236}");

// Dual interface: its methods follow IDispatch's (DISPIDs 1 to 5 in this order).
struct KESTRA_VISIBLE IKesWriteRecordFile : IDispatch {
  static constexpr IID kIid = platform::MakeGuid("{373BB3DE-871E-4BD9-8FE5-ECAC9D8AC0B8}");
  using BaseInterface = IDispatch;

  virtual HRESULT openRecordFile(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) = 0;
  virtual HRESULT setBasicInfo(BSTR bstrType, BSTR bstrMaker, BSTR bstrModel, BSTR bstrCameraName,
                               BSTR bstrFromTime, BSTR bstrToTime, ULONG dwWidth, ULONG dwHeight,
                               ULONG dwModelID) = 0;
  virtual HRESULT appendOptionInfo(unsigned char* pbytOptionInfo, ULONG dwDataSize) = 0;
  virtual HRESULT appendFrame(unsigned char* pbytFrame, ULONG dwDataSize,
                              KES_RECORD_FILE_FRAME_TYPE frameType) = 0;
  virtual HRESULT closeRecordFile() = 0;

 protected:
  ~IKesWriteRecordFile() = default;
};

// DISPIDs 6 to 10.
struct KESTRA_VISIBLE IKesWriteRecordFileEx : IKesWriteRecordFile {
  static constexpr IID kIid = platform::MakeGuid("{4120079C-55CA-4E1D-9036-943FD3D76365}");
  using BaseInterface = IKesWriteRecordFile;

  // bstrFrameTime: 17 digits "YYYYMMDDhhmmssmmm" (local time).
  virtual HRESULT appendFrameWithTime(unsigned char* pbytFrame, ULONG dwDataSize,
                                      KES_RECORD_FILE_FRAME_TYPE frameType, BSTR bstrFrameTime) = 0;
  virtual HRESULT openRecordMem(BSTR bstrFilePath, KES_RECORD_FILE_CODEC_TYPE enmCodecType) = 0;
  // The 32-bit value of the image's global-memory handle (platform::HGlobalFromValue) and its
  // size in bytes; the caller owns the memory.
  virtual HRESULT closeRecordMem(ULONG* phGlobal, ULONG* pdwSize) = 0;
  virtual HRESULT setFileVer224() = 0;
  virtual HRESULT setFileVer340() = 0;

 protected:
  ~IKesWriteRecordFileEx() = default;
};

inline constexpr IID IID_IKesWriteRecordFile = IKesWriteRecordFile::kIid;
inline constexpr IID IID_IKesWriteRecordFileEx = IKesWriteRecordFileEx::kIid;
