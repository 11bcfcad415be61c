// LiveHttpAudio and LiveHttpAudioSonyV704 against the fake camera: the requests byte for byte,
// the audio bytes of each reply form (audio made by ffmpeg at test time), the callback
// sequences, the endings and their error pairs, the UID and keep-alive commands, the stop.
#include "KestraLib/Exception.h"
#include "fakecamera/FakeCamera.h"
#include "httpaudioin/AudioInThread.h"
#include "net/ExceptionParse.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "AudioRun.h"
#include "testhost/TestHost.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fakecamera;
using KestraTest::Call;
using KestraTest::Stream;
using namespace std::chrono_literals;
using audiotest::CAudioRun;
using audiotest::MuLaw;
using audiotest::Network;

const std::string kPlain = "HTTP/1.1 200 OK\r\nContent-Type: audio/basic\r\n\r\n";
// "user:pass" in Base64.
const std::string kAuthorization = "Authorization: Basic dXNlcjpwYXNz\r\n";

// The audio requests put Host last, while CommandRequest has it ahead of Authorization. Both are
// compared byte for byte, so the two orders must stay apart.
std::string Header() {
  return "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\n" + kAuthorization +
         "Host: 127.0.0.1\r\n\r\n";
}

std::string CommandRequest(const std::string& path) {
  return "GET " + path +
         " HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\nAccept: */*\r\nHost: "
         "127.0.0.1\r\n" +
         kAuthorization + "\r\n";
}

// A body of three bytes or fewer, such as "ok", is announced but not read by the client; only the
// UID replies are long enough to be fetched.
std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Only type post sends the body, and its closing line break is not part of the announced length:
// a=1 gives Content-Length 3. An absent type and PUT send the same head without the body.
TEST(HttpAudioIn, RequestsEqualGoldenTexts) {
  struct Case {
    const char* name;
    KestraLib::ParameterMap options;
    std::string request;
  } const cases[] = {
      {"get_lower_case", {{L"type", L"get"}, {L"object", L"/a"}, {L"OtherParam", L"x=1"}},
       "GET /a?x=1 HTTP/1.1\r\n" + Header()},
      {"get_without_query", {{L"type", L"GET"}, {L"object", L"/a"}}, "GET /a HTTP/1.1\r\n" + Header()},
      {"type_absent", {{L"object", L"/a"}, {L"OtherParam", L"a=1"}},
       "POST /a HTTP/1.1\r\nContent-Length: 3\r\n" + Header()},
      {"put", {{L"type", L"PUT"}, {L"object", L"/a"}, {L"OtherParam", L"a=1"}},
       "POST /a HTTP/1.1\r\nContent-Length: 3\r\n" + Header()},
      {"post", {{L"type", L"post"}, {L"object", L"/a"}, {L"OtherParam", L"a=1"}},
       "POST /a HTTP/1.1\r\nContent-Length: 3\r\n" + Header() + "a=1\r\n"},
  };
  // All at once: without a body after its Content-Length (type absent, PUT) the camera answers
  // only when its request read times out (5 s).
  std::vector<std::unique_ptr<CFakeCamera>> cameras;
  std::vector<std::unique_ptr<CAudioRun>> runs;
  // A camera of its own for each case lets the runs wait side by side, and the time-out of 20
  // leaves room for the two slow answers.
  for (const Case& c : cases) {
    cameras.push_back(std::make_unique<CFakeCamera>(std::map<std::string, CScript>{{"/a", {Send(kPlain + "abc"), Hold()}}}));
    runs.push_back(std::make_unique<CAudioRun>(L"LiveHttpAudio"));
    runs.back()->Start(c.options, Network(cameras.back()->Port(), 20));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(runs[i]->WaitForBytes(3, 20s));
    ASSERT_TRUE(cameras[i]->WaitForRequests(1, 5s));
    EXPECT_EQ(cameras[i]->Requests()[0], cases[i].request);
  }
}

