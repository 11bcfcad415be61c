/*
 * Serves still pictures by handing each take to one CStaticImageObject, which is built at the
 * first take and kept until destruction. Initialize stores the options, transport and settings and
 * has to come first. The m_rules set supplies the variant, whether TLS can be used, and the
 * revisions and lines that exceptions report. Motion and audio starts are refused with
 * CException_NonSupportFunc.
 */
#include "still/BinaryTakerLive.h"

#include "net/SocketHelpers.h"

using namespace KestraLib;

namespace {
const char kSource[] = "BinaryTakerLive";
}

ImageTakerConfig::ImageTakerConfig(const CNetworkConfig& network, const CImageConfig& image)
    : m_network(network), m_image(image) {
  // A configured 10 becomes 10000.
  ModuleSocketTimeout = m_network.GetTimeout() * 1000;
}

CBinaryTakerLive::~CBinaryTakerLive() {
  // TakeImage holds this lock for its whole run, so destruction waits until a take in progress has
  // ended.
  std::lock_guard<std::mutex> lock(m_lock);
  m_fetcher.reset();
}

void CBinaryTakerLive::StartMotionAudioThread(std::unique_ptr<IMotionAudioThread>&, IMotionThreadCallback*, bool,
                                              IAudioThreadCallback*, bool) {
  throw CException_NonSupportFunc(m_rules.takerRevision, kSource, m_rules.motionAudioLine);
}

void CBinaryTakerLive::StartMotionThread(std::unique_ptr<IThread>&, IMotionThreadCallback*) {
  throw CException_NonSupportFunc(m_rules.takerRevision, kSource, m_rules.motionLine);
}

void CBinaryTakerLive::StartAudioThread(std::unique_ptr<IThread>&, IAudioThreadCallback*) {
  throw CException_NonSupportFunc(m_rules.takerRevision, kSource, m_rules.audioLine);
}

void CBinaryTakerLive::Initialize(const ParameterMap& parameters, const FuncCodeSet&, const DependMap&, const void*,
                                  const CNetworkConfig& network, const CMotionConfig& motion,
                                  const CImageConfig& image, const CAudioConfig&) {
  if (&parameters != &m_options) m_options = parameters;
  m_transport = motion.GetTransport();
  m_config = std::make_unique<ImageTakerConfig>(network, image);
}

std::unique_ptr<IBinaryBlock> CBinaryTakerLive::TakeImage() {
  // Held up to the return: takes run one after another, and the fetcher's socket and error fields
  // serve one take at a time.
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_fetcher) {
    if (!m_config) throw CException_LogicError(m_rules.takerRevision, kSource, __LINE__, L"TakeImage before Initialize");
    // The fetcher keeps its cookie between takes, so reusing it spares later takes the cookie
    // request.
    m_fetcher = std::make_unique<CStaticImageObject>(m_config->m_network, m_config->m_image, m_rules.variant,
                                                     CThrowSite{m_rules.fetcherRevision, "./StaticImageObject.cpp"});
  }
  // The fetcher reads this flag when a take creates its socket, so it is set before either
  // TakeImage call.
  if (m_rules.tlsCapable && (m_transport == L"Https" || m_transport == L"RtpOverHttps")) m_fetcher->SetTls(true);
  // Sx: the picture size is set by a request of its own first; its answer is no picture.
  if (m_rules.variant == still::Variant::kSx && m_options.count(L"resolution_object")) m_fetcher->TakeImage(m_options, true);
  return m_fetcher->TakeImage(m_options);
}
