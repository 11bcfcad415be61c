// The record selector's own images (the program's "PNG" resources 1000 to 1003 of the folder
// button), in the selector library's Qt resource file under the shell's keying
// ":/PNG/<id>.png", so that CGdiplusBtn::SetImages("PNG", ...) finds them.
#pragma once

// Registers the images once per process; the button's SetImages finds them afterwards.
void RegisterSelectorImages();
