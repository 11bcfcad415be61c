// CStaticImageObject on the socket it is built on (the TLS-capable one, or the older one of the
// agent and Sx takers) against the fake camera: chunked pictures, codings it cannot read,
// lengths that are not numbers, and a stop while the camera trickles or stays silent.
#include "KestraLib/Exception.h"
#include "fakecamera/FakeCamera.h"
#include "net/SocketCore.h"
#include "net/SocketHelpers.h"
#include "platform/tick.h"
#include "still/StaticImageObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace fakecamera;
using namespace std::chrono_literals;

std::string Jpeg(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 7));
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  return bytes;
}

KestraLib::CNetworkConfig Network(int port) {
  KestraLib::CNetworkConfig network(L"127.0.0.1", port, L"admin", L"secret");
  network.SetTimeout(30);
  return network;
}

struct CTake {
  std::string picture;
  bool empty = false;
  int type = 0, code = 0;  // of the exception thrown
};

CTake Take(CStaticImageObject& object, const std::string& path) {
  CTake take;
  try {
    const auto block = object.TakeImage({{L"object", std::wstring(path.begin(), path.end())}});
    if (block)
      take.picture.assign(reinterpret_cast<const char*>(block->GetData()), block->GetSize());
    else
      take.empty = true;
  } catch (const KestraLib::CException& e) {
    take.type = e.GetErrorType();
    take.code = e.GetErrorCode();
  }
  return take;
}

const std::string kChunkedHeader =
    HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Transfer-Encoding: chunked"});

// Chunks of 1, 7 and 4096 bytes in turn, the picture's bytes and nothing else.
TEST(StaticImageObject, ChunkedPictureIsTheCamerasPicture) {
  const std::string picture = Jpeg(70000);
  CFakeCamera camera({
      {"/chunked", {Send(kChunkedHeader), Chunked(picture, {1, 7, 4096}), Hold()}},
      {"/big_chunks", {Send(kChunkedHeader + "2\r\n" + picture.substr(0, 2) + "\r\n"), Chunked(picture.substr(2), {65536}),
                       Close()}},
      // A length beside the chunks does not count.
      {"/with_length", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 5",
                                                            "Transfer-Encoding: Chunked"})),
                        Chunked(picture, {4096, 1, 7}), Hold()}},
      // Larger than the 512,000 bytes a body without a length may hold.
      {"/large", {Send(kChunkedHeader), Chunked(Jpeg(1500000), {4096, 7}), Hold()}},
  });
  CStaticImageObject object(Network(camera.Port()), KestraLib::CImageConfig(), still::Variant::kPlain,
                            KestraLib::CThrowSite{"$Rev: 1 $", "StaticImageObject.cpp"});
  for (const char* path : {"/chunked", "/big_chunks", "/with_length"}) {
    SCOPED_TRACE(path);
    const CTake take = Take(object, path);
    EXPECT_EQ(take.code, 0);
    EXPECT_EQ(take.picture.size(), picture.size());
    EXPECT_TRUE(take.picture == picture);
  }
  const CTake large = Take(object, "/large");
  EXPECT_TRUE(large.picture == Jpeg(1500000));
}

