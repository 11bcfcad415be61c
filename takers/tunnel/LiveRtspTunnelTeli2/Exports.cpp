// LiveRtspTunnelTeli2.so: the taker of the Teli unit streams.
#include "KestraLib/PluginExports.h"
#include "tunnel/TeliUnitTaker.h"

KESTRA_DEFINE_PLUGIN_EXPORTS(BinaryTakerLive, teli2::CBinaryTakerLive)
