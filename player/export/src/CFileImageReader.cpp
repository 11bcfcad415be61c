/*
 * Reads the video frames of one record file through a COM reader, either as decoded pictures or as
 * the stored JPEG bytes. The constructor prepares a work folder and the COM object or throws;
 * IsValid then opens the file and stores the frame count. LoadImage and GetFrameBytes both let
 * LoadFrame fetch the frame into a fresh memory stream. They share that stream and the reader, so
 * calls on one object must not overlap.
 */
#include "export/CFileImageReader.h"

#include "jpeg/JpegDecoder.h"
#include "platform/com.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "recordstore/KesReadRecordFile.h"

#include <utility>
#include <vector>

namespace {

const wchar_t kNoTempFolder[] = L"テンポラリフォルダが作成できない!";
const wchar_t kNoReader[] = L"KesRecordFileCreateエラー";

}  // namespace

struct CFileImageReader::Impl {
  std::wstring path;
  std::wstring tempFolder;
  platform::CComPtr<IKesReadRecordFile> reader;
  platform::CComPtr<IStream> stream;
  int frameCount = 0;
  int streamIndex = -1;
  bool opened = false;
  std::vector<std::uint8_t> buffer;
  MyCamera::CJpegDecoder decoder;
  platform::CImage scratch;  // decode target; swapped with the caller's picture on success

  // Opens the file once, but sets the decode modes on every call, so it can stand in front of each
  // frame request.
  bool Prepare() {
    if (!reader) return false;
    if (!opened) {
      const platform::CBstr file(path);
      if (FAILED(reader->openRecordFile(file))) return false;
      opened = true;
    }
    return SUCCEEDED(reader->decodeRecordFile(KES_RECORD_FILE_FRAME_TYPE_ALL,
                                              KES_RECORD_FILE_OUTPUT_VIDEO_FORMAT_TYPE_JPEG,
                                              KES_RECORD_FILE_OUTPUT_AUDIO_FORMAT_TYPE_PCM,
                                              KES_RECORD_FILE_SAMPLING_MODE_ALL_FRAME));
  }

  // streamIndex stays -1 unless the whole fetch succeeds, and an exception counts as an unreadable
  // frame.
  bool LoadFrame(int index) {
    try {
      stream.Reset();
      streamIndex = -1;
      if (index < 0 || !Prepare()) return false;
      if (FAILED(CreateStreamOnHGlobal(nullptr, 1, stream.Receive())) || !stream) return false;
      // The reader takes the address of an IStream pointer; passing a plain copy leaves the owning
      // pointer untouched whatever the call stores there.
      IStream* raw = stream.Get();
      platform::CBstr time;
      ULONG result = 0;
      if (FAILED(reader->getFrameData(ULONG(index), KES_RECORD_FILE_FRAME_TYPE_VIDEO, &raw, time.Receive(),
                                      &result)))
        return false;
      streamIndex = index;
      return true;
    } catch (...) {
      return false;
    }
  }

  // The stream's bytes from its beginning into the buffer.
  bool ReadStream(ULONG size) {
    buffer.resize(size);
    LARGE_INTEGER zero{};
    // The stream's position is wherever the reader's writing left it, so it has to go back to the
    // start.
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return false;
    ULONG read = 0;
    if (size > 0 && (FAILED(stream->Read(buffer.data(), size, &read)) || read != size)) return false;
    return true;
  }
};

// Failures are thrown as std::wstring, not as std::exception, so a handler must catch that type or
// everything.
CFileImageReader::CFileImageReader(const std::wstring& path) : m_impl(std::make_unique<Impl>()) {
  m_impl->path = path;
  const std::filesystem::path base = platform::PrivateWorkBase();
  if (base.empty()) throw std::wstring(kNoTempFolder);
  // The name depends on the thread id, so readers made on one thread share a folder.
  const std::filesystem::path folder = base / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));
  if (!platform::MakePrivateFolder(folder)) throw std::wstring(kNoTempFolder);
  m_impl->tempFolder = platform::Utf8ToWide(folder.string());
  // COM must already be initialised on this thread; the export's Run does that before it makes its
  // readers.
  if (FAILED(platform::CreateInstance(CLSID_KesReadRecordFile, m_impl->reader, CLSCTX_ALL)) || !m_impl->reader)
    throw std::wstring(kNoReader);
}

CFileImageReader::~CFileImageReader() {
  // The record file is closed while the COM pointer is still held; the pointer is released
  // afterwards with Impl.
  if (m_impl->opened && m_impl->reader) m_impl->reader->closeRecordFile();
}

bool CFileImageReader::IsValid() {
  Impl& d = *m_impl;
  try {
    if (!d.Prepare()) return false;
    ULONG count = 0;
    if (FAILED(d.reader->getFrameNum(&count, KES_RECORD_FILE_FRAME_TYPE_VIDEO))) return false;
    // The count is unsigned, so a value beyond int is capped instead of turning negative. A file
    // with no video frames is not valid.
    d.frameCount = count > ULONG(INT32_MAX) ? INT32_MAX : int(count);
    return d.frameCount != 0;
  } catch (...) {
    return false;
  }
}

// Stays 0 until IsValid has read the count.
int CFileImageReader::GetFrameCount() const { return m_impl->frameCount; }

// Changes the caller's picture only on success.
bool CFileImageReader::LoadImage(platform::CImage& picture, int index) {
  Impl& d = *m_impl;
  if (!d.LoadFrame(index)) return false;
  try {
    HGLOBAL block = nullptr;
    if (FAILED(GetHGlobalFromStream(d.stream.Get(), &block))) return false;
    // Decodes straight from the stream's memory block. GlobalSize may report more than was
    // written, so the decoder can see extra bytes after the JPEG.
    const SIZE_T size = GlobalSize(block);
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (!bytes) return false;
    const bool decoded = d.decoder.Decode(&d.scratch, bytes, size);
    GlobalUnlock(block);
    if (!decoded) return false;
    if (d.decoder.DecodedIntoOwnPicture()) d.scratch = d.decoder.TakePicture();
    // The caller's former picture becomes the target of the next decode.
    std::swap(picture, d.scratch);
    return true;
  } catch (...) {
    // libjpeg's fatal errors arrive as exceptions: the frame is no picture.
    return false;
  }
}

// The returned pointer leads into the shared buffer and holds until the next GetFrameBytes call or
// the reader's end. count is set only on success.
const std::uint8_t* CFileImageReader::GetFrameBytes(int index, std::size_t& count) {
  Impl& d = *m_impl;
  if (!d.LoadFrame(index)) return nullptr;
  try {
    ULONG size = 0;
    if (FAILED(d.reader->getFrameSize(ULONG(index), &size, KES_RECORD_FILE_FRAME_TYPE_VIDEO))) return nullptr;
    if (!d.ReadStream(size)) return nullptr;
    count = size;
    return d.buffer.data();
  } catch (...) {
    return nullptr;
  }
}

const std::wstring& CFileImageReader::GetTempFolder() const { return m_impl->tempFolder; }
