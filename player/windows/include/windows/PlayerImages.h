// The player windows' own pictures (the program's "PNG" resources of the control panel and the
// later windows), in this library's Qt resource file as ":/PNG/<id>.png", where the shell's
// shell::LoadProgramImage finds them beside its own.
#pragma once

// Registers the resource file (once per process); every window that loads the pictures calls it.
void RegisterPlayerImages();
