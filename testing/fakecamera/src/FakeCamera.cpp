/*
 * Turns test scripts and scenarios into JSON for two Python camera programs and reads back what
 * those programs record. Each camera object owns a temporary folder: the constructor writes the
 * scenario there, creates the record folder and only then starts the peer, and the destructor ends
 * the peer before it deletes the folder. Data comes back only through files, so the query methods
 * read the folder afresh at each call and the waiting methods poll them every 5 ms. The free
 * functions build the bytes such a script sends: HTTP headers, ffmpeg clips, Teli units, multipart
 * parts and H.264 frames with a time text.
 */
#include "fakecamera/FakeCamera.h"
#include "fakecamera/FakeToaCamera.h"
#include "testprograms/PythonPeer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fakecamera {
namespace {

// Two lower-case digits per byte, which lets arbitrary bytes, zeros included, travel inside a JSON
// string. The loop variable must be unsigned: a plain char of 0x80 or more could be negative, and
// the shift would then index before the digit table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A JSON string with the quote and the backslash escaped. Control characters are copied as they
// are, so this is for operation names, paths and routes; payload bytes go through Hex.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Every step is written with all its fields, whatever its operation, so a step that has no use for
// a field carries its default. An empty script becomes "[]".
std::string ScriptJson(const CScript& script) {
  std::string out = "[";
  for (std::size_t i = 0; i < script.size(); ++i) {
    const CStep& s = script[i];
    if (i) out += ",";
    std::string sizes;
    for (const int size : s.sizes) sizes += (sizes.empty() ? "" : ",") + std::to_string(size);
    out += "{\"op\":" + Quoted(s.op) + ",\"hex\":\"" + Hex(s.bytes) + "\",\"ms\":" + std::to_string(s.ms) +
           ",\"path\":" + Quoted(s.path) + ",\"sizes\":[" + sizes + "],\"last\":" + (s.last ? "true" : "false") + "}";
  }
  return out + "]";
}

// The process id keeps test programs running side by side apart, since an unseeded rand() gives
// each of them the same sequence. create_directory returns false for a folder that already exists,
// and the next number is then tried; other failures throw at once.
std::filesystem::path MakeFolder() {
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = base / ("kestra-fakecamera-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
  throw std::runtime_error("fake camera: no folder");
}

// The chunk sizes and the last flag keep the defaults of CStep; Chunked sets them itself
// afterwards.
CStep MakeStep(const char* op, const std::string& bytes, int ms, const std::string& path) {
  CStep step;
  step.op = op;
  step.bytes = bytes;
  step.ms = ms;
  step.path = path;
  return step;
}

}  // namespace

CStep Send(const std::string& bytes) { return MakeStep("send", bytes, 0, {}); }
CStep Trickle(const std::string& bytes, int ms) { return MakeStep("trickle", bytes, ms, {}); }
CStep SendFile(const std::filesystem::path& path) { return MakeStep("file", {}, 0, path.string()); }
// The list travels in the single path field, joined by "|": a.jpg and b.jpg become "a.jpg|b.jpg".
// A path that contains "|" itself therefore cannot be used here.
CStep SendFiles(const std::vector<std::filesystem::path>& paths) {
  std::string joined;
  for (const auto& path : paths) joined += (joined.empty() ? "" : "|") + path.string();
  return MakeStep("files", {}, 0, joined);
}
CStep Sleep(int ms) { return MakeStep("sleep", {}, ms, {}); }
CStep Close() { return MakeStep("close", {}, 0, {}); }
CStep Reset() { return MakeStep("reset", {}, 0, {}); }
CStep Hold() { return MakeStep("hold", {}, 0, {}); }
CStep Drain(int ms) { return MakeStep("drain", {}, ms, {}); }
CStep NoRead() { return MakeStep("noread", {}, 0, {}); }
CStep Loop(const std::string& bytes) { return MakeStep("loop", bytes, 0, {}); }
CStep Chunked(const std::string& bytes, std::vector<int> sizes, bool last) {
  CStep step = MakeStep("chunked", bytes, 0, {});
  step.sizes = std::move(sizes);
  step.last = last;
  return step;
}
CStep ReadRequest(int ms) { return MakeStep("read", {}, ms, {}); }

std::string HttpHeader(const std::string& statusLine, const std::vector<std::string>& lines) {
  std::string text = statusLine + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\n";
}

// An exact sequence: the peer gets the scenario's path and the request folder as arguments, so
// both must exist before it starts.
CFakeCamera::CFakeCamera(std::map<std::string, CScript> routes, CScript fallback,
                         const std::filesystem::path& certificate, const std::filesystem::path& key, int port)
    : m_folder(MakeFolder()) {
  std::string json = "{\"port\":" + std::to_string(port) + ",\"routes\":{";
  bool first = true;
  for (const auto& [path, script] : routes) {
    if (!first) json += ",";
    first = false;
    json += Quoted(path) + ":" + ScriptJson(script);
  }
  json += "},\"default\":" + ScriptJson(fallback) + "}";
  const auto scenario = m_folder / "scenario.json";
  // The temporary stream is closed at the end of this statement, so the whole scenario is on disk
  // before the peer is started. A named stream would still hold buffered text at that point.
  std::ofstream(scenario) << json;
  const auto requests = m_folder / "requests";
  std::filesystem::create_directory(requests);

  // Both files are needed for HTTPS; with only one of them the camera is started without TLS
  // arguments.
  const bool tls = !certificate.empty() && !key.empty();
  std::vector<std::string> arguments = {scenario.string(), requests.string()};
  if (tls) arguments.insert(arguments.end(), {certificate.string(), key.string()});
  m_peer = std::make_unique<testprograms::CPythonPeer>("fake camera", KESTRA_FAKECAMERA_SCRIPT, arguments);
}

// The peer goes first, as it writes into the folder that is removed next. The error code overload
// keeps a failed removal from throwing out of the destructor.
CFakeCamera::~CFakeCamera() {
  m_peer.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

// Reads the request files anew at each call, one string per file. Names ending in ".part" are left
// out, and a folder that cannot be listed gives an empty result instead of an exception.
std::vector<std::string> CFakeCamera::Requests() const {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder / "requests", ignored))
    if (entry.path().filename().string().rfind("req-", 0) == 0 && entry.path().extension() != ".part")
      files.push_back(entry.path());
  // A directory is listed in no particular order; the arrival order comes from sorting the names.
  std::sort(files.begin(), files.end());
  std::vector<std::string> requests;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    requests.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return requests;
}

