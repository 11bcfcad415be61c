// Loading of shared modules. A Windows library name ("DecodeH264.dll", or "DecodeH264" without
// an extension) names the module of the same stem in the same folder ("DecodeH264.so"). Modules
// are loaded by absolute path only, with RTLD_NOW | RTLD_LOCAL, so each keeps its own symbols.
#pragma once

#include <string>

namespace platform {

using HMODULE = void*;

// The module file that a library path names: a trailing ".dll" (any letter case) becomes ".so";
// a file name without an extension gets ".so"; any other name is kept.
std::wstring ModulePathForLibrary(const std::wstring& libraryPath);

// Loads the module that libraryPath names. Null when the path is not absolute or the module
// cannot be loaded; GetLastLibraryError then tells why.
HMODULE LoadLibrary(const std::wstring& libraryPath);

// The address of an exported symbol, or null.
void* GetProcAddress(HMODULE module, const char* name);

// Drops one reference taken by LoadLibrary.
void FreeLibrary(HMODULE module);

// The loader's text for the last failure of LoadLibrary or GetProcAddress on this thread.
std::string GetLastLibraryError();

// The absolute path of the module (or program) that contains the address; empty when unknown.
std::wstring GetModulePathOf(const void* address);

}  // namespace platform