// The requests must arrive in the order UID, audio, keep-alive, stop, with the fetched 1234 in
// place of [UID] in the last three.
TEST(HttpAudioIn, UidKeepAliveAndStopCommandsOnConnectionsOfTheirOwn) {
  // The pattern wants a line feed straight after the digits while the reply has a carriage return
  // between them, so the UID is found only if the carriage return is dropped before matching.
  CFakeCamera camera({{"/uid", {Send(Reply("\xEF\xBB\xBFuid=1234\r\n")), Close()}},
                      {"/audio.cgi", {Send(kPlain + "abc"), Hold()}},
                      {"/keep", {Send(Reply("ok")), Close()}},
                      {"/stop", {Send(Reply("ok")), Close()}}});
  CAudioRun run(L"LiveHttpAudioSonyV704");
  const auto started = platform::GetTickCount64();
  run.Start({{L"type", L"GET"},
             {L"object", L"/audio.cgi"},
             {L"OtherParam", L"uid=[UID]&ch=1"},
             {L"obj_getuid", L"/uid"},
             {L"getuid_regex_value", L"uid=([0-9]+)\\n"},
             {L"obj_keepalive", L"/keep?uid=[UID]"},
             {L"keepalive_interval", L"1"},
             {L"obj_stop", L"/stop?uid=[UID]"}},
            Network(camera.Port(), 10));
  ASSERT_TRUE(camera.WaitForRequests(3, 10s));
  const auto sent = platform::GetTickCount64() - started;
  // More than one whole second after the keep-alive thread started: 2.0 to 2.5 s on an idle
  // machine; a loaded one is given room above.
  EXPECT_GE(sent, 2000u);
  EXPECT_LT(sent, 6000u);
  ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 10s));
  ASSERT_TRUE(camera.WaitForRequests(4, 5s));
  const auto requests = camera.Requests();
  EXPECT_EQ(requests[0], CommandRequest("/uid"));
  EXPECT_EQ(requests[1], "GET /audio.cgi?uid=1234&ch=1 HTTP/1.1\r\n" + Header());
  EXPECT_EQ(requests[2], CommandRequest("/keep?uid=1234"));
  // The last request is taken instead of the fourth because a slow machine may fit in a second
  // keep-alive command before the stop.
  EXPECT_EQ(requests.back(), CommandRequest("/stop?uid=1234"));
  EXPECT_EQ(run.Calls().back(), Call::ThreadStop);
  // EnterCleanup comes only from an ending without exception or error pair, so this proves that
  // the stop was not taken for a failure.
  EXPECT_EQ(run.Calls()[run.Calls().size() - 2], Call::EnterCleanup);
}

