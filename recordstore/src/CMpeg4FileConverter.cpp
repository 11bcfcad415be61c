/*
 * Converts an MPEG-4 recording into video and audio files through a converter module loaded at run
 * time. Run does the work for both public conversions: it finds the SDP file, takes the time
 * stretch from the recording's path, lets the converter write under temporary names and renames
 * the results into place. The converter is created on first use and kept until the destructor.
 * MapSourceFrames reads the same recording again, without the module, to relate the output
 * pictures to the source frames.
 */
#include "recordstore/CMpeg4FileConverter.h"

#include "Mpeg4ToMjpeg/IConvert_MPEG4ToMJPEG.h"
#include "Mpeg4ToMjpeg/PacketReader.h"
#include "Mpeg4ToMjpeg/RecordNameTimes.h"
#include "platform/path.h"
#include "platform/pending_file.h"
#include "platform/text.h"
#include "platform/work_folder.h"

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

using platform::FsPath;
using platform::WidePath;

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}


// The module beside the one that holds this function.
std::wstring DefaultModulePath() {
  Dl_info info{};
  // An empty path makes BindModule return no functions, so the conversion fails without an
  // exception.
  if (!dladdr(reinterpret_cast<const void*>(&DefaultModulePath), &info) || !info.dli_fname)
    return {};
  std::error_code ec;
  const fs::path self = fs::weakly_canonical(fs::path(info.dli_fname), ec);
  return WidePath((ec ? fs::path(info.dli_fname) : self).parent_path() / "Mpeg4ToMjpeg.so");
}

// Both pointers are set or both are null, so checking one is enough.
struct CBoundModule {
  PFN_CreateConvert_MPEG4ToMJPEG create = nullptr;
  PFN_DeleteConvert_MPEG4ToMJPEG destroy = nullptr;
};

// Loads the module once per path (it stays loaded: converters it made may outlive a call).
CBoundModule BindModule(const std::wstring& modulePath) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  CBoundModule bound;
  const std::string path = platform::WideToUtf8(modulePath);
  // Only an absolute path is taken: dlopen would look up a bare name in the library search path
  // and a relative one from the working directory.
  if (path.empty() || path.front() != '/') return bound;
  // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a conversion.
  // Loading the same path again yields the same handle.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return bound;
  bound.create = reinterpret_cast<PFN_CreateConvert_MPEG4ToMJPEG>(dlsym(handle, kCreateConvertExportName));
  bound.destroy = reinterpret_cast<PFN_DeleteConvert_MPEG4ToMJPEG>(dlsym(handle, kDeleteConvertExportName));
  if (!bound.create || !bound.destroy) bound = {};
  return bound;
}

}  // namespace

CMpeg4FileConverter::CMpeg4FileConverter() : m_modulePath(DefaultModulePath()) {}

CMpeg4FileConverter::CMpeg4FileConverter(std::wstring modulePath)
    : m_modulePath(std::move(modulePath)) {}

CMpeg4FileConverter::~CMpeg4FileConverter() {
  // The object goes back to the module that made it, through that module's own delete function.
  if (m_converter && m_delete) m_delete(m_converter);
}

// The folder's shared file wins over the recording's own: for /rec/a.dat, /rec/sdp.dat is tried
// first, then /rec/a.sdp. An empty result means neither exists.
std::wstring CMpeg4FileConverter::FindSdpFile(const std::wstring& recordPath) {
  const fs::path record = FsPath(recordPath);
  const fs::path shared = record.parent_path() / "sdp.dat";
  if (IsFile(shared)) return WidePath(shared);
  fs::path own = record;
  own.replace_extension(".sdp");
  if (IsFile(own)) return WidePath(own);
  return {};
}

// A failure is not remembered; the next call tries to load and create again.
bool CMpeg4FileConverter::CreateConverter() {
  if (m_converter) return true;
  const CBoundModule bound = BindModule(m_modulePath);
  if (!bound.create) return false;
  m_converter = bound.create();
  m_delete = bound.destroy;
  return m_converter != nullptr;
}

bool CMpeg4FileConverter::Convert(const std::wstring& videoOut, const std::wstring& audioOut,
                                  const std::wstring& recordPath, bool iFrame) {
  return Run(videoOut, audioOut, recordPath, iFrame, true);
}

bool CMpeg4FileConverter::ConvertAudio(const std::wstring& audioOut, const std::wstring& recordPath) {
  if (audioOut.empty()) return false;
  // The video goes beside the audio and is dropped.
  return Run(audioOut + L".video", audioOut, recordPath, false, false);
}

