// still-take: single pictures from a loopback camera. One JPEG (1920x1080 testsrc2, made by
// ffmpeg at run time) is served by a server thread of this program that answers every
// connection with a 200 answer carrying the picture and then closes. Ours: 1000 sequential
// TakeImage calls of LiveHttpStill (plain HTTP, one connection per picture). Peer: one curl
// process making the same 1000 requests, each on a new connection. Pictures per second.
#include "LoopbackServer.h"
#include "BenchSupport.h"
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/FactoryImpl.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/LiveTaker.h"
#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "platform/text.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kPictures = 1000;

}  // namespace

int main() {
  bench::TempFolder folder("still-take");
  if (!folder) return 1;
  const auto jpeg = folder.Path() / "still.jpg";
  if (!bench::Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080 -frames:v 1 -q:v 3 " + bench::Quoted(jpeg)))
    return 1;
  std::ifstream in(jpeg, std::ios::binary);
  const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bench::CAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                              std::to_string(picture.size()) + "\r\nConnection: close\r\n\r\n" + picture);

  const KestraLib::CPathConfig paths(platform::Utf8ToWide(KESTRA_LIB_DIR), platform::Utf8ToWide(KESTRA_LIB_DIR "/model"));
  auto taker = KestraLib::CFactoryImpl::CreatePlugin<KestraLib::IBinaryTakerLive>(paths, L"LiveHttpStill");
  KestraLib::CNetworkConfig network(L"127.0.0.1", server.Port(), L"admin", L"admin");
  taker->Initialize({{L"object", L"/still.jpg"}}, {KestraLib::IBinaryTakerLive::enFuncCode::Image}, {}, nullptr, network,
                    KestraLib::CMotionConfig(L"JPEG", L"Http"), KestraLib::CImageConfig(), KestraLib::CAudioConfig());
  const auto start = bench::Clock::now();
  for (int i = 0; i < kPictures; ++i) {
    const auto block = taker->TakeImage();
    if (!block || block->GetSize() != picture.size()) return bench::OutputDiffers("still-take", "picture " + std::to_string(i));
  }
  const double ours = kPictures / bench::Seconds(start);

  const long before = server.Served();
  const double peerSeconds = bench::BestRun("curl -s -H 'Connection: close' 'http://127.0.0.1:" +
                                                std::to_string(server.Port()) + "/still.jpg?n=[1-1000]' > /dev/null",
                                            1);
  if (peerSeconds <= 0 || server.Served() - before != kPictures)
    return bench::OutputDiffers("still-take", "curl made " + std::to_string(server.Served() - before) + " requests");
  bench::PrintResult("still-take", ours, kPictures / peerSeconds, "pictures/s");
  return 0;
}