// The empty text stands for a parameter that is left out of the map, so the second pass also
// checks the thread's own default.
TEST(HttpAudioIn, NoKeepAliveWithIntervalZeroOrAbsent) {
  for (const wchar_t* interval : {L"0", L""}) {
    CFakeCamera camera({{"/a", {Send(kPlain + "abc"), Hold()}}, {"/keep", {Send(Reply("ok")), Close()}}});
    CAudioRun run(L"LiveHttpAudio");
    KestraLib::ParameterMap options = {{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_keepalive", L"/keep"}};
    if (*interval) options[L"keepalive_interval"] = interval;
    run.Start(options, Network(camera.Port()));
    ASSERT_TRUE(run.WaitForBytes(3));
    std::this_thread::sleep_for(2500ms);  // longer than an interval of 1 would need
    // This is the audio request alone; a keep-alive command would make it two.
    EXPECT_EQ(camera.Requests().size(), 1u);
  }
}

// The pattern matches both replies, so the refusal concerns the captured text: one holds a space,
// the other is empty. Without a new UID the run still goes on to the audio request.
TEST(HttpAudioIn, UidRefusedKeepsThePreviousOne) {
  for (const char* body : {"uid=12 34\n", "uid=\n\n"}) {
    SCOPED_TRACE(body);
    CFakeCamera camera({{"/uid", {Send(Reply(body)), Close()}}, {"/a", {Send(kPlain + "abc"), Hold()}}});
    CAudioRun run(L"LiveHttpAudio");
    run.Start({{L"type", L"GET"},
               {L"object", L"/a"},
               {L"OtherParam", L"u=[UID]"},
               {L"obj_getuid", L"/uid"},
               {L"getuid_regex_value", L"uid=([^\\n]*)\\n"}},
              Network(camera.Port()));
    ASSERT_TRUE(camera.WaitForRequests(2, 5s));
    const std::string line = camera.Requests()[1].substr(0, camera.Requests()[1].find("\r\n"));
    // The tick-count text of the constructor stands: digits only.
    EXPECT_EQ(line.rfind("GET /a?u=", 0), 0u) << line;
    // The UID begins at 9, the length of "GET /a?u=", and runs to the space before HTTP/1.1. A
    // minus sign is allowed below because the constructor reads 32 bits of the tick count as
    // signed.
    const std::string uid = line.substr(9, line.find(' ', 9) - 9);
    EXPECT_FALSE(uid.empty());
    EXPECT_EQ(uid.find_first_not_of("-0123456789"), std::string::npos) << uid;
  }
}

// The open bracket makes the expression invalid. The exception leaves Open before the audio
// connection is made and before the keep-alive thread exists, so the stop command sent by EndStep
// is the second request, right after the one for the UID.
TEST(HttpAudioIn, InvalidUidExpressionEndsTheRunWithTheEndStep) {
  CFakeCamera camera({{"/uid", {Send(Reply("uid=1\n")), Close()}}, {"/stop", {Send(Reply("ok")), Close()}}});
  CAudioRun run(L"LiveHttpAudio");
  run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", L"uid=(["},
             {L"obj_keepalive", L"/keep"}, {L"keepalive_interval", L"1"}, {L"obj_stop", L"/stop"}},
            Network(camera.Port()));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_NE(dynamic_cast<const KestraLib::CException_InstallDataError*>(error), nullptr);
  ASSERT_TRUE(camera.WaitForRequests(2, 5s));
  EXPECT_EQ(camera.Requests()[1], CommandRequest("/stop"));
  run.Thread().BlockWhileRunning(10000);
  EXPECT_FALSE(run.Thread().IsRunning());
}

// The reply forms: the bytes delivered equal the camera's payload.
TEST(HttpAudioIn, DeliveredBytesEqualThePayloadOfEachReplyForm) {
  const std::string& tone = MuLaw();
  ASSERT_EQ(tone.size(), 8000u);
  // Boundaries as cameras send them, the dashes included.
  std::string multipart = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--myb\r\n\r\n";
  std::string noLength = multipart, noData = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--myb\r\n\r\n";
  std::string wva = "HTTP/1.1 200 OK\r\nContent-Type: application/x-wva-100\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Ten parts of 800 bytes, built once with lengths and once so that only the next boundary marks
  // the end of a part.
  for (std::size_t at = 0, k = 0; at < tone.size(); at += 800, ++k) {
    const std::string piece = tone.substr(at, 800);
    multipart += "--myb\r\nContent-Type: audio/basic\r\nContent-Length: " + std::to_string(piece.size()) + "\r\n\r\n" +
                 piece + "\r\n";
    noLength += "--myb\r\nContent-Type: audio/basic\r\n\r\n" + piece + "\r\n";
  }
  // Without a length the last part ends only at a further boundary, so one is added. noData gets
  // none, and its bytes must come through with BoundaryData switched off.
  noLength += "--myb\r\n";
  noData += "--myb\r\nContent-Type: audio/basic\r\n\r\n" + tone;
  // Each chunk has hexadecimal 56, that is 86, bytes: 2 fixed ones, 4 for the running number k
  // with the highest byte first, and 80 of audio. The tone of 8000 bytes makes 100 chunks.
  for (std::size_t at = 0, k = 0; at < tone.size(); at += 80, ++k) {
    wva += "56\r\n\x02";
    // Appended as a character, because a zero inside the literal would end the text there and be
    // lost.
    wva += '\0';
    for (int shift = 24; shift >= 0; shift -= 8) wva += static_cast<char>(k >> shift);
    wva += tone.substr(at, 80) + "\r\n";
  }
  // A RIFF reply: ffmpeg -f lavfi -i sine=... -ar 8000 -c:a pcm_mulaw -bitexact -f wav
  media_test::TempDir dir;
  media_test::WriteFile(dir.File("tone.ul"), std::vector<std::uint8_t>(tone.begin(), tone.end()));
  // Input and output are both mu-law, so the samples behind the WAV header are expected to equal
  // the tone, and only the header has to go.
  media_test::RunOrFail("ffmpeg -nostdin -y -f mulaw -ar 8000 -ac 1 -i " + dir.File("tone.ul") +
                        " -c:a pcm_mulaw -bitexact -f wav " + dir.File("tone.wav"));
  const auto wav = media_test::ReadFile(dir.File("tone.wav"));
  const std::string riff = kPlain + std::string(wav.begin(), wav.end());
  struct Case {
    const char* name;
    std::string reply;
    KestraLib::ParameterMap options;
  } const cases[] = {
      {"plain", kPlain + tone, {}},
      {"multipart_with_lengths", multipart, {}},
      {"multipart_without_lengths", noLength, {}},
      {"boundary_data_false", noData, {{L"BoundaryData", L"false"}}},
      {"x_wva_100", wva, {}},
      {"riff", riff, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/a", {Send(c.reply), Hold()}}});
    CAudioRun run(L"LiveHttpAudio");
    KestraLib::ParameterMap options = c.options;
    options[L"type"] = L"GET";
    options[L"object"] = L"/a";
    run.Start(options, Network(camera.Port()));
    ASSERT_TRUE(run.WaitForBytes(tone.size()));
    EXPECT_TRUE(run.Audio() == tone) << run.Audio().size();
    ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 10s));
    // Compared again after the stop, so bytes delivered beyond the tone, such as a boundary taken
    // for audio, would show.
    EXPECT_TRUE(run.Audio() == tone);
  }
}

// The content type is compared as a whole, so a parameter behind it turns the chunk reading off,
// and the chunk's length line reaches the host as audio: 4 + 6 = 10 bytes.
TEST(HttpAudioIn, WvaWithAParameterIsNotWva) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/x-wva-100; rate=8000\r\n\r\n56\r\nabcdef";
  CFakeCamera camera({{"/a", {Send(reply), Hold()}}});
  CAudioRun run(L"LiveHttpAudio");
  run.Start({{L"type", L"GET"}, {L"object", L"/a"}}, Network(camera.Port()));
  ASSERT_TRUE(run.WaitForBytes(10));
  EXPECT_EQ(run.Audio(), "56\r\nabcdef");
}

