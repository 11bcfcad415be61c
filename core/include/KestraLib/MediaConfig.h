// Media stream configurations: the video stream (CMotionConfig), the still-image source
// (CImageConfig) and the audio stream (CAudioConfig). Each owns one key-value list, is empty
// when default-constructed, copies deeply and compares by its list. Camera-model files give the
// same media as flat text keys under a prefix: FromPrefixedKeys builds a configuration from such
// a text map and ToPrefixedKeys writes one back.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace KestraLib {

class CKeyValueList;

// The flat key form of camera-model files and of decoder parameters.
using TextMap = std::map<std::wstring, std::wstring>;

// Looks keys up under a prefix in a text map it does not own. Each configuration source has
// its own build, naming itself in the error of a read of an absent key.
class CPrefixedKeyValueMap {
 public:
  CPrefixedKeyValueMap(const TextMap& map, const std::wstring& prefix, const char* revision,
                       const char* source, int line);
  bool Has(const std::wstring& key) const;
  // Throws CException_UserDataError "key[<key>] prefix[<prefix>] not exist." when absent.
  const std::wstring& Get(const std::wstring& key) const;

 private:
  const TextMap& m_map;
  const std::wstring& m_prefix;
  const char* m_revision;
  const char* m_source;
  int m_line;
};

class CMotionConfig {
 public:
  CMotionConfig();
  CMotionConfig(const std::wstring& format, const std::wstring& transport);
  // The frame rate is given as text: digits, optionally a point and more digits ("29.97").
  CMotionConfig(const std::wstring& format, const std::wstring& transport, const std::wstring& fps);
  CMotionConfig(const std::wstring& format, const std::wstring& transport, const std::wstring& fps,
                int width, int height);
  // A quality above 90000 stores no resolution.
  CMotionConfig(const std::wstring& format, const std::wstring& transport, const std::wstring& fps,
                int quality, int width, int height);
  CMotionConfig(const std::wstring& format, const std::wstring& transport, int quality, int width,
                int height);
  CMotionConfig(const CMotionConfig& base, int width, int height);
  CMotionConfig(const CMotionConfig& base, const TextMap& decodeParams);
  CMotionConfig(const CMotionConfig& other);
  CMotionConfig& operator=(const CMotionConfig& other);
  ~CMotionConfig();

  static CMotionConfig FromPrefixedKeys(const std::wstring& prefix, const TextMap& map);
  void ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const;

  bool IsValid() const;
  bool operator==(const CMotionConfig& other) const;
  bool operator!=(const CMotionConfig& other) const { return !(*this == other); }

  std::wstring GetFormat() const;
  std::wstring GetTransport() const;
  std::wstring GetFormatTransport() const;
  bool HasQuality() const;
  int GetQuality() const;
  bool HasFps() const;
  double GetFps() const;
  int GetFpsNumerator() const;
  int GetFpsDenominator() const;
  bool HasResolution() const;
  int GetResolutionWidth() const;
  int GetResolutionHeight() const;
  std::wstring GetResolutionText() const;

  // Clears out, then sets out[keyPrefix + name] for every decoder parameter.
  void GetDecodeParams(TextMap& out, const std::wstring& keyPrefix) const;
  // Sets a decoder parameter in config for every map key that begins with sourcePrefix, named
  // by the rest of the key.
  static void AddDecodeParams(const std::wstring& sourcePrefix, CMotionConfig& config,
                              const TextMap& map);

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

class CImageConfig {
 public:
  CImageConfig();
  CImageConfig(const std::wstring& format, const std::wstring& transport);
  CImageConfig(const std::wstring& format, const std::wstring& transport, int width, int height);
  CImageConfig(const std::wstring& format, const std::wstring& transport, int quality, int width,
               int height);
  // Both throw CException_UserDataError "Source invalid." for an empty source.
  CImageConfig(const CImageConfig& source, int width, int height);
  CImageConfig(const CImageConfig& source, int width, int height, int quality);
  CImageConfig(const CImageConfig& other);
  CImageConfig& operator=(const CImageConfig& other);
  ~CImageConfig();

  static CImageConfig FromPrefixedKeys(const std::wstring& prefix, const TextMap& map);
  void ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const;

  bool IsValid() const;
  bool operator==(const CImageConfig& other) const;
  bool operator!=(const CImageConfig& other) const { return !(*this == other); }

  std::wstring GetFormat() const;
  std::wstring GetTransport() const;
  std::wstring GetFormatTransport() const;
  bool HasQuality() const;
  int GetQuality() const;
  // Only a width and a height both above 0 count as a resolution.
  bool HasResolution() const;
  int GetResolutionWidth() const;
  int GetResolutionHeight() const;
  std::wstring GetResolutionText() const;

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

class CAudioConfig {
 public:
  CAudioConfig();
  CAudioConfig(const std::wstring& format, const std::wstring& transport);
  CAudioConfig(const std::wstring& format, const std::wstring& transport, const TextMap& decodeParams);
  CAudioConfig(const CAudioConfig& base, const TextMap& decodeParams);
  CAudioConfig(const CAudioConfig& other);
  CAudioConfig& operator=(const CAudioConfig& other);
  ~CAudioConfig();

  // Reads format and transport only; decoder parameters are not taken over.
  static CAudioConfig FromPrefixedKeys(const std::wstring& prefix, const TextMap& map);
  void ToPrefixedKeys(TextMap& out, const std::wstring& prefix) const;

  bool IsValid() const;
  bool operator==(const CAudioConfig& other) const;
  bool operator!=(const CAudioConfig& other) const { return !(*this == other); }

  std::wstring GetFormat() const;
  std::wstring GetTransport() const;
  std::wstring GetFormatTransport() const;

  void GetDecodeParams(TextMap& out, const std::wstring& keyPrefix) const;
  static void AddDecodeParams(const std::wstring& sourcePrefix, CAudioConfig& config,
                              const TextMap& map);

  const CKeyValueList& GetKeyValueList() const { return *m_list; }

 private:
  std::unique_ptr<CKeyValueList> m_list;
};

}  // namespace KestraLib
