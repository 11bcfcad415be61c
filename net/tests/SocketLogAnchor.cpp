// The one export of the anchor module; its address names the module.
#include "platform/export.h"

KESTRA_EXPORT_C int SocketLogAnchor() { return 1; }