// ADTS frames of ffmpeg's AAC encoder turned into RFC 3640 units (AU-headers-length 16, then
// AU-size << 3), and the ADTS header that wraps a unit again.
struct CAac {
  std::string adts;                // the source
  std::vector<std::string> units;  // one per frame, header included
  std::string adtsHeader;          // the first frame's header (7 bytes), its length field rewritten per unit
};

// Cuts the encoder's output into frames by their own length fields and gives each unit a four-byte
// head in place of the ADTS header. The walk relies on well-formed frames, since it advances by
// the length it reads.
CAac MakeAac(const media_test::TempDir& dir) {
  media_test::RunOrFail("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=1 -ar 16000 -ac 1 -c:a aac -b:a 32k "
                        "-f adts " +
                        dir.File("tone.aac"));
  const auto data = media_test::ReadFile(dir.File("tone.aac"));
  CAac aac{std::string(data.begin(), data.end()), {}, {}};
  for (std::size_t at = 0; at + 7 <= aac.adts.size();) {
    const auto* h = reinterpret_cast<const std::uint8_t*>(aac.adts.data() + at);
    // The frame length has 13 bits, two in byte 3, eight in byte 4 and three in byte 5, and it
    // counts the header too.
    const std::size_t frame = ((h[3] & 3u) << 11) | (std::size_t(h[4]) << 3) | (h[5] >> 5);
    // The lowest bit of byte 1 is set when there is no checksum; with one, the header grows from 7
    // to 9 bytes.
    const std::size_t header = (h[1] & 1) ? 7 : 9;
    if (aac.adtsHeader.empty()) aac.adtsHeader = aac.adts.substr(at, 7);
    const std::size_t size = frame - header;
    // 0x0010 says that 16 header bits follow. The size takes the upper 13 of them and the lower
    // three stay 0: 200 bytes give 1600, stored as 06 40.
    std::string unit = {0x00, 0x10, static_cast<char>((size << 3) >> 8), static_cast<char>((size << 3) & 0xF8)};
    aac.units.push_back(unit + aac.adts.substr(at + header, size));
    at += frame;
  }
  return aac;
}