// The count is checked before the deadline, so a time-out of zero still looks once, and a request
// that arrives during the last sleep is still seen.
bool CFakeCamera::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Requests().size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Connections are numbered from 0 (conn-0000.bin, conn-0001.bin, ...) and the first number without
// a file ends the list. The position in the result is therefore the connection's number, which
// WaitForConnectionBytes relies on.
std::vector<CConnectionLog> CFakeCamera::Connections() const {
  std::vector<CConnectionLog> logs;
  for (int number = 0;; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "conn-%04d", number);
    const auto base = m_folder / "requests" / name;
    // The bytes are read before the times. The camera may be writing meanwhile, so the times can
    // be ahead of the bytes, which the offset check below allows for.
    std::ifstream data(base.string() + ".bin", std::ios::binary);
    if (!data) break;
    CConnectionLog log;
    log.bytes.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
    std::ifstream times(base.string() + ".times");
    std::string line;
    // A line still being written has no line end yet and is left for the next look.
    while (std::getline(times, line) && !times.eof()) {
      std::size_t offset = 0;
      double ms = 0;
      // Keeps only reads whose first byte is in the copy taken above: with 100 bytes read, a line
      // with offset 99 stays and one with offset 100 is dropped until a later call.
      if (std::sscanf(line.c_str(), "%zu %lf", &offset, &ms) == 2 && offset < log.bytes.size())
        log.reads.push_back({offset, ms});
    }
    logs.push_back(std::move(log));
  }
  return logs;
}

