// The ONVIF bridge stand-in against the fake ONVIF device: stream paths through COM after
// registration, failures within the time-out, the registration rule of the installation key,
// the holder, and the answer readers on every prefix and on their fuzz seeds.
#include "onvif/COnvifBridge.h"
#include "onvif/OnvifSoap.h"
#include "rtsp/OnvifBridge.h"

#include "OnvifAnswerFuzz.h"
#include "fuzzreplay/FuzzReplay.h"
#include "onvifdevice/OnvifDevice.h"
#include "platform/registry.h"
#include "platform/xdg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::CBstr;
using platform::CComPtr;

const fs::path kModule = KESTRA_ONVIF_MODULE;

// A missing key is written as an empty registry file. Opening the stream truncates the file, so a
// test can switch the key on and off.
void WriteInstallKey(bool present) {
  const fs::path file = platform::RegistryFilePath();
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << (present ? "[HKEY_LOCAL_MACHINE\\Software\\Torvik\\AS]\n" : "");
}

class OnvifBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ComRegisterModule(kModule, true);  // every test starts unregistered
    WriteInstallKey(false);
  }
  // Removes the file so that no key state outlives the test.
  void TearDown() override { fs::remove(platform::RegistryFilePath()); }

  static HRESULT ConnectTo(IOnvifBridge* bridge, int port, const std::wstring& password) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    const HRESULT hr =
        bridge->Connect(CBstr(L"127.0.0.1"), port, CBstr(L"admin"), CBstr(password), 0, &ok);
    // The flag starts false, so a Connect that succeeds without setting it fails here, as does one
    // that fails but sets it.
    EXPECT_EQ(SUCCEEDED(hr), ok == VARIANT_TRUE);
    return hr;
  }
  // Gives the path, or an empty string when the call fails; result, if given, receives the HRESULT
  // that tells why.
  static std::wstring StreamPath(IOnvifBridge* bridge, int profile, const wchar_t* type, HRESULT* result = nullptr) {
    CBstr uri;
    const HRESULT hr = bridge->GetStreamUri(profile, CBstr(type), CBstr(L"RTSP"), uri.Receive());
    if (result) *result = hr;
    return uri.ToWide();
  }
};

TEST_F(OnvifBridgeTest, UnregisteredBridgeIsRegisteredWithoutTheInstallKeyAndAnswersStreamPaths) {
  onvifdevice::COnvifDevice device("s3cret:pw");
  CComPtr<IOnvifBridge> bridge = CreateOnvifBridge(kModule.parent_path());
  ASSERT_TRUE(bridge);
  ASSERT_EQ(ConnectTo(bridge, device.Port(), L"s3cret:pw"), S_OK);
  // The type goes in with an underscore, which the bridge turns into the hyphen of ONVIF's names;
  // the result has no scheme, host or port.
  EXPECT_EQ(StreamPath(bridge, 1, L"RTP_Unicast"), L"/Streaming/Channels/101?transportmode=unicast&profile=prof_main");
  EXPECT_EQ(StreamPath(bridge, 3, L"RTP_Multicast"),
            L"/Streaming/Channels/301?transportmode=multicast&profile=prof_third");
  HRESULT hr = S_OK;
  // Profile numbers start at 1 and the device lists three, so 4 is refused by the range check
  // before any request is sent.
  EXPECT_EQ(StreamPath(bridge, 4, L"RTP_Unicast", &hr), L"");
  EXPECT_EQ(hr, E_INVALIDARG);
  // The credentials travel only in the token's digest.
  for (const std::string& request : device.Requests()) {
    // Searches each recorded request for the first part of the password only, which would also
    // show up if the password were cut at its colon.
    EXPECT_EQ(request.find("s3cret"), std::string::npos);
    EXPECT_NE(request.find("#PasswordDigest"), std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/soap+xml"), std::string::npos);
  }
  // Registered now: a plain creation works.
  CComPtr<IOnvifBridge> again;
  // SetUp removed the registration, so success by class id alone shows that CreateOnvifBridge put
  // it back.
  EXPECT_EQ(platform::CreateInstance(CLSID_OnvifBridge, again), S_OK);
}

TEST_F(OnvifBridgeTest, WrongPasswordFails) {
  onvifdevice::COnvifDevice device("right");
  CComPtr<IOnvifBridge> bridge = CreateOnvifBridge(kModule.parent_path());
  ASSERT_TRUE(bridge);
  EXPECT_TRUE(FAILED(ConnectTo(bridge, device.Port(), L"wrong")));
  HRESULT hr = S_OK;
  // A failed Connect leaves the bridge unconnected, so asking for a path must fail too.
  StreamPath(bridge, 1, L"RTP_Unicast", &hr);
  EXPECT_TRUE(FAILED(hr));
}

TEST_F(OnvifBridgeTest, WithTheInstallKeyNothingIsRegisteredAndTheHolderStaysEmpty) {
  WriteInstallKey(true);
  // The result reads in reverse: 0 means the key is there, E_INVALIDARG that it is missing.
  EXPECT_EQ(IsInstallKeyMissing(), 0);
  EXPECT_FALSE(CreateOnvifBridge(kModule.parent_path()));
  COnvifBridgeHolder holder;
  // Resetting the holder with a null bridge must be harmless and leave it empty.
  holder.Reset(CreateOnvifBridge(kModule.parent_path()));
  EXPECT_EQ(holder.Get(), nullptr);
  WriteInstallKey(false);
  EXPECT_EQ(IsInstallKeyMissing(), E_INVALIDARG);
  EXPECT_EQ(RegisterOnvifBridge(L""), E_INVALIDARG);
}

TEST_F(OnvifBridgeTest, EveryFailingAnswerEndsWithinTheTimeOut) {
  for (const char* mode : {"fault", "truncated", "huge", "silent"}) {
    SCOPED_TRACE(mode);
    onvifdevice::COnvifDevice device("pw", mode);
    CComPtr<onvif::COnvifBridge> bridge;
    // Created directly as the class rather than through the registered module, because SetTimeout
    // is a method of the class.
    ASSERT_EQ(platform::CreateComObject<onvif::COnvifBridge>(IOnvifBridge::kIid, bridge.ReceiveVoid()), S_OK);
    bridge->SetTimeout(1500);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FAILED(ConnectTo(bridge, device.Port(), L"pw")));
    // The time-out holds for each call, and Connect makes at most two, GetCapabilities and
    // GetProfiles: 2 x 1500 ms is 3 s, which leaves a margin below the 6 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    HRESULT hr = S_OK;
    StreamPath(bridge, 1, L"RTP_Unicast", &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);  // never connected
  }
}

