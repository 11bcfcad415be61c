// Base of the player's INI files: one file path, integer and text values read and written
// with the private-profile rules (platform/profile.h). Numbers are decimal text; a key that is
// present but empty reads as 0, a missing key or file as the default.
#pragma once

#include <string>
#include <string_view>

class CConfig {
 public:
  CConfig() = default;
  virtual ~CConfig();
  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;

  // Writes, and the creation of the file's folder, happen only when this answers true.
  virtual bool IsWritable() const;

  // Sets the file. A null path throws std::invalid_argument; for a writable configuration the
  // folder of the file is created with every missing parent first, and a failure to create it
  // throws std::runtime_error.
  void SetPath(const wchar_t* path);
  const std::wstring& GetPath() const { return m_path; }

  // The value (or the default when the key is missing), at most 511 characters.
  void ReadString(std::wstring_view section, std::wstring_view key, std::wstring_view defaultValue,
                  std::wstring& out) const;
  void WriteString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
  // The default goes in as "%d" text; the text read is converted like _wtoi.
  int ReadInt(std::wstring_view section, std::wstring_view key, int defaultValue) const;
  void WriteInt(std::wstring_view section, std::wstring_view key, int value);

  // Values are read into a buffer of this many characters.
  static constexpr std::size_t kValueBufferChars = 512;

 private:
  std::wstring m_path;
};