// Undoes MakeAac so that ffmpeg can decode what the host received. Apart from the checksum bit,
// only the length bits of the stored header are rewritten; the rest of the first frame's header
// serves for all the units.
std::string Rewrap(const CAac& aac, const std::vector<std::string>& units) {
  std::string out;
  for (const std::string& unit : units) {
    std::string header = aac.adtsHeader;
    header[1] = static_cast<char>(header[1] | 1);  // no CRC
    // The four-byte head goes and seven bytes of ADTS header come: a unit of 204 bytes gives a
    // frame of 207, stored as 0, 25 and 7 in the three fields below.
    const std::size_t frame = unit.size() - 4 + 7;
    header[3] = static_cast<char>((header[3] & 0xFC) | ((frame >> 11) & 3));
    header[4] = static_cast<char>((frame >> 3) & 0xFF);
    header[5] = static_cast<char>(((frame & 7) << 5) | (header[5] & 0x1F));
    out += header + unit.substr(4);
  }
  return out;
}

// Two checks complement each other: the delivered blocks must equal the units one for one, and
// their decoded sound must have the same MD5 as the source, which also proves that MakeAac cut the
// units properly.
TEST(HttpAudioIn, AacUnitsDecodeAsTheSource) {
  media_test::TempDir dir;
  const CAac aac = MakeAac(dir);
  ASSERT_GT(aac.units.size(), 10u);
  std::string stream;
  for (const std::string& unit : aac.units) stream += unit;
  const auto md5 = [&](const std::string& adts, const std::string& name) {
    media_test::WriteFile(dir.File(name), std::vector<std::uint8_t>(adts.begin(), adts.end()));
    // The hash is taken over the decoded 16-bit samples and not over the AAC bytes, so a rewritten
    // header does not count as a difference.
    return media_test::RunOrFail("ffmpeg -nostdin -v error -f aac -i " + dir.File(name) + " -f s16le -c:a pcm_s16le -f md5 -");
  };
  const std::string expected = md5(aac.adts, "source.aac");
  // Whole, and cut inside every unit (each unit split across two writes a little apart).
  CScript split = {Send(kPlain)};
  for (const std::string& unit : aac.units) {
    // Three bytes end inside the four-byte head, so the reader has to keep even an incomplete size
    // for the next read.
    split.push_back(Send(unit.substr(0, 3)));
    split.push_back(Sleep(1));
    split.push_back(Send(unit.substr(3)));
  }
  split.push_back(Hold());
  for (const CScript& script : {CScript{Send(kPlain + stream), Hold()}, split}) {
    CFakeCamera camera({{"/a", script}});
    CAudioRun run(L"LiveHttpAudio");
    run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"encode", L"AAC"}, {L"config", L"1408"}}, Network(camera.Port()));
    ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::Binary, aac.units.size(), 20s));
    EXPECT_TRUE(run.Blocks() == aac.units);
    EXPECT_EQ(md5(Rewrap(aac, run.Blocks()), "taken.aac"), expected);
  }
}