// The connection number counts from 0. One that is not listed yet is treated like one with too few
// bytes, so the wait may begin before the client connects.
bool CFakeCamera::WaitForConnectionBytes(std::size_t connection, std::size_t count,
                                         std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto logs = Connections();
    if (logs.size() > connection && logs[connection].bytes.size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The stream's path is set even when ffmpeg fails; empty frames are the sign of failure.
CMultipartStream MakeFfmpegMultipartStream(const std::filesystem::path& folder, int frames) {
  CMultipartStream stream;
  stream.file = folder / "stream.mjpeg";
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                           std::to_string(frames) + " -c:v mjpeg -f mpjpeg '" + stream.file.string() + "'";
  // With "-c copy" the pictures are written as the demuxer cuts them out, without being encoded
  // again.
  const std::string split = "ffmpeg -hide_banner -loglevel error -y -f mpjpeg -i '" + stream.file.string() +
                            "' -c copy -f image2 '" + (folder / "f%03d.jpg").string() + "'";
  if (std::system(make.c_str()) != 0 || std::system(split.c_str()) != 0) return stream;
  // ffmpeg's image2 numbering starts at 1, so the first picture is f001.jpg; the first missing
  // number ends the list.
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.jpg", i);
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) break;
    stream.frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return stream;
}

// The header is always 20 bytes long. headerLength and payloadLength only change what it claims,
// so a test can build a unit whose fields disagree with its real size.
std::string TeliUnit(int type, const std::string& payload, int headerLength, long payloadLength) {
  std::string header(20, '\0');
  header.replace(0, 4, "3297");
  header[4] = static_cast<char>(headerLength);
  header[5] = static_cast<char>(type);
  const std::uint32_t length = static_cast<std::uint32_t>(payloadLength < 0 ? long(payload.size()) : payloadLength);
  // The length is cut to 24 bits and moved up by one, leaving bit 0 clear. A payload of 300 bytes
  // gives 600, or 0x258, and bytes 12 to 15 become 58 02 00 00.
  const std::uint32_t word = (length & 0xFFFFFF) << 1;
  for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
  return header + payload;
}

std::string TeliTimedUnit(int type, const std::string& payload, unsigned secondsHigh, unsigned secondsLow,
                          unsigned milliseconds) {
  std::string unit = TeliUnit(type, payload);
  // Values too large for their field are cut, not carried over: 1024 milliseconds become 0. With
  // 500 milliseconds and a high part of 3 the word is 0x3E8 | 0x18000 = 0x183E8, stored as E8 83
  // 01 00.
  const std::uint32_t word = ((milliseconds & 0x3FFu) << 1) | ((secondsHigh & 0xFFFFu) << 15);
  for (int i = 0; i < 4; ++i) unit[6 + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
  // The low 16 bits of secondsLow fill bytes 10 and 11, low byte first, and end just before the
  // length word at byte 12.
  unit[10] = static_cast<char>(secondsLow & 0xFF);
  unit[11] = static_cast<char>((secondsLow >> 8) & 0xFF);
  return unit;
}

std::string MyBoundaryPart(const std::vector<std::string>& lines, const std::string& body) {
  std::string part = "--myboundary\r\n";
  for (const std::string& line : lines) part += line + "\r\n";
  // The line end after the body separates it from the next boundary line and is not part of the
  // body; MyBoundaryLines does not count it in DataLen.
  return part + "\r\n" + body + "\r\n";
}

std::vector<std::string> MyBoundaryLines(const std::string& body, const std::string& camTim, unsigned long counter) {
  return {"Content-Type: video/h264", "DataLen: " + std::to_string(body.size()), "CamTim: " + camTim,
          "TimStamp: " + std::to_string(counter)};
}

// Works in two passes: cut the access unit into NAL units without start codes, then write them out
// again with the new SEI put in its place.
std::string TimedH264Frame(const std::string& accessUnit, const std::string& time17) {
  // The NAL units of the access unit (3- or 4-byte start codes).
  std::vector<std::string> units;
  // Start of the current NAL unit's first byte; npos until the first start code, so bytes before
  // that are dropped.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 2 < accessUnit.size(); ++i) {
    if (accessUnit[i] != 0 || accessUnit[i + 1] != 0 || accessUnit[i + 2] != 1) continue;
    if (at != std::string::npos) {
      // Zeros before a start code belong to the 4-byte form or to padding, as a NAL unit does not
      // end in a zero byte. In 00 00 00 01 67 AA 00 00 00 01 68 the second match is at 7, the end
      // moves back to 6, and the unit is 67 AA.
      std::size_t end = i;
      while (end > at && accessUnit[end - 1] == 0) --end;
      units.push_back(accessUnit.substr(at, end - at));
    }
    at = i + 3;
    // Together with the loop's own step this continues right behind the start code.
    i += 2;
  }
  // The last unit has no start code after it and runs to the end of the input.
  if (at != std::string::npos && at < accessUnit.size()) units.push_back(accessUnit.substr(at));
  // 0x66 has NAL type 6 in its low five bits, and payload type 5 is unregistered user data, which
  // must begin with a 16-byte identifier.
  std::string sei = "\x66\x05";
  const std::string uuid = "KestraTimeText16";
  const std::string text = "timestamp = " + time17;
  // The size fits one byte as long as it is below 255: 16 + 12 + 17 = 45 for a 17-digit time. The
  // 0x80 added after the text is the stop bit that ends the NAL unit.
  sei += static_cast<char>(uuid.size() + text.size());
  sei += uuid + text + "\x80";
  // The explicit length is needed because the literal begins with a zero byte; without it the
  // string would be empty.
  const std::string code("\0\0\0\1", 4);
  std::string frame;
  bool placed = false;
  for (const std::string& unit : units) {
    if (unit.empty()) continue;
    const int type = unit[0] & 0x1F;
    if (type == 9 || type == 6) continue;
    // The SEI goes before the first unit that is not an SPS (7) or a PPS (8). Types 9, 7, 8, 6, 5
    // come out as 7, 8, SEI, 5, and a lone type 1 as SEI, 1.
    if (!placed && type != 7 && type != 8) {
      frame += code + sei;
      placed = true;
    }
    frame += code + unit;
  }
  // Reached when there were only parameter sets or no units at all; the time text then comes last,
  // or alone.
  if (!placed) frame += code + sei;
  return frame;
}

}  // namespace fakecamera

