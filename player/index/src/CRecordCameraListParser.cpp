#include "index/CRecordCameraListParser.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "CParserWorker.h"
#include "index/CFolderWalk.h"
#include "index/CListenerSet.h"
#include "index/CRecordNameHelper.h"
#include "index/IndexKinds.h"
#include "index/RecordFolderRules.h"
#include "base/CUseComWorkerThread.h"
#include "platform/text.h"
#include "recordstore/KesReadRecordFile.h"

namespace {

void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Characters a camera name may not carry into file names become their full-width forms.
std::wstring FullWidthName(std::wstring name) {
  static const std::pair<wchar_t, wchar_t> kReplacements[] = {
      {L':', L'：'}, {L'/', L'／'}, {L'\\', L'￥'}, {L'?', L'？'}, {L'*', L'＊'},
      {L'"', L'”'},  {L'<', L'＜'}, {L'>', L'＞'}, {L'|', L'｜'}};
  for (const auto& [from, to] : kReplacements)
    for (wchar_t& c : name)
      if (c == from) c = to;
  return name;
}

bool EqualsNoCase(const std::wstring& text, const wchar_t* ascii) {
  std::size_t i = 0;
  for (; ascii[i] != L'\0'; ++i) {
    if (i >= text.size()) return false;
    wchar_t c = text[i];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != ascii[i]) return false;
  }
  return i == text.size();
}

}  // namespace

class CRecordCameraListParser::Impl : public CParserWorker {
 public:
  explicit Impl(platform::CRITICAL_SECTION* resultLock) : CParserWorker(resultLock) { Initialize(); }
  ~Impl() override {
    Stop();
    m_reader.Reset();
  }

  bool Parse(const std::wstring& folder, std::vector<CameraRecordEntry>* sink, bool asynchronous) {
    {
      // A request never disturbs a running scan: it is stored once that scan has ended.
      std::lock_guard<std::mutex> scan(m_scanMutex);
      m_folder = folder;
      m_sink = sink;
      if (asynchronous) m_asyncPending = true;
    }
    if (asynchronous) {
      if (m_event) m_event->Set();
    } else {
      Scan(false);
    }
    return true;
  }