// The SDP file, the stretch and the converter are checked before any output name is touched, so
// these failures leave nothing beside the outputs. An empty audioOut means no audio, and the
// converter then gets a null pointer.
bool CMpeg4FileConverter::Run(const std::wstring& videoOut, const std::wstring& audioOut,
                              const std::wstring& recordPath, bool iFrame, bool keepVideo) {
  const std::wstring sdp = FindSdpFile(recordPath);
  if (sdp.empty()) return false;
  // The recorder's own zone rule, the one the converter selects the recording with.
  const auto stretch = Mpeg4ToMjpeg::RecordStretchFromPath(recordPath);
  if (!stretch) return false;
  if (!CreateConverter()) return false;

  // Free temporary names beside the outputs; the converter creates its files there itself,
  // without following links, and only the files it made are renamed into place.
  platform::CPendingFile video, audioFile;
  const auto converterCreates = [](const fs::path&) { return true; };
  if (!video.CreateThrough(FsPath(videoOut), converterCreates)) return false;
  if (!audioOut.empty() && !audioFile.CreateThrough(FsPath(audioOut), converterCreates)) return false;

  // The converter takes narrow strings, so the paths are passed in code page 932. The strings are
  // named variables because their c_str() pointers must stay valid through the call.
  const std::string sdpText = platform::WideToCp932(sdp);
  const std::string recordText = platform::WideToCp932(recordPath);
  const std::string videoText = platform::WideToCp932(WidePath(video.TemporaryPath()));
  const std::string audioText =
      audioOut.empty() ? std::string() : platform::WideToCp932(WidePath(audioFile.TemporaryPath()));
  const char* audio = audioOut.empty() ? nullptr : audioText.c_str();
  const std::int64_t start = stretch->start;
  const std::int64_t end = stretch->end;
  const int converted =
      iFrame ? m_converter->ConvertVideo(&start, &end, sdpText.c_str(), recordText.c_str(),
                                         videoText.c_str(), audio, 0.0)
             : m_converter->ConvertVideoAndAudio(&start, &end, sdpText.c_str(), recordText.c_str(),
                                                 videoText.c_str(), audio);
  // A nonzero result alone is not enough; the video file must really exist.
  if (converted == 0 || !IsFile(video.TemporaryPath())) return false;
  if (!keepVideo) {
    video.Abandon();
  } else if (!video.Commit()) {
    return false;
  }
  // A missing audio file is no failure. If the rename of an existing one fails, the video already
  // in place is removed, so the caller never keeps half of a pair.
  if (audio && IsFile(audioFile.TemporaryPath()) && !audioFile.Commit()) {
    if (keepVideo) platform::RemoveFile(FsPath(videoOut));
    return false;
  }
  return true;
}

// The outputs are filled only if the number of pictures the index expects equals outputs;
// otherwise the map would tie pictures to the wrong frames.
bool CMpeg4FileConverter::MapSourceFrames(const std::wstring& recordPath, bool iFrame,
                                          std::uint32_t outputs, CDecodeIndexBuilder::Map& map,
                                          std::uint32_t& sourceFrames) {
  const auto stretch = Mpeg4ToMjpeg::RecordStretchFromPath(recordPath);
  if (!stretch) return false;
  // The converter's own reader over the same packets, with a buffer of the converter's size,
  // so that the same packets are passed over.
  const std::string record = platform::WideToUtf8(recordPath);
  std::vector<std::uint8_t> buffer(Mpeg4ToMjpeg::kPacketBufferSize);
  // The reader gets this one recording for whatever time it asks. It only views the buffer, which
  // must therefore outlive it.
  Mpeg4ToMjpeg::CPacketReader reader([record](std::int64_t) { return std::vector<std::string>{record}; },
                                     std::span<std::uint8_t>(buffer.data(), buffer.size()));
  if (!reader.Open(stretch->start)) return false;
  CDecodeIndexBuilder index;
  std::uint32_t frames = 0;
  bool started = false;
  while (const auto packet = reader.Next(Mpeg4ToMjpeg::EPacketFilter::AnyType)) {
    if (!packet->IsVideo()) continue;
    started = started || packet->IsIntra();
    // Every video packet is numbered, but only some are marked as giving a picture. For the
    // packets P, P, I, P that is frame 2 with iFrame, and frames 2 and 3 without it, since
    // decoding can start only at an intra frame.
    index.Add(frames++, iFrame ? packet->IsIntra() : started);
  }
  if (index.Outputs() != outputs) return false;
  map = index.Take();
  sourceFrames = frames;
  return true;
}