// ---- the fake TOA camera ----

namespace fakecamera {

CFakeToaCamera::CFakeToaCamera(const CToaScenario& s) : m_folder(MakeFolder()) {
  // Datagrams are written as hexadecimal strings, since malformed ones may hold any byte.
  const auto list = [](const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\"" : "\"") + Hex(items[i]) + "\"";
    return out + "]";
  };
  std::string json = "{\"start_status\":" + std::to_string(s.startStatus) +
                     ",\"stop_status\":" + std::to_string(s.stopStatus) + ",\"motion\":" + Quoted(s.motion.string()) +
                     ",\"audio\":" + Quoted(s.audio.string()) + ",\"code\":" + std::to_string(s.code) +
                     ",\"fps\":" + std::to_string(s.fps) + ",\"loop\":" + (s.loop ? "true" : "false") +
                     ",\"packet\":" + std::to_string(s.packet) + ",\"audio_packet\":" + std::to_string(s.audioPacket) +
                     ",\"lifecheck_ms\":" + std::to_string(s.lifeCheckMs) +
                     ",\"stop_delay_ms\":" + std::to_string(s.stopDelayMs) +
                     ",\"motion_delay_ms\":" + std::to_string(s.motionDelayMs) + ",\"before\":" + list(s.before) +
                     ",\"foreign\":" + list(s.foreign);
  // A negative count means no stall, which is told by leaving the key out; 0 is written.
  if (s.motionStallAfter >= 0) json += ",\"motion_stall_after\":" + std::to_string(s.motionStallAfter);
  if (s.audioStallAfter >= 0) json += ",\"audio_stall_after\":" + std::to_string(s.audioStallAfter);
  json += "}";
  const auto scenario = m_folder / "scenario.json";
  std::ofstream(scenario) << json;
  const auto records = m_folder / "records";
  std::filesystem::create_directory(records);
  m_peer = std::make_unique<testprograms::CPythonPeer>("fake TOA camera", KESTRA_FAKETOACAMERA_SCRIPT,
                                                       std::vector<std::string>{scenario.string(), records.string()});
}

// Same order as in CFakeCamera: the peer must be gone before its folder is removed.
CFakeToaCamera::~CFakeToaCamera() {
  m_peer.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_folder, ignored);
}

// Requests and talk-back datagrams share one folder and are told apart by the prefix. Sorting by
// name puts them in order, and ".part" files are skipped.
std::vector<std::string> CFakeToaCamera::Files(const std::string& prefix) const {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder / "records", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() != ".part") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

std::vector<std::string> CFakeToaCamera::Requests() const { return Files("req-"); }
std::vector<std::string> CFakeToaCamera::Talkback() const { return Files("talk-"); }

bool CFakeToaCamera::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Requests().size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// An earlier clip.m4v in the folder is overwritten, so a second clip needs a folder of its own if
// the first is still in use.
std::filesystem::path MakeMpeg4Clip(const std::filesystem::path& folder, int frames) {
  const auto clip = folder / "clip.m4v";
  const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v " +
                           std::to_string(frames) + " -c:v mpeg4 -bf 0 -f m4v '" + clip.string() + "'";
  if (std::system(make.c_str()) != 0) return {};
  return clip;
}

}  // namespace fakecamera
