/*
 * Finds the video codec of a record file by opening it through the COM reader, and caches the
 * answer.
 */
#include "model/CPlayFileItemFormat.h"

#include "platform/com.h"
#include "recordstore/KesReadRecordFile.h"

int CPlayFileItemFormat::GetFormat() {
  // Only a known codec ends the search: after a failure or an unlisted codec the value stays
  // kUnknown, and the next call opens the file again.
  if (m_format != kUnknown) return m_format;
  try {
    platform::CComPtr<IKesReadRecordFile> reader;
    if (FAILED(platform::CreateInstance(CLSID_KesReadRecordFile, reader)) || !reader) return m_format;
    const platform::CBstr path(m_path);
    if (FAILED(reader->openRecordFile(path))) return m_format;
    KES_RECORD_FILE_CODEC_TYPE codec = KES_RECORD_FILE_CODEC_TYPE_NONE;
    if (SUCCEEDED(reader->getCodecType(&codec))) {
      switch (codec) {
        case KES_RECORD_FILE_CODEC_TYPE_MJPEG: m_format = kJpeg; break;
        case KES_RECORD_FILE_CODEC_TYPE_MPEG4: m_format = kMpeg4; break;
        case KES_RECORD_FILE_CODEC_TYPE_H264: m_format = kH264; break;
        default: break;
      }
    }
    reader->closeRecordFile();
  } catch (...) {
    m_format = kUnknown;
  }
  return m_format;
}