TEST(HttpAudioIn, CallbackSequencesAndThreads) {
  // AAC with config 1408: the configuration change comes before OnEnterConnect, and not when the
  // taker's configuration already holds it.
  const KestraLib::CAudioConfig plain(L"AAC", L"Http");
  const KestraLib::CAudioConfig holding(plain, KestraLib::TextMap{{L"config", L"1408"}});
  for (const KestraLib::CAudioConfig* config : {&plain, &holding}) {
    // One whole unit with a payload of one byte: the size field 0008 shifted right by 3 is 1. The
    // length 5 is given because the text contains zeros.
    CFakeCamera camera({{"/a", {Send(kPlain + std::string("\x00\x10\x00\x08z", 5)), Hold()}}});
    CAudioRun run(L"LiveHttpAudio");
    // encode is written in lower case here and must still be taken as AAC, or the configuration
    // change would not be reported.
    run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"encode", L"aac"}, {L"config", L"1408"}}, Network(camera.Port()),
              *config);
    ASSERT_TRUE(run.Host().Journal().WaitForCount(Stream::Audio, Call::Binary, 1, 5s));
    ASSERT_TRUE(KestraTest::StopAndWait(run.Thread(), 10s));
    std::vector<Call> expected = {Call::ThreadStart, Call::EnterEnable};
    if (config == &plain) expected.push_back(Call::ConfigChange);
    for (Call c : {Call::EnterConnect, Call::EnterWork, Call::Binary, Call::EnterCleanup, Call::ThreadStop})
      expected.push_back(c);
    EXPECT_EQ(run.Calls(), expected);
    const auto threads = run.Host().Journal().Threads(Stream::Audio);
    // The calls must all come from one thread, and the next check makes sure that it is not the
    // one running the test.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    if (config == &plain) {
      const auto change = run.Host().Journal().Records(Stream::Audio, Call::ConfigChange);
      KestraLib::TextMap params;
      change.front().audioConfig->GetDecodeParams(params, L"");
      EXPECT_EQ(params[L"config"], L"1408");
    }
  }
}

// The false at the end of Start leaves the callback out. Body then skips the parameters, so
// obj_stop stays unread and not even the stop command goes out.
TEST(HttpAudioIn, NoCallbackNoConnection) {
  CFakeCamera camera({{"/a", {Send(kPlain + "abc"), Hold()}}});
  CAudioRun run(L"LiveHttpAudio");
  run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_stop", L"/stop"}}, Network(camera.Port()),
            KestraLib::CAudioConfig(L"G711", L"Http"), false);
  run.Thread().BlockWhileRunning(10000);
  EXPECT_FALSE(run.Thread().IsRunning());
  // Gives a late connection time to show up before the list is checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(camera.Requests().empty());
}

// In these cases type 1 goes with a closed or silent connection, type 2 with the camera's status
// or permission, and type 3 with a part too large to hold: 16777217 is one byte more than 16 MiB.
TEST(HttpAudioIn, EndingsGiveTheirErrorPairs) {
  const std::string multipart = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--bnd\r\n\r\n";
  const std::string disable = "--bnd\r\nContent-Length: 0\r\nx-permission=output:disable;\r\n\r\n";
  // The part says Content-Length 0, yet the abc in front of the next boundary is expected as
  // audio, and the silence after it must end as a time-out and not as a missing permission.
  const std::string enable = "--bnd\r\nContent-Length: 0\r\nx-permission=output:enable;\r\n\r\nabc\r\n--bnd\r\n";
  struct Case {
    const char* name;
    CScript script;
    int type, code;
    std::size_t bytes;  // audio bytes delivered before the end
  } const cases[] = {
      {"camera_close", {Send(kPlain + "abc"), Sleep(200), Close()}, 1, -1, 3},
      {"close_right_after_the_audio", {Send(kPlain + MuLaw()), Close()}, 1, -1, MuLaw().size()},
      {"permission_disabled", {Send(multipart + disable), Hold()}, 2, 404, 0},
      {"permission_enabled_then_silence", {Send(multipart + enable), Hold()}, 1, 258, 3},
      {"silence", {Send(kPlain), Hold()}, 1, 258, 0},
      {"status_403", {Send("HTTP/1.1 403 Forbidden here\r\n\r\n"), Hold()}, 2, 403, 0},
      {"part_above_16_mib", {Send(multipart + "--bnd\r\nContent-Length: 16777217\r\n\r\nabc"), Hold()}, 3, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/a", c.script}});
    CAudioRun run(L"LiveHttpAudio");
    run.Start({{L"type", L"GET"}, {L"object", L"/a"}}, Network(camera.Port()));
    const KestraLib::CException* error = run.WaitForEnd();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetErrorType(), c.type);
    EXPECT_EQ(error->GetErrorCode(), c.code);
    EXPECT_EQ(run.Audio().size(), c.bytes);
    // The reason phrase of the status line must survive into the message that the host reads.
    if (c.code == 403) {
      EXPECT_NE(std::wstring(error->GetWideMessage()).find(L"Forbidden here"), std::wstring::npos);
    }
  }
}