  void Stop() {
    m_stop = true;
    m_listeners.Clear();
    ShutdownWorker();
  }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    Scan(true);
    return S_OK;
  }

  CListenerSet<CCameraRecordInfo::IParserListener> m_listeners;

 private:
  void Scan(bool fromWorker) {
    std::lock_guard<std::mutex> scan(m_scanMutex);
    if (fromWorker) {
      if (!m_asyncPending) return;
      m_asyncPending = false;
    }
    if (m_stop) return;
    try {
      if (!m_reader && FAILED(platform::CreateInstance(CLSID_KesReadRecordFile, m_reader))) m_reader.Reset();
      if (!m_reader) return;  // tried again at the next scan
      m_walk.Reset();
      ScanFolder(m_folder);
    } catch (...) {
      // A failure ends the scan; what was reported stays.
    }
  }

  bool IsKnownCamera(const std::wstring& folder) const {
    std::wstring path = folder;
    const CRecordNameHelper names;
    for (int level = 0; level < 4; ++level) {
      if (m_numbers.count(path) != 0) return true;
      names.SplitLastName(path);
    }
    return false;
  }

  bool ScanFolder(const std::wstring& folder) {
    CFolderWalk::CLevel level(m_walk, folder);
    const CRecordNameHelper names;
    for (std::size_t i = 0; i < level.GetCount(); ++i) {
      const std::wstring path = level.PathAt(i);
      if (level.IsFolderAt(i)) {
        if (!ScanFolder(path)) return false;
        if (IsKnownCamera(folder)) return true;  // the rest belongs to a camera already met
        SleepOneMillisecond();
        if (m_stop) return false;
        continue;
      }
      if (!level.IsFileAt(i)) continue;  // pipes and device nodes are never opened
      const std::int32_t kind = GetRecordKind(path);
      const std::int32_t layout = GetFolderLayout(path);
      const std::int32_t number = GetCameraNumber(path);
      if (kind == IndexRecordKind::kNone || number == 0 || !names.IsRecordFileName(level.GetAt(i))) continue;
      const std::wstring cameraFolder = recordfolder::CameraFolderOf(path, layout);
      if (ReportCamera(path, number, cameraFolder, kind, layout)) return true;
      if (m_stop) return false;
    }
    return true;
  }

  // Reads the camera name from the file and reports the camera; false when the file or its
  // name cannot be read.
  bool ReportCamera(const std::wstring& path, std::int32_t number, const std::wstring& cameraFolder,
                    std::int32_t kind, std::int32_t layout) {
    platform::CBstr file(path);
    if (FAILED(m_reader->openRecordFile(file))) return false;
    CameraRecordEntry entry{number, std::wstring(), m_folder, cameraFolder, kind, layout};
    BSTR name = nullptr;
    if (FAILED(m_reader->getCameraName(&name))) {
      m_reader->closeRecordFile();
      return false;
    }
    entry.name = FullWidthName(platform::BstrToWide(name));
    SysFreeString(name);
    platform::EnterCriticalSection(m_resultLock);
    if (m_sink && !m_dropped) m_sink->push_back(entry);
    platform::LeaveCriticalSection(m_resultLock);
    m_reported.insert(cameraFolder);
    m_listeners.ForEach([&](CCameraRecordInfo::IParserListener* listener) { listener->OnCameraFound(entry); });
    m_reader->closeRecordFile();
    return true;
  }

  std::int32_t GetRecordKind(const std::wstring& path) {
    if (CDirOperation(path).IsDirectory()) return IndexRecordKind::kNone;
    if (recordfolder::IsTriggerEventPath(path)) return IndexRecordKind::kTriggerEvent;
    platform::CBstr file(path);
    if (FAILED(m_reader->openRecordFile(file))) return IndexRecordKind::kNone;
    std::int32_t kind = IndexRecordKind::kNone;
    BSTR type = nullptr;
    if (SUCCEEDED(m_reader->getType(&type))) {
      const std::wstring text = platform::BstrToWide(type);
      if (EqualsNoCase(text, L"BSIC")) kind = IndexRecordKind::kBasic;
      else if (EqualsNoCase(text, L"EVNT")) kind = IndexRecordKind::kEvent;
      else if (EqualsNoCase(text, L"SNAP")) kind = IndexRecordKind::kSnapshot;
    }
    SysFreeString(type);
    m_reader->closeRecordFile();
    return kind;
  }

  std::int32_t GetFolderLayout(const std::wstring& path) const { return recordfolder::FolderLayoutOf(path); }

  std::int32_t GetCameraNumber(const std::wstring& path) {
    const std::int32_t layout = GetFolderLayout(path);
    if (!CRecordNameHelper().IsRecordFileName(recordfolder::LastName(path))) return 0;
    const std::wstring cameraFolder = recordfolder::CameraFolderOf(path, layout);
    if (cameraFolder.empty()) return 0;
    const auto it = m_numbers.find(cameraFolder);
    if (it != m_numbers.end()) return it->second;
    const std::int32_t number = m_nextNumber++;
    m_numbers.emplace(cameraFolder, number);
    return number;
  }

  std::wstring m_folder;
  std::vector<CameraRecordEntry>* m_sink = nullptr;
  std::map<std::wstring, std::int32_t, platform::Utf16Less> m_numbers;
  std::int32_t m_nextNumber = 1;
  std::set<std::wstring, platform::Utf16Less> m_reported;
  platform::CComPtr<IKesReadRecordFile> m_reader;

  std::mutex m_scanMutex;  // held by a scan and by the storing of a request
  bool m_asyncPending = false;
  CFolderWalk m_walk;
};

CRecordCameraListParser::CRecordCameraListParser(platform::CRITICAL_SECTION* resultLock)
    : m_impl(new Impl(resultLock)) {}
CRecordCameraListParser::~CRecordCameraListParser() { delete m_impl; }
bool CRecordCameraListParser::Initialize() { return m_impl->Initialize(); }
bool CRecordCameraListParser::Parse(const std::wstring& recordingFolder, std::vector<CameraRecordEntry>* sink,
                                    bool asynchronous) {
  return m_impl->Parse(recordingFolder, sink, asynchronous);
}
void CRecordCameraListParser::Stop() { m_impl->Stop(); }
void CRecordCameraListParser::DropResults() { m_impl->DropResults(); }
void CRecordCameraListParser::AddListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->m_listeners.Add(listener);
}
void CRecordCameraListParser::RemoveListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->m_listeners.Remove(listener);
}
