// What one camera-model file says about its model. The path is only stored at first; the model
// id and the version are answered by a quick text scan of the file until the whole file has
// been read, and the first other question reads it whole and extracts every answer at once.
// Not thread-safe: one object is used from one apartment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ModelCatalog {

using CTextList = std::vector<std::wstring>;
// Entry name -> values, per format.
using CValueTable = std::map<std::wstring, std::map<std::wstring, CTextList>>;

struct CModelAnswers {
  std::wstring version;
  std::wstring makerName;
  std::wstring modelName;
  std::uint32_t modelId = 0;
  std::uint32_t presetMoveCount = 0;
  bool pan = false;
  bool tilt = false;
  bool relativeZoom = false;
  bool continuousPanTilt = false;
  bool continuousZoom = false;
  bool absolutePosition = false;
  bool homePosition = false;
  bool centering = false;
  bool audioIn = false;
  bool audioOut = false;
  bool ftp = false;
  CTextList eventPreImages;
  CTextList motionFormats;
  CTextList imageFormats;
  CValueTable motionValues;
  CValueTable imageValues;
  CTextList discoveryNames;
};

class CModelInfo {
 public:
  // Stores the path and its file name (name and extension, no folder); forgets earlier answers.
  void Initialize(const std::wstring& path);
  const std::wstring& Path() const { return m_path; }
  const std::wstring& FileName() const { return m_fileName; }
  bool IsLoaded() const { return m_answers.has_value(); }

  // The stored answers once loaded, else the quick scan; false when the file cannot be opened.
  bool GetVersion(std::wstring& version) const;
  bool GetModelId(std::uint32_t& modelId) const;

  // The answers of the whole file, reading it when not loaded yet; null for a file that cannot
  // be read or breaks a rule of the format (asked again, it is read again).
  const CModelAnswers* Answers();

  // The lists of one format (matched exactly); empty for an unknown format or entry.
  static const CTextList& Values(const CValueTable& table, const std::wstring& format,
                                 const std::wstring& entry);

 private:
  std::wstring m_path;
  std::wstring m_fileName;
  std::optional<CModelAnswers> m_answers;
};

// The quick scan: the text between the first double quote after the first "value" after the
// first occurrence of `key` (exact case, anywhere in the text). Empty when any is missing.
std::wstring ScanQuotedValue(const std::wstring& text, const std::wstring& key);

// Decimal readings of entry texts, without regard to the locale: leading blanks, a sign, then
// digits up to the first other character; 0 when there are none. Out-of-range values clamp
// (signed) or wrap as an unsigned reading of a negative number does.
std::int32_t ReadSignedDecimal(const std::wstring& text);
std::uint32_t ReadUnsignedDecimal(const std::wstring& text);

}  // namespace ModelCatalog