// The pair 1, -4 is set while the UID is fetched, but Open still goes on to connect to /a. The
// read loop then finds the code and ends before its first read.
TEST(HttpAudioIn, CommandReplyAnnouncingMoreThan16MiBEndsTheRun) {
  CFakeCamera camera({{"/uid", {Send("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\nuid=5\n"), Hold()}},
                      {"/a", {Send(kPlain + "abc"), Hold()}}});
  CAudioRun run(L"LiveHttpAudio");
  run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_getuid", L"/uid"}, {L"getuid_regex_value", L"uid=(\\d+)"}},
            Network(camera.Port(), 5));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  EXPECT_EQ(error->GetErrorCode(), -4);
}

TEST(HttpAudioIn, RefusedConnection) {
  int port = 0;
  {
    CFakeCamera camera({});
    port = camera.Port();
  }  // closed again: nothing listens there now
  CAudioRun run(L"LiveHttpAudio");
  run.Start({{L"type", L"GET"}, {L"object", L"/a"}}, Network(port));
  const KestraLib::CException* error = run.WaitForEnd();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetErrorType(), 1);
  // The socket layer's answer to a pending connect that fails.
  EXPECT_EQ(error->GetErrorCode(), 10035);
  // Neither EnterWork nor EnterCleanup appears: the stream never opened, and an ending with an
  // error skips the cleanup call.
  const auto calls = run.Calls();
  EXPECT_EQ(calls, (std::vector<Call>{Call::ThreadStart, Call::EnterEnable, Call::EnterConnect, Call::ThreadStop}));
}

// Camera and run live in the inner block so that they are gone before the threads are counted
// again.
TEST(HttpAudioIn, StopLeavesNoThreadAndRefusedSlots) {
  const int before = KestraTest::SettledThreadCount();
  {
    CFakeCamera camera({{"/a", {Send(kPlain + "abc"), Hold()}}, {"/keep", {Send(Reply("ok")), Close()}}});
    CAudioRun run(L"LiveHttpAudio");
    run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_keepalive", L"/keep"}, {L"keepalive_interval", L"1"}},
              Network(camera.Port(), 5));
    ASSERT_TRUE(run.WaitForBytes(3));
    const auto start = platform::GetTickCount64();
    run.Thread().RequestStop();
    run.Thread().BlockWhileRunning(10000);
    EXPECT_FALSE(run.Thread().IsRunning());
    EXPECT_LT(platform::GetTickCount64() - start, 3000u);  // no socket time-out (5 s) waited for
    EXPECT_EQ(run.Calls().back(), Call::ThreadStop);

    // line is the number that the taker reports with its refusal and not a line of this test, so
    // both sides have to change together.
    struct Refusal {
      std::function<void()> call;
      int line;
    } const refusals[] = {
        {[&] {
           std::unique_ptr<KestraLib::IMotionAudioThread> t;
           run.Taker().StartMotionAudioThread(t, nullptr, true, nullptr, true);
         },
         46},
        {[&] {
           std::unique_ptr<KestraLib::IThread> t;
           run.Taker().StartMotionThread(t, nullptr);
         },
         34},
        {[&] { run.Taker().Check(); }, 63},
    };
    for (const Refusal& r : refusals) {
      try {
        r.call();
        ADD_FAILURE() << "no refusal";
      } catch (const KestraLib::IBinaryTakerLive::CException_NonSupportFunc& e) {
        EXPECT_STREQ(e.GetRevision(), "$Rev: 1312 $");
        EXPECT_EQ(e.GetLine(), r.line);
      }
    }
    // An image request is answered with null and does not throw like the calls above.
    EXPECT_EQ(run.Taker().TakeImage(), nullptr);
  }
  EXPECT_TRUE(KestraTest::ThreadCountFallsTo(before)) << "threads left running";
}

