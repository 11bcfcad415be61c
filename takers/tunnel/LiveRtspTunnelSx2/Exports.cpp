// LiveRtspTunnelSx2.so: the taker of the bare H.264 stream with the time text.
#include "KestraLib/PluginExports.h"
#include "tunnel/HttpH264Taker.h"

namespace {
class CBareStreamTaker final : public httph264::CBinaryTakerLive {
 public:
  CBareStreamTaker() : CBinaryTakerLive(httph264::StreamKind::kBareStream) {}
};
}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, CBareStreamTaker)
