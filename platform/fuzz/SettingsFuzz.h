// Fuzz entries of the settings readers: the bytes as a private-profile (INI) file and as the
// COM class registry file. Shared by the libFuzzer targets and the seed replay test of
// platform/tests; a broken invariant aborts, so the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace SettingsFuzz {

// The bytes as the settings file at path (overwritten): every section, key and value is read
// back, values through a small buffer too, and one key written over the file reads back.
void ProfileBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// The bytes as the class registry file at path (overwritten, and made the process's class
// registry): every class id it names is looked up (modules that exist are never loaded), and
// one class is registered over it and unregistered again.
void ClassRegistryBytes(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// Seeds of each target: small files of every form the readers meet.
std::vector<std::string> ProfileSeeds();
std::vector<std::string> ClassRegistrySeeds();

}  // namespace SettingsFuzz
