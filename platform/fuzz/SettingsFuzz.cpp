/*
 * Puts arbitrary bytes through the profile readers and the class registry by way of a real file,
 * and aborts when two answers disagree. Both entries overwrite the file first, then use the names
 * one reader lists as input to the next, so the checks need no expected contents. Each ends by
 * writing to the file through the platform layer and reading the change back.
 */
#include "SettingsFuzz.h"

#include "platform/com.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace SettingsFuzz {

namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  // Truncation drops the previous input, so size 0 leaves an empty file; the stream closes on
  // return, before the readers open the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "settings fuzz: %s\n", what);
  std::abort();
}

// The second class registry seed spells this same id, so registration there meets an existing
// section.
const CLSID kFuzzClass = {0x6B1E2A4C, 0x93D1, 0x4F0E, {0x8A, 0x61, 0x25, 0xC0, 0x7E, 0x12, 0x9B, 0x44}};

HRESULT CreateNothing(REFIID, void** object) {
  *object = nullptr;
  return E_NOINTERFACE;
}

const platform::ComClassEntry kClasses[] = {
    {kFuzzClass, &CreateNothing, L"Fuzz.Class.1", L"Fuzz.Class", L"Fuzz Class", L"Both"}};

}  // namespace

void ProfileBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  WriteBytes(path, data, size);
  for (const std::wstring& section : platform::ReadProfileSectionNames(path)) {
    for (const std::wstring& key : platform::ReadProfileKeyNames(path, section)) {
      const auto value = platform::ReadProfileValue(path, section, key);
      if (!value) Broken("a listed key has no value");
      // A buffer of 4 leaves three characters beside the terminator: "value" may come back as
      // "val", while "42" fits whole.
      const std::wstring cut = platform::GetPrivateProfileString(section, key, L"", 4, path);
      if (cut.size() > 3 || value->compare(0, cut.size(), cut) != 0) Broken("the small-buffer read is no prefix");
      // The result is ignored because the text may be anything; the call only exercises the number
      // parser, for example on -2147483649, one below the 32-bit minimum.
      platform::GetPrivateProfileInt(section, key, -1, path);
    }
  }
  // A refused write is no failure. Reading back in lower case also checks that names match without
  // regard to case.
  if (platform::WritePrivateProfileString(L"Fuzz", L"Key", L"Value", path) &&
      platform::ReadProfileValue(path, L"fuzz", L"key") != std::optional<std::wstring>(L"Value")) {
    Broken("a written key does not read back");
  }
}

void ClassRegistryBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  WriteBytes(path, data, size);
  // Must precede the COM calls below, which take no path and find the registry file through this
  // variable.
  setenv("KESTRA_COM_REGISTRY", path.c_str(), 1);
  for (const std::wstring& section : platform::ReadProfileSectionNames(path)) {
    const auto clsid = platform::ParseGuid(section);
    if (!clsid) continue;
    // A module named by the file that exists could be loaded: only absent ones are asked for.
    const auto module = platform::ReadProfileValue(path, section, L"InprocServer32");
    // With an error code, a path the system rejects counts as absent instead of throwing.
    std::error_code ec;
    if (module && fs::exists(fs::path(platform::WideToUtf8(*module)), ec)) continue;
    // Starts non-null so that the check below proves a failed creation cleared the pointer.
    void* object = reinterpret_cast<void*>(1);
    const HRESULT hr = CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IUnknown::kIid, &object);
    if (SUCCEEDED(hr) || object != nullptr) Broken("an absent module made an object");
  }
  if (SUCCEEDED(platform::ComRegisterServer(kClasses))) {
    const auto module = platform::ReadProfileValue(path, platform::FormatGuid(kFuzzClass), L"InprocServer32");
    if (!module || platform::WideToUtf8(*module) != platform::ComModulePath().string())
      Broken("a registered class does not read back");
    platform::ComUnregisterServer(kClasses);
    if (platform::ReadProfileValue(path, platform::FormatGuid(kFuzzClass), L"InprocServer32"))
      Broken("an unregistered class is still there");
  }
}

std::vector<std::string> ProfileSeeds() {
  return {
      "",
      "[Section]\nkey=value\nnumber=42\n",
      "\xEF\xBB\xBF[Kestra]\r\nuseProxy = off\r\nProxyServerList=\"proxy1:8080;proxy2:8080\"\r\n",
      "orphan=1\n; comment\n[a]\n[A]\nk=1\nK=2\n[ b ]\n  spaced  =  ' quoted '  \nnoequals\n",
      "[HKEY_CURRENT_USER\\Software\\Kestra]\nuseProxy=on\n[HKEY_LOCAL_MACHINE\\\\Software\\Torvik\\AS]\nPath=/opt\n",
      "[x]\nint=-2147483649\nneg=  -12abc\nempty=\n[\xE4\xB8\x80]\n\xE3\x80\x80=\xE3\x80\xA2\n",
  };
}

// The last two seeds give one class id in upper and lower case.
std::vector<std::string> ClassRegistrySeeds() {
  return {
      "",
      "[{6B1E2A4C-93D1-4F0E-8A61-25C07E129B44}]\nInprocServer32=/nowhere/Fuzz.so\nThreadingModel=Both\n"
      "ProgID=Fuzz.Class.1\nVersionIndependentProgID=Fuzz.Class\nDescription=Fuzz Class\n",
      "[{00000000-0000-0000-0000-000000000000}]\nInprocServer32=relative/Module.so\n"
      "[{75B58547-3D33-4D22-B42C-329979C2BAA2}]\nInprocServer32=\n[not a guid]\nInprocServer32=/x.so\n",
      "[{75b58547-3d33-4d22-b42c-329979c2baa2}]\r\ninprocserver32 = \"/nowhere/Lower.so\"\r\n",
  };
}

}  // namespace SettingsFuzz
