// model-parse: the factory's whole pass over a model file of 40,000 alternatives of one key
// (load, condition tree, match against a camera that carries the key's last value) against
// xmllint --noout, which only checks the same file is well-formed. Prints the best of three
// runs of each, in seconds.
//   bench_model_parse [alternatives]     (default 40000)
#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/ModelXmlParser.h"
#include "platform/text.h"

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  using namespace KestraLib;
  const int count = argc > 1 ? std::atoi(argv[1]) : 40000;
  bench::TempFolder folder("model-parse");
  if (!folder || count <= 0) return 1;
  const bench::fs::path file = folder.Path() / "many.xml";
  {
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<Model>\n  <DLL_MotionVisualizer value=\"DecodeH264\"/>\n";
    for (int i = 1; i <= count; ++i) out << "  <Motion_Fps value=\"" << i << "\"/>\n";
    out << "</Model>\n";
  }

  const CCameraConfigSet camera(CModelConfig(L"many"), CKeyValueList(),
                                CMotionConfig(L"H264", L"Rtp", std::to_wstring(count)), CImageConfig(),
                                CAudioConfig(), CKeyValueList(), CAudioOutConfig(), CEventMotionConfig(),
                                CKeyValueList());
  const std::wstring path = platform::Utf8ToWide(file.string());
  // The best of three runs of each, against the noise of a shared machine.
  double oursSeconds = 1e9;
  double peerSeconds = 1e9;
  for (int run = 0; run < 3; ++run) {
    CModelXmlParser::ParseResult result;
    const auto ours = bench::Clock::now();
    CModelXmlParser::Parse(path, camera, result);
    oursSeconds = std::min(oursSeconds, bench::Seconds(ours));
    if (result.Library(CModelXmlParser::enLibraryKind::MotionVisualizer).name != L"DecodeH264") {
      std::fprintf(stderr, "model-parse: wrong choice\n");
      return 1;
    }
    const auto peer = bench::Clock::now();
    if (!bench::Run("xmllint --noout " + bench::Quoted(file))) {
      std::fprintf(stderr, "model-parse: xmllint failed\n");
      return 1;
    }
    peerSeconds = std::min(peerSeconds, bench::Seconds(peer));
  }
  // Seconds: a smaller time is better, so the ratio is peer over ours.
  std::printf("model-parse: ours %.3f s, peer %.3f s, ratio %.2f\n", oursSeconds, peerSeconds,
              peerSeconds / oursSeconds);
  return 0;
}
