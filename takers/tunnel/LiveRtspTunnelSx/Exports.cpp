// LiveRtspTunnelSx.so: the taker of the "--myboundary" multipart H.264 stream.
#include "KestraLib/PluginExports.h"
#include "tunnel/HttpH264Taker.h"

namespace {
class CMultipartTaker final : public httph264::CBinaryTakerLive {
 public:
  CMultipartTaker() : CBinaryTakerLive(httph264::StreamKind::kMultipart) {}
};
}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CMultipartTaker)