// The keep-alive rule on a clock that the test moves: with an interval of 10 the first command
// goes out once more than 10 whole seconds have passed.
TEST(HttpAudioIn, KeepAliveIntervalOfTenOnATestClock) {
  CFakeCamera camera({{"/a", {Send(kPlain + "abc"), Hold()}}, {"/keep", {Send(Reply("ok")), Close()}}});
  KestraTest::CTestHost host;
  ModuleSocketTimeout = 5000;
  // Built directly and not through CAudioRun, because the clock has to be replaced before Start:
  // Body reads it when it launches the keep-alive thread.
  CAudioInThread thread(KestraLib::CAudioConfig(L"G711", L"Http"), Network(camera.Port(), 5), host.AudioCallback());
  std::atomic<std::uint64_t> now{1000000};
  thread.SetKeepAliveClock([&] { return now.load(); });
  thread.SetParameters({{L"type", L"GET"}, {L"object", L"/a"}, {L"obj_keepalive", L"/keep"}, {L"keepalive_interval", L"10"}});
  thread.Start();
  // The first block is delivered after Body has read the clock for the keep-alive thread, so the
  // interval surely counts from 1000000 and not from a value set below.
  ASSERT_TRUE(host.Journal().WaitForCount(Stream::Audio, Call::Binary, 1, 5s));
  now += 10999;  // 10 whole seconds: not yet
  // Longer than two of the keep-alive thread's 500 ms looks, so a command sent too early would be
  // seen.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(camera.Requests().size(), 1u);
  now += 1;  // 11 s
  EXPECT_TRUE(camera.WaitForRequests(2, 5s));
  ASSERT_TRUE(KestraTest::StopAndWait(thread, 10s));
}

// The debugger texts of the exports reach the trace; the credentials and the UID never do.
TEST(HttpAudioIn, TraceHoldsNoCredentials) {
  CFakeCamera camera({{"/uid", {Send(Reply("uid=77991\r\n")), Close()}}, {"/a", {Send(kPlain + "abc"), Hold()}}});
  ::setenv("KESTRA_TRACE", "1", 1);
  testing::internal::CaptureStderr();
  {
    CAudioRun run(L"LiveHttpAudio");
    KestraLib::CNetworkConfig network(L"127.0.0.1", camera.Port(), L"operator", L"s3cretPw");
    network.SetTimeout(5);
    network.SetRecvIntervalTime(0);
    run.Start({{L"type", L"GET"}, {L"object", L"/a"}, {L"OtherParam", L"u=[UID]"}, {L"obj_getuid", L"/uid"},
               {L"getuid_regex_value", L"uid=([0-9]+)\\n"}},
              network);
    EXPECT_TRUE(run.WaitForBytes(3));
    EXPECT_TRUE(KestraTest::StopAndWait(run.Thread(), 10s));
  }
  // Read after the inner block has destroyed the run, because the trace must also hold the Delete
  // text checked below.
  const std::string trace = testing::internal::GetCapturedStderr();
  ::unsetenv("KESTRA_TRACE");
  EXPECT_NE(trace.find("CreateBinaryTakerLive(HttpAudioIn)\n"), std::string::npos);
  EXPECT_NE(trace.find("DeleteBinaryTakerLive(HttpAudioIn)\n"), std::string::npos);
  // The password is searched for both as plain text and within the encoded form that the
  // Authorization header carries; the last entry is the fetched UID.
  for (const char* secret : {"s3cretPw", "b3HakaO3v1U9aoYpmeR7VBy=", "77991"}) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  ASSERT_TRUE(camera.WaitForRequests(2, 5s));
  // Shows that the UID was really fetched and used, without which its absence from the trace would
  // prove nothing.
  EXPECT_EQ(camera.Requests()[1].rfind("GET /a?u=77991 HTTP/1.1\r\n", 0), 0u);
}

}  // namespace
