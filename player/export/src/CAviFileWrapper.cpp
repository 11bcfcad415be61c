#include "export/CAviFileWrapper.h"

#include "platform/bitmap_file.h"
#include "platform/image.h"
#include "platform/text.h"
#include "platform/work_folder.h"
#include "imaging/JpegEncoder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <vector>

namespace {

// BMP frames (the captioned pictures) become baseline JPEG at quality 90 without chroma
// subsampling, which keeps the caption's thin white strokes sharp.
const imaging::CJpegSettings kBmpJpeg{90, imaging::EChroma::k444};

}  // namespace

struct CAviFileWrapper::Impl {
  AVFormatContext* context = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  AVRational frameTime{1, 1};  // seconds per frame
  bool headerWritten = false;
  std::int64_t written = 0;  // frames in the open file
  int lastError = kErrorNone;
  bool endFailed = false;  // the file ended by Initialize was not written whole
  std::string file;        // the open file's path
  std::vector<std::uint8_t> jpeg;  // the encoded picture of a BMP frame

  ~Impl() {
    End();
    av_packet_free(&packet);
  }

  // Writes the trailer when the header was written, closes the file and frees the muxer.
  bool End() {
    if (!context) return true;
    bool ok = true;
    if (headerWritten && av_write_trailer(context) < 0) ok = false;
    if (context->pb && context->pb->error < 0) ok = false;
    if (avio_closep(&context->pb) < 0) ok = false;
    avformat_free_context(context);
    context = nullptr;
    stream = nullptr;
    headerWritten = false;
    written = 0;
    return ok;
  }

  bool Start(const std::wstring& path, int frameCount, int seconds) {
    file = platform::WideToUtf8(path);
    if (avformat_alloc_output_context2(&context, nullptr, "avi", file.c_str()) < 0 || !context) {
      context = nullptr;
      lastError = kErrorStream;
      return false;
    }
    stream = avformat_new_stream(context, nullptr);
    if (!stream) {
      End();
      lastError = kErrorStream;
      return false;
    }
    // The totals give the rate; a file of no frames or no time still gets one frame a second.
    if (frameCount <= 0 || seconds <= 0) frameCount = seconds = 1;
    av_reduce(&frameTime.num, &frameTime.den, seconds, frameCount, 0x7FFFFFFF);
    stream->time_base = frameTime;
    stream->avg_frame_rate = av_inv_q(frameTime);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream->codecpar->format = -1;
    if (avio_open(&context->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) {
      context->pb = nullptr;
      End();
      lastError = kErrorCreateFile;
      return false;
    }
    return true;
  }

  bool WriteHeader(int width, int height) {
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    if (avformat_write_header(context, nullptr) < 0) {
      lastError = context->pb && context->pb->error < 0 ? kErrorWrite : kErrorStream;
      return false;
    }
    headerWritten = true;
    return true;
  }

  bool Write(const std::uint8_t* bytes, std::size_t count) {
    if (count > std::size_t(INT32_MAX)) {
      lastError = kErrorFrame;
      return false;
    }
    if (!packet && !(packet = av_packet_alloc())) {
      lastError = kErrorStream;
      return false;
    }
    // Not reference-counted: the muxer copies the bytes it keeps.
    packet->data = const_cast<std::uint8_t*>(bytes);
    packet->size = int(count);
    packet->stream_index = stream->index;
    packet->pts = packet->dts = av_rescale_q(written, frameTime, stream->time_base);
    packet->duration = av_rescale_q(1, frameTime, stream->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    const int result = av_interleaved_write_frame(context, packet);
    packet->data = nullptr;
    packet->size = 0;
    if (result < 0 || (context->pb && context->pb->error < 0)) {
      lastError = kErrorWrite;
      return false;
    }
    ++written;
    return true;
  }
};

CAviFileWrapper::CAviFileWrapper() : m_impl(std::make_unique<Impl>()) {}

CAviFileWrapper::~CAviFileWrapper() = default;

bool CAviFileWrapper::IsEnableCodec(int codecType) const { return codecType == CODEC_TYPE_MJPEG; }

bool CAviFileWrapper::Initialize(const std::wstring& path, int codecType, int frameCount, int seconds) {
  if (!m_impl->End()) {
    // A file without its index is no AVI file: it goes, and the next frame reports it.
    platform::RemoveFile(m_impl->file);
    m_impl->lastError = kErrorWrite;
    m_impl->endFailed = true;
  }
  if (!IsEnableCodec(codecType)) {
    m_impl->lastError = kErrorStream;
    return false;
  }
  return m_impl->Start(path, frameCount, seconds);
}

std::int32_t CAviFileWrapper::AppendFrame(int width, int height, const std::uint8_t* bytes, std::size_t count,
                                          int /*bitsPerPixel*/) {
  Impl& d = *m_impl;
  if (d.endFailed) {
    d.endFailed = false;
    d.lastError = kErrorWrite;
    return -1;
  }
  if (!d.context) {
    if (d.lastError == kErrorNone) d.lastError = kErrorStream;
    return -1;
  }
  const std::uint8_t* frame = bytes;
  std::size_t size = count;
  if (!bytes || count < 4) {
    d.lastError = kErrorFrame;
    return -1;
  }
  if (bytes[0] == 'B' && bytes[1] == 'M') {
    platform::CImage picture;
    if (!platform::LoadBitmapFile(bytes, count, picture) || !imaging::EncodeJpeg(imaging::RowsOf(picture), kBmpJpeg, d.jpeg)) {
      d.lastError = kErrorFrame;
      return -1;
    }
    frame = d.jpeg.data();
    size = d.jpeg.size();
    width = picture.GetWidth();
    height = picture.GetHeight();
  } else if (bytes[0] != 0xFF || bytes[1] != 0xD8) {
    d.lastError = kErrorFrame;
    return -1;
  }
  if (!d.headerWritten && !d.WriteHeader(width, height)) return -1;
  return d.Write(frame, size) ? 0 : -1;
}

int CAviFileWrapper::GetLastErrorId() const { return m_impl->lastError; }

bool CAviFileWrapper::Close() {
  if (m_impl->End()) return true;
  m_impl->lastError = kErrorWrite;
  return false;
}
