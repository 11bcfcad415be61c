// The core-library folder and its "model" folder of camera-model files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ModelCatalog {

// The folder of a module file: its path without the last component and without a trailing
// separator ("/" stays "/").
std::wstring FolderOfFile(const std::wstring& modulePath);
// The model folder of a core-library folder: "<folder>/model/".
std::wstring ModelFolderOf(const std::wstring& libraryFolder);

// Every entry of a folder (files and folders alike, not "." and ".."), in ascending order of
// the UTF-16 code units of their names; empty when the folder is missing or not a folder.
std::vector<std::wstring> ListFolderSorted(const std::wstring& folder);

// The text after the last "." of a name, lower-cased; empty when there is no "." or the name
// ends with one.
std::wstring LowerExtension(const std::wstring& name);

}  // namespace ModelCatalog