// Codings that cannot be read, broken chunks and lengths that are not numbers throw their pair
// instead of giving bytes that are not the picture.
TEST(StaticImageObject, UnreadableAnswersThrow) {
  const std::string picture = Jpeg(3000);
  const std::string jpeg = "Content-Type: image/jpeg";
  CFakeCamera camera({
      {"/gzip", {Send(HttpHeader("HTTP/1.1 200 OK", {jpeg, "Content-Encoding: gzip", "Content-Length: 3000"}) + picture),
                 Hold()}},
      {"/deflate_transfer", {Send(HttpHeader("HTTP/1.1 200 OK", {jpeg, "Transfer-Encoding: deflate"}) + picture), Close()}},
      {"/malformed_size", {Send(kChunkedHeader + "12x\r\n" + picture), Hold()}},
      {"/size_over_the_cap", {Send(kChunkedHeader + "1000001\r\n" + picture), Hold()}},
      {"/ends_inside_the_chunks", {Send(kChunkedHeader), Chunked(picture, {1000}, false), Close()}},
      {"/length_abc", {Send(HttpHeader("HTTP/1.1 200 OK", {jpeg, "Content-Length: abc"}) + picture), Close()}},
      {"/length_blank", {Send(HttpHeader("HTTP/1.1 200 OK", {jpeg, "Content-Length: "}) + picture), Close()}},
      {"/length_trailing_junk", {Send(HttpHeader("HTTP/1.1 200 OK", {jpeg, "Content-Length: 3000x"}) + picture), Close()}},
  });
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {
      {"/gzip", kUnreadableCodingError},          {"/deflate_transfer", kUnreadableCodingError},
      {"/malformed_size", 1460},                  {"/size_over_the_cap", -4},
      {"/ends_inside_the_chunks", -1},            {"/length_abc", -4},
      {"/length_blank", -4},                      {"/length_trailing_junk", -4},
  };
  CStaticImageObject object(Network(camera.Port()), KestraLib::CImageConfig(), still::Variant::kPlain,
                            KestraLib::CThrowSite{"$Rev: 1 $", "StaticImageObject.cpp"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = platform::GetTickCount64();
    const CTake take = Take(object, c.path);
    EXPECT_LT(platform::GetTickCount64() - start, 5000u);  // refused, not timed out
    EXPECT_EQ(take.type, 1);
    EXPECT_EQ(take.code, c.code);
    EXPECT_TRUE(take.picture.empty());
  }
}

// Only a literal 0 is an empty answer.
TEST(StaticImageObject, ZeroLengthIsAnEmptyPicture) {
  CFakeCamera camera({{"/zero", {Send(HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 0"})),
                                 Hold()}}});
  CStaticImageObject object(Network(camera.Port()), KestraLib::CImageConfig(), still::Variant::kPlain,
                            KestraLib::CThrowSite{"$Rev: 1 $", "StaticImageObject.cpp"});
  const CTake take = Take(object, "/zero");
  EXPECT_EQ(take.code, 0);
  EXPECT_TRUE(take.empty);
}

// A stop from another thread ends the take within moments (the socket's time-out is 30 s): no
// picture, nothing thrown.
TEST(StaticImageObject, StopEndsTheTakeAtOnce) {
  const std::string header = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg", "Content-Length: 100"});
  const std::string open = HttpHeader("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"});
  struct Case {
    const char* name;
    CScript script;
  };
  const Case cases[] = {
      {"trickles_one_byte_a_second", {Send(header), Trickle(std::string(100, 'x'), 1000), Hold()}},
      {"trickles_without_a_length", {Send(open), Trickle(std::string(100, 'x'), 1000), Hold()}},
      {"trickles_chunks", {Send(kChunkedHeader), Trickle("64\r\n" + std::string(100, 'x'), 1000), Hold()}},
      {"silent_after_the_header", {Send(header), Hold()}},
      {"never_answers", {Hold()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFakeCamera camera({{"/still.jpg", c.script}});
    CStaticImageObject object(Network(camera.Port()), KestraLib::CImageConfig(), still::Variant::kPlain,
                              KestraLib::CThrowSite{"$Rev: 1 $", "StaticImageObject.cpp"});
    std::uint64_t stopped = 0;
    std::thread stopper([&] {
      camera.WaitForRequests(1, 20s);
      std::this_thread::sleep_for(300ms);  // inside the read by now; a stop before it ends the same
      stopped = platform::GetTickCount64();
      object.RequestStop();
    });
    const CTake take = Take(object, "/still.jpg");
    const std::uint64_t ended = platform::GetTickCount64();
    stopper.join();
    EXPECT_LT(ended - stopped, 5000u);  // at the stop, not at the 30 s time-out
    EXPECT_EQ(take.code, 0);
    EXPECT_TRUE(take.empty);
  }
}

}  // namespace
