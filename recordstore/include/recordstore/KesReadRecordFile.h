// The record file reader's COM interfaces and ids (type library RecordStoreLib). Callers
// create the class KesReadRecordFile with CoCreateInstance and pass their own streams to
// getOptionInfo and getFrameData, which write into them (the stream pointers are not
// replaced).
#pragma once

#include "platform/com.h"
#include "recordstore/RecordStoreTypes.h"

// Declares the COM contract through which callers read a record file: ids, a base interface and an
// extended one that adds to it. A call begins with openRecordFile, after which the getters
// describe the recording, getFrameNum and getFrameSize size up its frames, and getFrameData hands
// them out one by one. The decode methods work on the open file as a whole, and closeRecordFile
// ends its use. Results come back through pointer parameters, since the return value is taken by
// the HRESULT.
inline constexpr GUID LIBID_RecordStoreLib = platform::MakeGuid("{EC22399B-1F7F-47B0-B59B-6DEAB987EF34}");
inline constexpr CLSID CLSID_KesReadRecordFile = platform::MakeGuid("{75B58547-3D33-4D22-B42C-329979C2BAA2}");

// Dual interface: its methods follow IDispatch's (DISPIDs 1 to 18 in this order).
struct KESTRA_VISIBLE IKesReadRecordFile : IDispatch {
  // The id belongs to this exact method list: callers compiled against it call through fixed
  // vtable positions, so inserting, removing or reordering a method breaks them even when they
  // still find the interface.
  static constexpr IID kIid = platform::MakeGuid("{3A357C54-E779-4A0A-BACB-A89AE52BAA13}");
  using BaseInterface = IDispatch;

  virtual HRESULT openRecordFile(BSTR bstrFilePath) = 0;
  virtual HRESULT decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE frameType,
                                   KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
                                   KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
                                   KES_RECORD_FILE_SAMPLING_MODE samplingMode) = 0;
  virtual HRESULT closeRecordFile() = 0;
  virtual HRESULT getType(BSTR* pbstrType) = 0;
  virtual HRESULT getMaker(BSTR* pbstrMaker) = 0;
  virtual HRESULT getModel(BSTR* pbstrModel) = 0;
  virtual HRESULT getCameraName(BSTR* pbstrCameraName) = 0;
  virtual HRESULT getFromTime(BSTR* pbstrFromTime) = 0;
  virtual HRESULT getToTime(BSTR* pbstrToTime) = 0;
  virtual HRESULT getHeight(ULONG* pdwHeight) = 0;
  virtual HRESULT getWidth(ULONG* pdwWidth) = 0;
  virtual HRESULT getModelID(ULONG* pdwModelID) = 0;
  virtual HRESULT getCodecType(KES_RECORD_FILE_CODEC_TYPE* penmCodecType) = 0;
  virtual HRESULT getOptionInfoCount(ULONG* pdwOptionInfoCount) = 0;
  virtual HRESULT getOptionInfo(ULONG dwIndex, IStream** ppclsOptionInfo) = 0;
  // The frame type comes last here and in getFrameNum but second in getFrameData. Indices are
  // counted within one type, so index 0 exists once for each type that has frames.
  virtual HRESULT getFrameSize(ULONG dwFrameIndex, ULONG* pdwFrameSize,
                               KES_RECORD_FILE_FRAME_TYPE frameType) = 0;
  virtual HRESULT getFrameNum(ULONG* pdwFrameNum, KES_RECORD_FILE_FRAME_TYPE frameType) = 0;
  virtual HRESULT getFrameData(ULONG dwFrameIndex, KES_RECORD_FILE_FRAME_TYPE frameType,
                               IStream** ppclsRecordFrameDataStream,
                               BSTR* pbstrRecordFrameDataDateTime, ULONG* pdwResultIndex) = 0;

 protected:
  // Protected and not virtual: a holder of the interface cannot delete through it and has to call
  // Release, and no destructor slot enters the vtable.
  ~IKesReadRecordFile() = default;
};

// DISPIDs 19 to 21.
struct KESTRA_VISIBLE IKesReadRecordFileEx : IKesReadRecordFile {
  // Hides the inherited kIid; without it this interface would go by the base interface's id.
  static constexpr IID kIid = platform::MakeGuid("{22FBA4D9-050A-46A2-B43B-87EB1C8DE84B}");
  using BaseInterface = IKesReadRecordFile;

  virtual HRESULT decodeRecordFileWithInterval(
      KES_RECORD_FILE_FRAME_TYPE frameType,
      KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE outputVideoFormatType,
      KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE outputAudioFormatType,
      KES_RECORD_FILE_SAMPLING_MODE samplingMode, ULONG intervalMsecPerFrame) = 0;
  virtual HRESULT setBufferSizeForEncodingToJpeg(ULONG bufferSizeInBytes) = 0;
  virtual HRESULT CancelDecode() = 0;

 protected:
  ~IKesReadRecordFileEx() = default;
};

inline constexpr IID IID_IKesReadRecordFile = IKesReadRecordFile::kIid;
inline constexpr IID IID_IKesReadRecordFileEx = IKesReadRecordFileEx::kIid;
