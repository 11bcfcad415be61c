// The player program's start-up and message loop.
#pragma once

namespace app {

// Tunes the record store's JPEG buffer once from the client settings, through a reader made
// only for that call; a missing record store class is ignored. True when the value was set.
bool TuneRecordStore();

// The whole program: COM for the UI thread, the application object, the record store's
// tuning, the main dialog and the message loop, whose exit code it returns. The command line
// is not read (neither by the program nor by Qt).
int RunPlayer(int argc, char** argv);

}  // namespace app
