// Writes the seed corpus of aac_block_fuzz: AAC frames made by ffmpeg (8 kHz mono and
// 44.1 kHz stereo), each with its ADTS header, with a CRC header, and with an RFC 3640 AU
// header, behind the selector byte.
#include "fuzzreplay/SeedCorpus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The counter is shared by reference across all calls, so seeds from both clips are numbered in
// one run.
void Put(const std::filesystem::path& dir, int& n, std::uint8_t selector, const Bytes& block) {
  Bytes input = {selector};
  input.insert(input.end(), block.begin(), block.end());
  fuzzreplay::WriteSeed(dir, n++, input);
}

}  // namespace

// Returns 2 without a corpus folder and 1 if ffmpeg fails.
int main(int argc, char** argv) {
  const std::filesystem::path dir = fuzzreplay::CorpusFolder(argc, argv);
  if (dir.empty()) return 2;
  int n = 0;
  // The selector must match the clip as the fuzz target reads it. 0x04 picks configuration 0 and
  // one channel; 0x0B picks configuration 3 and two channels.
  struct Clip {
    const char* source;
    std::uint8_t selector;
  } clips[] = {{"aevalsrc=0.4*sin(440*2*PI*t):s=8000:d=0.3", 0x04}, {"aevalsrc=0.4*sin(440*2*PI*t)|0.2*sin(900*2*PI*t):s=44100:d=0.1", 0x0B}};
  for (const Clip& clip : clips) {
    const std::filesystem::path file = dir / "clip.aac";
    const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i '" + std::string(clip.source) +
                                "' -c:a aac -f adts '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) return 1;
    std::ifstream in(file, std::ios::binary);
    const Bytes aac{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    // The clip lies in the corpus folder and must go, or it would be taken for a seed.
    std::filesystem::remove(file);
    for (std::size_t at = 0, k = 0; at + 7 <= aac.size() && k < 4; ++k) {
      // The 13-bit ADTS length is spread over three bytes and includes the header. A length below
      // 7 would stall or misplace the walk, so the loop ends there.
      const std::size_t length = ((aac[at + 3] & 3u) << 11) | (aac[at + 4] << 3) | (aac[at + 5] >> 5);
      if (length < 7 || at + length > aac.size()) break;
      const Bytes frame(aac.begin() + static_cast<std::ptrdiff_t>(at), aac.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
      Put(dir, n, clip.selector, frame);
      Bytes crc(frame.begin(), frame.begin() + 7);
      // Clearing the lowest bit announces a CRC, whose two bytes follow the 7-byte header with
      // fixed values.
      crc[1] &= 0xFE;
      crc.push_back(0x12);
      crc.push_back(0x34);
      crc.insert(crc.end(), frame.begin() + 7, frame.end());
      const std::size_t crcLength = crc.size();
      // The frame grew by two bytes, so its length is written anew around the neighbouring bits.
      // For 202, the three parts are 0, 25 and 2.
      crc[3] = static_cast<std::uint8_t>((crc[3] & 0xFC) | (crcLength >> 11));
      crc[4] = static_cast<std::uint8_t>((crcLength >> 3) & 0xFF);
      crc[5] = static_cast<std::uint8_t>((crc[5] & 0x1F) | ((crcLength & 7) << 5));
      Put(dir, n, clip.selector, crc);
      const std::size_t au = frame.size() - 7;
      // The first two bytes give 16 bits of AU header, which hold a 13-bit size and a 3-bit index
      // of 0. A size of 193 gives 06 08.
      Bytes rtp = {0x00, 0x10, static_cast<std::uint8_t>(au >> 5), static_cast<std::uint8_t>((au & 31) << 3)};
      rtp.insert(rtp.end(), frame.begin() + 7, frame.end());
      Put(dir, n, clip.selector, rtp);
    }
  }
  return 0;
}
