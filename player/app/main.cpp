// KestraPlayer: plays recorded camera video from recording folders.
#include "app/PlayerStartup.h"

int main(int argc, char** argv) { return app::RunPlayer(argc, argv); }
