// A module that is no COM server: regsvr passes it over, and a class registered to it
// cannot be created.
#include "platform/export.h"

KESTRA_EXPORT_C int NotComServerAnswer() { return 42; }
