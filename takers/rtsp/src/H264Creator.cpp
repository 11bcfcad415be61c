/*
 * Rebuilds an H.264 byte stream from RTP payloads: units are appended behind a three-byte start
 * code to a vector that the caller owns. Packets have to come in sending order, since a fragmented
 * unit is put together across calls through m_inFragment. The derived class empties the vector at
 * the start, notes the type of the last payload and can append bytes without a start code.
 */
#include "rtsp/H264Creator.h"

namespace {

constexpr std::uint8_t kStartCode[3] = {0, 0, 1};

}  // namespace

CH264Creator::CH264Creator(std::vector<std::uint8_t>* output) : m_output(output) {}

CH264Creator::~CH264Creator() = default;

void CH264Creator::AppendStartCode() { m_output->insert(m_output->end(), kStartCode, kStartCode + 3); }

// Returns false for a payload it cannot use. *frameEnd is set to 1 when a single unit or a last
// fragment completes and is not cleared here, so the caller resets it.
bool CH264Creator::AddPacket(const std::uint8_t* payload, std::uint8_t* frameEnd, int length) {
  if (payload == nullptr || length <= 0 || m_output == nullptr) return false;
  const int type = payload[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    m_inFragment = 0;
    if (frameEnd) *frameEnd = 1;
    AppendStartCode();
    m_output->insert(m_output->end(), payload, payload + length);
    return true;
  }
  if (type == 24) {  // STAP-A: 16-bit sizes, each followed by its unit
    int at = 1;
    while (at < length) {
      if (length - at < 2) break;
      const int size = (payload[at] << 8) | payload[at + 1];
      at += 2;
      if (size > length - at) break;  // a size past the end stops the packet
      AppendStartCode();
      m_output->insert(m_output->end(), payload + at, payload + at + size);
      at += size;
    }
    return true;
  }
  if (type == 28) {  // FU-A
    if (length < 2) return false;
    const std::uint8_t fu = payload[1];
    const bool start = (fu & 0x80) != 0, end = (fu & 0x40) != 0;
    if (start && end) return false;
    if (m_inFragment && start) return false;
    if (!m_inFragment && !start && end) return false;
    if (start) {
      m_inFragment = 1;
      // Restores the unit header that fragmentation split up: the top three bits come from the
      // first byte and the type from the FU header, so 0x7C 0x85 gives 0x65.
      m_fragmentHeader = static_cast<std::uint8_t>((payload[0] & 0xE0) | (fu & 0x1F));
      AppendStartCode();
      m_output->push_back(m_fragmentHeader);
      m_output->insert(m_output->end(), payload + 2, payload + length);
      return true;
    }
    m_output->insert(m_output->end(), payload + 2, payload + length);
    if (end) {
      m_inFragment = 0;
      if (frameEnd) *frameEnd = 1;
    }
    return true;
  }
  return false;
}

CH264CreatorEx::CH264CreatorEx(std::vector<std::uint8_t>* output) : CH264Creator(output), m_pOutput(output) {
  if (m_pOutput) m_pOutput->clear();
}

CH264CreatorEx::~CH264CreatorEx() = default;

bool CH264CreatorEx::AddPacketRecorded(const std::uint8_t* payload, std::uint8_t* frameEnd, int length) {
  // A fragment is noted as 28, not as the type of the unit inside it, and a refused packet is
  // noted as well.
  if (payload != nullptr && length > 0) m_nNalUnitType = payload[0] & 0x1F;
  return AddPacket(payload, frameEnd, length);
}

void CH264CreatorEx::AddRaw(const std::uint8_t* payload, int length) {
  m_nNalUnitType = kRawType;
  if (m_pOutput != nullptr && payload != nullptr && length > 0) m_pOutput->insert(m_pOutput->end(), payload, payload + length);
}
