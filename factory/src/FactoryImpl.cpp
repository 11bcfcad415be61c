/*
 * Makes plug-in objects from library names and sees to it that each one is destroyed by the
 * library that made it. Bind leads from folder and name through the shared loader to the addresses
 * of the export pair, and CreatePlugin calls the first of them. For motion and audio, Impl::Create
 * then puts the object into a forwarding wrapper and initialises it through that wrapper. Folder
 * and name are checked before a path reaches the loader cache.
 */
#include "KestraLib/FactoryImpl.h"

#include "LoaderSite.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/MediaConfig.h"

namespace KestraLib {

namespace {

// Lines of the failures beyond the loader's own table (41, 49, 60, 77).
constexpr int kLineRelativeFolder = 30;
constexpr int kLinePlainName = 33;
constexpr int kLineNullObject = 90;
constexpr int kLineUnknownKind = 95;

// A library name comes from a model file: only a plain base name may be joined to the folder.
bool IsPlainLibraryName(const std::wstring& name) {
  // Two dots in a row are refused anywhere, so "a..b" fails while "codec-1.2" passes.
  if (name.empty() || name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t c : name) {
    // The ranges are plain ASCII whatever the locale, so an accented letter is refused just like a
    // slash or a NUL.
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    (c >= L'0' && c <= L'9') || c == L'_' || c == L'.' || c == L'-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

struct CFactoryImpl::Impl {
  // Presents the extended interface whatever the plug-in has; IsEx tells the truth.
  class CMotionVisualizer_Wrapper final : public IMotionVisualizerEx {
   public:
    // Neither argument may be null, because the destructor calls deleter on inner without a test;
    // CreatePlugin refuses a null object and Load a missing export. The cast gives null for a
    // plug-in that has only the basic interface, and that null steers IsEx and both extended
    // calls.
    CMotionVisualizer_Wrapper(IMotionVisualizer* inner, DeleteExport<IMotionVisualizer> deleter)
        : m_inner(inner), m_innerEx(dynamic_cast<IMotionVisualizerEx*>(inner)), m_delete(deleter) {}
    // The object must go back through its own library's export; a plain delete here would bypass
    // the module that created it.
    ~CMotionVisualizer_Wrapper() override { m_delete(m_inner); }

    void Initialize(const ParameterMap& parameters, const CMotionConfig& config) override {
      m_inner->Initialize(parameters, config);
    }
    const CMotionConfig* GetMotionConfig() const override { return m_inner->GetMotionConfig(); }
    void SetMotionConfig(const CMotionConfig& config) override { m_inner->SetMotionConfig(config); }
    void Reset() override { m_inner->Reset(); }
    std::unique_ptr<CPicture> Visualize(std::unique_ptr<CBinary> frame) override {
      return m_inner->Visualize(std::move(frame));
    }
    void ReleaseImage(void*& image) override { m_inner->ReleaseImage(image); }
    std::unique_ptr<CBinary> ToJpeg(std::unique_ptr<CBinary> frame) override {
      return m_inner->ToJpeg(std::move(frame));
    }
    bool IsKeyFrame(const CBinary& frame) override { return m_inner->IsKeyFrame(frame); }
    bool IsEx() const override { return m_innerEx != nullptr; }
    bool VisualizeInto(std::unique_ptr<CPicture>& picture,
                       std::unique_ptr<CBinary> frame) override {
      // The picture is left untouched, so the caller has to go by the return value.
      if (!m_innerEx) return false;  // the frame is destroyed on the way out
      return m_innerEx->VisualizeInto(picture, std::move(frame));
    }
    bool VisualizeDeferred(std::unique_ptr<CPicture>& picture, std::unique_ptr<CBinary> frame,
                           PictureConversionPtr& conversion) override {
      if (!m_innerEx) {
        // Cleared so that a conversion left from an earlier frame cannot be mistaken for one
        // belonging to this frame.
        conversion.reset();
        return false;
      }
      return m_innerEx->VisualizeDeferred(picture, std::move(frame), conversion);
    }

   private:
    IMotionVisualizer* const m_inner;
    IMotionVisualizerEx* const m_innerEx;
    const DeleteExport<IMotionVisualizer> m_delete;
  };

  // There is no extended audio interface to probe, so each call is forwarded unchanged; what the
  // wrapper adds is the release through the Delete export.
  class CAudioWavelizer_Wrapper final : public IAudioWavelizer {
   public:
    CAudioWavelizer_Wrapper(IAudioWavelizer* inner, DeleteExport<IAudioWavelizer> deleter)
        : m_inner(inner), m_delete(deleter) {}
    ~CAudioWavelizer_Wrapper() override { m_delete(m_inner); }

    void Initialize(const ParameterMap& parameters, const CAudioConfig& config) override {
      m_inner->Initialize(parameters, config);
    }
    const CAudioConfig* GetAudioConfig() const override { return m_inner->GetAudioConfig(); }
    void SetAudioConfig(const CAudioConfig& config) override { m_inner->SetAudioConfig(config); }
    void GetWaveFormat(WAVEFORMATEX* format) override { m_inner->GetWaveFormat(format); }
    std::unique_ptr<CBlockHandle> Convert(std::unique_ptr<CBinary> audio) override {
      return m_inner->Convert(std::move(audio));
    }

   private:
    IAudioWavelizer* const m_inner;
    const DeleteExport<IAudioWavelizer> m_delete;
  };

  // Makes the plug-in object, wraps it and initialises it; a throwing Initialize destroys the
  // wrapper (and so the object, through Delete) before the exception goes on.
  template <class Wrapper, class Interface, class Config>
  static std::unique_ptr<Interface> Create(const CPathConfig& paths, const std::wstring& name,
                                           const ParameterMap& parameters,
                                           const Config& config) {
    CPluginPtr<Interface> object = CFactoryImpl::CreatePlugin<Interface>(paths, name);
    DeleteExport<Interface> deleter = object.get_deleter().deleteExport;
    // The object keeps its owner until the wrapper exists: if new throws, CPluginPtr still deletes
    // the plug-in. Releasing first would leak it in that case, and leaving out the release would
    // delete it twice.
    std::unique_ptr<Interface> result(new Wrapper(object.get(), deleter));
    object.release();  // the wrapper owns it now
    result->Initialize(parameters, config);
    return result;
  }
};

std::shared_ptr<CDynamicLoader> CFactoryImpl::GetLoader(const CPathConfig& paths,
                                                        const std::wstring& name) {
  const std::wstring dllPath = paths.GetDllPath();
  // Absolute means a leading '/', so "plugins" and "C:/plugins" both fail. The test also keeps the
  // result from depending on the current directory.
  if (dllPath.empty() || dllPath[0] != L'/') {
    ThrowLoaderInstallError(kLineRelativeFolder, L"DllPath [" + dllPath + L"] is not an absolute path.");
  }
  if (!IsPlainLibraryName(name)) {
    ThrowLoaderInstallError(kLinePlainName, L"DLL name [" + name + L"] is not a plain library name.");
  }
  // "/opt/cam" and "Motion1" give "/opt/cam/Motion1.dll". This text is the cache key, so a folder
  // spelled "/opt/cam/" would get a second loader for the same library.
  return GetDynamicLoader(dllPath + L"/" + name + L".dll");
}

const std::vector<std::wstring>& CFactoryImpl::GetEntryNames(enDllKind kind) {
  // The rows must stay in the order of the enDllKind values, which index them, and each row must
  // hold Create before Delete, because Bind and ThrowNullObject pick by position.
  static const std::vector<std::wstring> names[] = {
      {L"CreateBinaryTakerLive", L"DeleteBinaryTakerLive"},
      {L"CreateMotionVisualizer", L"DeleteMotionVisualizer"},
      {L"CreateAudioWavelizer", L"DeleteAudioWavelizer"},
      {L"CreateImageVisualizer", L"DeleteImageVisualizer"},
      {L"CreateCameraController", L"DeleteCameraController"},
      {L"CreateEventFeed", L"DeleteEventFeed"},
      {L"CreateBinarySender", L"DeleteBinarySender"},
      {L"CreateAudioOutWavelizer", L"DeleteAudioOutWavelizer"},
      {L"CreateCameraConfigChecker", L"DeleteCameraConfigChecker"},
  };
  const int index = int(kind);
  // Catches a number cast to enDllKind outside 0 to 8 before it can index past the table.
  if (index < 0 || index >= int(std::size(names))) {
    kLoaderSite.Throw<CException_LogicError>(kLineUnknownKind, L"Unknown enDllKind.");
  }
  return names[index];
}

CFactoryImpl::CBoundPair CFactoryImpl::Bind(const CPathConfig& paths, const std::wstring& name,
                                            enDllKind kind) {
  const std::shared_ptr<CDynamicLoader> loader = GetLoader(paths, name);
  const std::vector<std::wstring>& names = GetEntryNames(kind);
  // Repeating this is cheap: names already bound are skipped. If either export is missing, Load
  // throws without recording the other. The addresses outlive the local loader pointer, since the
  // cache keeps its own reference for good.
  loader->Load(names);
  return CBoundPair{loader->GetEntry(names[0]), loader->GetEntry(names[1])};
}

void CFactoryImpl::ThrowNullObject(const CPathConfig& paths, const std::wstring& name,
                                   enDllKind kind) {
  // For an event feed from "/opt/cam/Feed1.dll" the message reads "CreateEventFeed of DLL
  // [/opt/cam/Feed1.dll] returned no object."
  ThrowLoaderInstallError(kLineNullObject, GetEntryNames(kind)[0] + L" of DLL [" + paths.GetDllPath() + L"/" +
                                  name + L".dll] returned no object.");
}

std::unique_ptr<IMotionVisualizer> CFactoryImpl::CreateMotionVisualizer(
    const CPathConfig& paths, const std::wstring& name, const ParameterMap& parameters,
    const CMotionConfig& config) {
  // The caller gets the wrapper, so an ordinary unique_ptr is enough: deleting it runs the virtual
  // destructor, which calls the Delete export.
  return Impl::Create<Impl::CMotionVisualizer_Wrapper, IMotionVisualizer>(paths, name, parameters,
                                                                          config);
}

std::unique_ptr<IAudioWavelizer> CFactoryImpl::CreateAudioWavelizer(
    const CPathConfig& paths, const std::wstring& name, const ParameterMap& parameters,
    const CAudioConfig& config) {
  // The interface argument selects the exports: KindOf turns IAudioWavelizer into kind 2, whose
  // row names CreateAudioWavelizer and DeleteAudioWavelizer.
  return Impl::Create<Impl::CAudioWavelizer_Wrapper, IAudioWavelizer>(paths, name, parameters,
                                                                      config);
}

}  // namespace KestraLib
