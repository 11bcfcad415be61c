// Settings files with the private-profile rules of the libraries' INI functions, over plain
// UTF-8 files (a leading byte-order mark is kept):
// - "[section]" lines open sections; "key=value" lines inside them hold values. Section and
//   key names compare without regard to ASCII case and without their surrounding blanks;
//   the first matching section, and the first matching key in it, is the one used.
// - A value is read without its surrounding blanks, and without one pair of matching
//   quotes (" or ') around it. Lines before the first section, lines starting with ';' and
//   lines without '=' hold no value.
// - Integers are decimal text, read like _wtoi (see Wtoi) and written with "%d".
// - A missing file, section or key gives the default.
// Writes rewrite the file atomically (a new file in the same folder renamed over it, the old
// one's permissions kept; new files are private to the user); the folder must exist.
// Writers of one folder are serialised across threads and processes; untouched lines are
// kept byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Only regular files of at most this size are read; anything else (a FIFO, a device, a larger
// file) reads as a missing file, and a write to it fails.
constexpr std::uint64_t kMaxProfileBytes = 16u << 20;

// _wtoi: leading blanks, an optional sign, then decimal digits up to the first other
// character; no digits gives 0. The low 32 bits of the number are returned.
std::int32_t Wtoi(std::wstring_view text);

// The value of key in section, or nothing when the file, section or key is missing.
std::optional<std::wstring> ReadProfileValue(const std::filesystem::path& file,
                                             std::wstring_view section, std::wstring_view key);
// The section names of the file, in file order.
std::vector<std::wstring> ReadProfileSectionNames(const std::filesystem::path& file);
// The key names of a section, in file order; empty when the section is missing.
std::vector<std::wstring> ReadProfileKeyNames(const std::filesystem::path& file,
                                              std::wstring_view section);

// GetPrivateProfileString: the value (or the default without its trailing blanks, when the
// key is missing) cut to bufferChars - 1 characters, as a caller's buffer of bufferChars
// characters would hold it. The length of the result is what that function returns.
std::wstring GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view defaultValue, std::size_t bufferChars,
                                     const std::filesystem::path& file);
// GetPrivateProfileString with the default formatted "%d", read with Wtoi: a key that is
// present with an empty value reads as 0.
std::int32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                  std::int32_t defaultValue, const std::filesystem::path& file);
// WritePrivateProfileString: sets key to value in section (adding the key after the
// section's last entry, or the section at the end of the file, when missing); a missing
// value removes the key; a missing key removes the whole section. False when the write
// fails or a name or value would break the file's structure (a line break or NUL anywhere,
// '=' in a key, ']' in a section, a key that starts with '[' or ';', an empty section).
bool WritePrivateProfileString(std::wstring_view section, std::optional<std::wstring_view> key,
                               std::optional<std::wstring_view> value,
                               const std::filesystem::path& file);
bool WritePrivateProfileInt(std::wstring_view section, std::wstring_view key, std::int32_t value,
                            const std::filesystem::path& file);

}  // namespace platform