// A bridge whose disconnect fails: the holder calls it at the next start and at its end.
class CFailingBridge : public platform::CComObject<CFailingBridge, platform::CDispatchStub<IOnvifBridge>> {
 public:
  // The counter belongs to the test and must outlive the object, since the holder still calls
  // Disconnect when it is destroyed.
  explicit CFailingBridge(int* disconnects) : m_disconnects(disconnects) {}
  HRESULT Connect(BSTR, LONG, BSTR, BSTR, LONG, VARIANT_BOOL*) override { return S_OK; }
  HRESULT Disconnect(VARIANT_BOOL*) override {
    // Counted before the failure is returned, so the test sees the attempt although it fails.
    ++*m_disconnects;
    return E_FAIL;
  }
  HRESULT GetStreamUri(LONG, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }

 private:
  int* m_disconnects;
};

TEST(OnvifBridgeHolder, DisconnectsAtTheNextStartAndAtItsEnd) {
  int disconnects = 0;
  {
    // The inner scope ends the holder before the last check, so that its destructor's disconnect
    // is counted.
    COnvifBridgeHolder holder;
    for (int start = 0; start < 2; ++start) {
      CComPtr<IOnvifBridge> bridge;
      ASSERT_EQ(platform::CreateComObject<CFailingBridge>(IOnvifBridge::kIid, bridge.ReceiveVoid(), &disconnects), S_OK);
      holder.Reset(bridge);
    }
    // The first Reset found nothing to disconnect and the second disconnected the first bridge,
    // which makes 1; the end of the scope adds the second bridge.
    EXPECT_EQ(disconnects, 1);
  }
  EXPECT_EQ(disconnects, 2);
}

TEST(OnvifProfileNumber, QualityAboveNinetyThousandChoosesTheProfile) {
  // 90003 - 90000 gives profile 3. Exactly 90000 would give 0, which is no profile number, so it
  // falls back to 1, as do values below it.
  EXPECT_EQ(OnvifProfileNumber(90003), 3);
  EXPECT_EQ(OnvifProfileNumber(90000), 1);
  EXPECT_EQ(OnvifProfileNumber(50), 1);
  EXPECT_EQ(OnvifProfileNumber(-1), 1);
}

TEST(OnvifSoap, UriPathsAndDigest) {
  const struct {
    const char* uri;
    bool ok;
    const char* path;
  } cases[] = {
      {"rtsp://10.0.0.5:554/live/ch1?x=1&y=2", true, "/live/ch1?x=1&y=2"},
      {"rtsp://cam/stream", true, "/stream"},
      {"rtsp://cam:554", true, "/"},
      {"rtsp://cam?only=query", true, "/?only=query"},
      {"rtsp://cam/a#frag", true, "/a"},
      {"rtsp:///nohost", false, ""},
      {"/relative/path", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    std::string path;
    EXPECT_EQ(onvif::UriPath(c.uri, path), c.ok) << c.uri;
    // On a refusal the path is not compared; the empty strings in the table only fill the column.
    if (c.ok) {
      EXPECT_EQ(path, c.path) << c.uri;
    }
  }
  // The profile's example: nonce, created and password give a known digest (checked with Python).
  EXPECT_EQ(onvif::PasswordDigest("abcdefghijklmnop", "2026-01-01T00:00:00Z", "pw"), "LWmTEOMTaDraLkhs5pFfrKSTUp2=");
}

TEST(OnvifSoap, EveryPrefixOfAStreamUriAnswerIsRefusedOrRead) {
  const auto seeds =
      fuzzreplay::ReadCorpus(fs::path(KESTRA_SOURCE_DIR) / "takers/onvif/fuzz/corpus/onvif_answer");
  // Without this check a missing or empty corpus would let the loops below pass without testing
  // anything.
  ASSERT_GE(seeds.size(), 5u);
  for (const auto& seed : seeds) {
    // Runs from the empty input up to and including the whole seed.
    for (std::size_t n = 0; n <= seed.size(); ++n) {
      // Each prefix gets a buffer of its own with exactly n elements, so a read past its end
      // leaves the vector's data instead of landing in the rest of the seed, and a memory checker
      // can notice it.
      const std::vector<std::uint8_t> prefix(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n));
      FuzzOnvifAnswer(prefix.data(), prefix.size());
    }
  }
  fuzzreplay::ReplayWithMutations(seeds, 36, 2000, FuzzOnvifAnswer);
}

}  // namespace
