/*
 * Decodes single AAC blocks to 16-bit PCM through libavcodec. SetConfig turns hexadecimal text
 * into configuration bytes and drops the libavcodec objects; the next accepted block makes new
 * ones with those bytes. Decode strips the ADTS or RTP header and checks the lengths, then
 * DecodePayload sends the payload as one packet and collects the frames that come out. Samples are
 * brought to floats of -1..1 and then to the output's channel count. The libavcodec objects and
 * work buffers are kept between blocks, so calls on one decoder must not overlap.
 */
#include "DecoderAAC.h"

#include "AacAdtsHeader.h"
#include "FloatPcm.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace MyCamera {

struct CDecoderAAC::Kit {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<std::uint8_t> input;  // the payload with the zeroed padding libavcodec reads over
  std::vector<float> mix;           // one frame's channels mixed down to one
  std::vector<const float*> planes; // the decoded plane of each PCM channel

  // The three free functions accept null, so a kit that MakeKit gave up on halfway is released
  // here too. The packet only points into input, which is still alive while this body runs.
  ~Kit() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

namespace {

// The value of a hexadecimal digit in either case, or -1, which ends the reading in SetConfig.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decoded sample of channel c at position i, scaled to -1..1 for the float formats and
// to the 16-bit range otherwise (the result is then converted alike).
float SampleAt(const AVFrame& frame, int format, int c, int i, int channels) {
  // All six formats come out as -1..1, the integer ones divided by their full scale: a 16-bit
  // 16384 gives 0.5. Planar formats have one plane per channel; interleaved ones keep everything
  // in plane 0, where sample 3 of channel 1 of 2 is element 7.
  switch (format) {
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float*>(frame.extended_data[c])[i];
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(frame.extended_data[0])[i * channels + c];
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const std::int16_t*>(frame.extended_data[c])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[i * channels + c] / 32768.0f;
    case AV_SAMPLE_FMT_S32P:
      return static_cast<float>(reinterpret_cast<const std::int32_t*>(frame.extended_data[c])[i] / 2147483648.0);
    default:  // AV_SAMPLE_FMT_S32
      return static_cast<float>(reinterpret_cast<const std::int32_t*>(frame.extended_data[0])[i * channels + c] / 2147483648.0);
  }
}

// SampleAt treats any format it does not list as interleaved 32-bit, so a frame has to pass this
// test before its samples are read.
bool KnownFormat(int format) {
  return format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_FLT || format == AV_SAMPLE_FMT_S16P ||
         format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S32P || format == AV_SAMPLE_FMT_S32;
}

}  // namespace

CDecoderAAC::CDecoderAAC() = default;
// Defined here, where Kit is a complete type, because the unique_ptr member has to delete it.
CDecoderAAC::~CDecoderAAC() = default;

bool CDecoderAAC::SetConfig(const std::string& text) {
  // The open decoder was set up with the old bytes; without it, the next Decode makes one from the
  // new bytes.
  m_kit.reset();
  m_configLength = 0;
  std::memset(m_config, 0, sizeof m_config);
  // i + 1 keeps a lone last character from being read as a byte: "158" gives only 0x15.
  for (std::size_t i = 0; i + 1 < text.size() && m_configLength < 8; i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    m_config[m_configLength++] = static_cast<std::uint8_t>((high << 4) | low);
  }
  // The index 15 (explicit rate) is the low three bits of the first byte and the top bit of
  // the second; the rate's 24 bits then come before the channel configuration.
  const bool explicitRate = m_configLength >= 2 && (m_config[0] & 7) == 7 && (m_config[1] & 0x80) != 0;
  // Object type and index take 9 bits, or 33 with the explicit rate, so the channel field starts
  // after the top bit of byte 1 or byte 4. "1588" gives (0x88 >> 3) & 15 = 1; "1780138808" gives
  // (0x08 >> 3) & 15 = 1.
  const int at = explicitRate ? 4 : 1;
  m_channels = at < m_configLength ? static_cast<std::uint8_t>((m_config[at] >> 3) & 15) : 0;
  return at < m_configLength && m_channels != 0;
}

// Builds into a local kit and stores it only once the decoder is open, so a failure at any step
// leaves m_kit empty and the next block tries again.
bool CDecoderAAC::MakeKit() {
  auto kit = std::make_unique<Kit>();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr) return false;
  kit->context = avcodec_alloc_context3(codec);
  kit->packet = av_packet_alloc();
  kit->frame = av_frame_alloc();
  if (kit->context == nullptr || kit->packet == nullptr || kit->frame == nullptr) return false;
  if (m_configLength > 0) {
    // The context owns extradata and frees it with libavutil's allocator, so it must come from
    // av_mallocz and not from new. The zeroed padding is required by libavcodec.
    kit->context->extradata = static_cast<std::uint8_t*>(av_mallocz(static_cast<std::size_t>(m_configLength) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (kit->context->extradata == nullptr) return false;
    std::memcpy(kit->context->extradata, m_config, static_cast<std::size_t>(m_configLength));
    kit->context->extradata_size = m_configLength;
  }
  // Like extradata, this must be set before avcodec_open2 to take effect.
  kit->context->thread_count = 1;
  if (avcodec_open2(kit->context, codec, nullptr) < 0) return false;
  m_kit = std::move(kit);
  return true;
}

bool CDecoderAAC::Decode(std::vector<std::uint8_t>& pcm, const std::uint8_t* data, std::size_t size, int channels,
                         std::size_t& outputSize) {
  try {
    if (data == nullptr) return false;
    CAAC_ADTSHeader header;
    header.Parse(data, size);
    const std::uint8_t* payload;
    std::size_t payloadSize;
    if (header.IsValid()) {
      // This also guarantees that the subtraction below is positive. Bytes after the announced
      // frame are ignored.
      if (!header.FrameFitsIn(size)) return false;
      payload = data + header.GetHeaderLength();
      payloadSize = static_cast<std::size_t>(header.GetFrameLength() - header.GetHeaderLength());
    } else {
      // RFC 3640: AU-headers-length in bits, then the AU headers; the first one's top 13 bits
      // give the AU's size.
      if (size < 4) return false;
      const std::size_t headerBits = static_cast<std::size_t>((data[0] << 8) | data[1]);
      // The length field's own 2 bytes plus the header bits rounded up to whole bytes: 16 bits
      // give 2 + 2 = 4.
      const std::size_t sectionBytes = 2 + (headerBits + 7) / 8;
      if (sectionBytes > size) return false;
      if (headerBits >= 16) {
        // The low three bits are not part of the size: 0x00, 0x08 is an AU of 1 byte. The check
        // above keeps the subtraction below from wrapping.
        const std::size_t auSize = static_cast<std::size_t>((data[2] << 8) | data[3]) >> 3;
        if (auSize > size - sectionBytes) return false;
      }
      payload = data + 4;
      payloadSize = size - 4;
    }
    if (payloadSize == 0) return false;  // an empty packet would drain the decoder
    // Reached only by a block that passed the length checks; a refused one makes no decoder.
    if (!m_kit && !MakeKit()) return false;
    return DecodePayload(pcm, payload, payloadSize, channels, outputSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CDecoderAAC::DecodePayload(std::vector<std::uint8_t>& pcm, const std::uint8_t* payload, std::size_t size,
                                int channels, std::size_t& outputSize) {
  Kit& kit = *m_kit;
  // The caller's block need not have padding, so the payload is copied. assign sets the exact
  // payload size, so resize appends fresh zeros even when the vector still has room from a longer
  // block.
  kit.input.assign(payload, payload + size);
  kit.input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // Clears the packet's fields from the last block before it is pointed at the new bytes.
  av_packet_unref(kit.packet);
  kit.packet->data = kit.input.data();
  kit.packet->size = static_cast<int>(size);
  if (avcodec_send_packet(kit.context, kit.packet) < 0) return false;

  std::size_t written = 0;
  // One packet may give no frame, one or several. EAGAIN means that the decoder wants more input
  // and ends the loop normally; any other error refuses the block, even after frames have been
  // written.
  for (;;) {
    const int answer = avcodec_receive_frame(kit.context, kit.frame);
    if (answer == AVERROR(EAGAIN)) break;
    if (answer < 0) return false;
    const AVFrame& frame = *kit.frame;
    const int format = frame.format;
    const int decoded = frame.ch_layout.nb_channels;
    const int out = channels > 0 ? channels : decoded;
    if (!KnownFormat(format) || decoded <= 0 || frame.nb_samples < 0) {
      av_frame_unref(kit.frame);
      return false;
    }
    const auto samples = static_cast<std::size_t>(frame.nb_samples);
    const std::size_t bytes = samples * static_cast<std::size_t>(out) * 2;
    // Grows only, and keeps the frames already written. dst is taken afterwards because resize may
    // move the data.
    if (pcm.size() < written + bytes) pcm.resize(written + bytes);
    std::uint8_t* dst = pcm.data() + written;
    if (format == AV_SAMPLE_FMT_FLTP) {
      // The decoder's own format: planar floats, each PCM channel from one plane (the mix
      // of all when mixing down), converted and interleaved in one pass.
      const auto* const* decodedPlanes = reinterpret_cast<const float* const*>(frame.extended_data);
      kit.planes.resize(static_cast<std::size_t>(out));
      if (out == 1 && decoded > 1) {
        kit.mix.resize(samples);
        MixDown(decodedPlanes, decoded, samples, kit.mix.data());
        kit.planes[0] = kit.mix.data();
      } else {
        // Decoded mono going to two channels uses plane 0 twice; six decoded channels going to two
        // use planes 0 and 1, and the others are dropped.
        for (int c = 0; c < out; ++c) kit.planes[static_cast<std::size_t>(c)] = decodedPlanes[c % decoded];
      }
      PlanesToS16(kit.planes.data(), out, samples, dst);
      written += bytes;
      av_frame_unref(kit.frame);
      continue;
    }
    // The other formats go sample by sample with the same channel rules as above.
    for (std::size_t i = 0; i < samples; ++i) {
      for (int c = 0; c < out; ++c) {
        float v;
        if (out == decoded) {
          v = SampleAt(frame, format, c, static_cast<int>(i), decoded);
        } else if (out == 1) {
          v = 0;
          for (int k = 0; k < decoded; ++k) v += SampleAt(frame, format, k, static_cast<int>(i), decoded);
          v /= static_cast<float>(decoded);
        } else {
          v = SampleAt(frame, format, c % decoded, static_cast<int>(i), decoded);
        }
        // Unsigned, so that the shift gives the plain high byte; the low byte goes first: -2 is
        // 0xFFFE and is stored as FE FF.
        const auto s = static_cast<std::uint16_t>(FloatToS16(v));
        *dst++ = static_cast<std::uint8_t>(s & 0xFF);
        *dst++ = static_cast<std::uint8_t>(s >> 8);
      }
    }
    written += bytes;
    av_frame_unref(kit.frame);
  }
  // outputSize is set only on success, so the caller's value survives every refusal.
  if (written == 0) return false;
  outputSize = written;
  return true;
}

}  // namespace MyCamera
