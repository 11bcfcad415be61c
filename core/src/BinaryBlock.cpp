/*
 * Holds the data that passes between libraries: byte blocks with their time, pictures and the
 * configurations of a taker. CBinaryBlockAlloc owns a byte array, while CBinary, CPicture,
 * CBlockHandle and CTakerConfigSet are thin handles that each point to a separately allocated part
 * with the contents. Handle and part each store the release function of the library that made them
 * and are freed through it. CBinary refuses a null block with CException_LogicError, whereas
 * CBlockHandle takes null to mean empty.
 */
#include "KestraLib/BinaryBlock.h"

#include "KestraLib/ThrowSite.h"

#include <cstring>

namespace KestraLib {

namespace {

constexpr CThrowSite kSite{"$Rev: 1966 $", "./KestraLib_BinaryBlock.cpp"};

// Passes the block through, so that a constructor can check it inside its initialiser list before
// a part is made.
std::unique_ptr<IBinaryBlock> RequireBlock(std::unique_ptr<IBinaryBlock> block, int line) {
  if (!block) kSite.Throw<CException_LogicError>(line, L"Null block.");
  return block;
}

}  // namespace

// ---- CBinaryBlockAlloc

// Made and destroyed only by the block's own code, reached through its virtual destructor.
struct CBinaryBlockAlloc::Impl {
  std::uint8_t* data;
  std::uint32_t size;
  CTimeStamp time;
};

CBinaryBlockAlloc::CBinaryBlockAlloc(std::uint8_t* data, std::uint32_t size, const CTimeStamp& time)
    : m_impl(new Impl{data, size, time}) {}

CBinaryBlockAlloc::~CBinaryBlockAlloc() {
  // The array is freed with delete[], so data handed to Create or CreateNow must come from new[].
  delete[] m_impl->data;
  delete m_impl;
}

std::unique_ptr<IBinaryBlock> CBinaryBlockAlloc::Create(std::uint8_t* data, std::uint32_t size,
                                                        const CTimeStamp& time) {
  // Takes the array over at once, so it is freed even when the check below or an allocation
  // throws. Null data passes only with size 0.
  std::unique_ptr<std::uint8_t[]> owned(data);
  if (!data && size > 0) kSite.Throw<CException_LogicError>(37, L"Null data.");
  std::unique_ptr<IBinaryBlock> block(new CBinaryBlockAlloc(data, size, time));
  // Given up only now that the block owns the array. Earlier, a throwing constructor would leak
  // it; without this line it would be freed twice.
  owned.release();
  return block;
}

std::unique_ptr<IBinaryBlock> CBinaryBlockAlloc::CreateNow(std::uint8_t* data, std::uint32_t size) {
  std::unique_ptr<std::uint8_t[]> owned(data);
  // The clock is read while owned still guards the array, because making a time stamp allocates
  // and can throw.
  const CTimeStamp now;
  return Create(owned.release(), size, now);
}

std::unique_ptr<IBinaryBlock> CBinaryBlockAlloc::CreateCopy(const std::uint8_t* data,
                                                            std::uint32_t size,
                                                            const CTimeStamp& time) {
  if (!data && size > 0) kSite.Throw<CException_LogicError>(53, L"Null data.");
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
  // Skipped for size 0, where data may be null, which memcpy does not allow. The block then holds
  // a zero-length array.
  if (size > 0) std::memcpy(copy.get(), data, size);
  return Create(copy.release(), size, time);
}

std::unique_ptr<IBinaryBlock> CBinaryBlockAlloc::CreateCopyNow(const std::uint8_t* data,
                                                               std::uint32_t size) {
  return CreateCopy(data, size, CTimeStamp());
}

std::unique_ptr<IBinaryBlock> CBinaryBlockAlloc::Clone(const IBinaryBlock& block) {
  return CreateCopy(block.GetData(), block.GetSize(), block.GetTimeStamp());
}

std::uint32_t CBinaryBlockAlloc::GetSize() const { return m_impl->size; }
const std::uint8_t* CBinaryBlockAlloc::GetData() const { return m_impl->data; }
const CTimeStamp& CBinaryBlockAlloc::GetTimeStamp() const { return m_impl->time; }

// ---- CBinary

// Destroyed members run in reverse: the time stamp's part is released before the block.
struct CBinary::Part {
  // Stands first because MakePart fills the members in declaration order, starting with the
  // release function. The members after it must keep the order of the arguments given to MakePart.
  ReleaseFunction release;
  std::unique_ptr<IBinaryBlock> block;
  CTimeStamp time;
};

std::unique_ptr<CBinary> CBinary::FromBlock(std::unique_ptr<IBinaryBlock> block) {
  return std::unique_ptr<CBinary>(new CBinary(std::move(block)));
}

std::unique_ptr<CBinary> CBinary::Create(std::unique_ptr<IBinaryBlock> block, const CTimeStamp& time) {
  return std::unique_ptr<CBinary>(new CBinary(std::move(block), time));
}

CBinary::CBinary(std::unique_ptr<IBinaryBlock> block) : m_release(&detail::FreePart), m_part(nullptr) {
  block = RequireBlock(std::move(block), 93);
  // Refers into the block on the heap, not into the pointer. Moving the pointer into the part
  // leaves the block where it is, so the reference is still good when the part copies the time.
  const CTimeStamp& time = block->GetTimeStamp();
  m_part = detail::MakePart<Part>(std::move(block), time);
}

CBinary::CBinary(std::unique_ptr<IBinaryBlock> block, const CTimeStamp& time)
    : m_release(&detail::FreePart),
      m_part(detail::MakePart<Part>(RequireBlock(std::move(block), 101), time)) {}

// Copies the bytes too, so the two holders share nothing. The holder's time is passed separately
// because SetTimeStamp may have made it differ from the block's own.
CBinary::CBinary(const CBinary& other)
    : m_release(&detail::FreePart),
      m_part(detail::MakePart<Part>(CBinaryBlockAlloc::Clone(*other.m_part->block), other.m_part->time)) {}

CBinary::~CBinary() { detail::ReleasePart(m_part); }

// With a destroying delete the language does not run the destructor first, so this function does.
// The release function is read beforehand, since members may not be read once the destructor has
// run.
void CBinary::operator delete(CBinary* holder, std::destroying_delete_t) noexcept {
  const ReleaseFunction release = holder->m_release;
  holder->~CBinary();
  release(holder);
}

std::uint32_t CBinary::GetSize() const { return m_part->block->GetSize(); }
const std::uint8_t* CBinary::GetData() const { return m_part->block->GetData(); }
const CTimeStamp& CBinary::GetTimeStamp() const { return m_part->time; }
// Changes the holder's time only; GetBlock().GetTimeStamp() still gives the time the block was
// made with.
void CBinary::SetTimeStamp(const CTimeStamp& time) { m_part->time = time; }
const IBinaryBlock& CBinary::GetBlock() const { return *m_part->block; }

// ---- CPicture

struct CPicture::Part {
  ReleaseFunction release;
  std::unique_ptr<platform::CImage> image;
  CTimeStamp time;
};

std::unique_ptr<CPicture> CPicture::Create(platform::CImage&& image, const CTimeStamp& time) {
  return std::unique_ptr<CPicture>(new CPicture(std::move(image), time));
}

// The image is moved into a heap object of its own, which leaves the caller's image in its
// moved-from state.
CPicture::CPicture(platform::CImage&& image, const CTimeStamp& time)
    : m_release(&detail::FreePart),
      m_part(detail::MakePart<Part>(std::make_unique<platform::CImage>(std::move(image)), time)) {}

CPicture::~CPicture() { detail::ReleasePart(m_part); }

void CPicture::operator delete(CPicture* holder, std::destroying_delete_t) noexcept {
  const ReleaseFunction release = holder->m_release;
  holder->~CPicture();
  release(holder);
}

platform::CImage& CPicture::GetImage() { return *m_part->image; }
const platform::CImage& CPicture::GetImage() const { return *m_part->image; }
const CTimeStamp& CPicture::GetTimeStamp() const { return m_part->time; }
void CPicture::SetTimeStamp(const CTimeStamp& time) { m_part->time = time; }

// ---- CBlockHandle

struct CBlockHandle::Part {
  ReleaseFunction release;
  std::unique_ptr<IBinaryBlock> block;
};

std::unique_ptr<CBlockHandle> CBlockHandle::Create(std::unique_ptr<IBinaryBlock> block) {
  return std::unique_ptr<CBlockHandle>(new CBlockHandle(std::move(block)));
}

CBlockHandle::CBlockHandle() noexcept : m_release(&detail::FreePart), m_part(nullptr) {}

// The delegated constructor has finished before Reset runs, so if Reset throws, the destructor
// still runs and finds a null part, which it ignores.
CBlockHandle::CBlockHandle(std::unique_ptr<IBinaryBlock> block) : CBlockHandle() {
  Reset(std::move(block));
}

// Only the part changes hands. The release function belongs to this handle's own memory and is set
// afresh, while the part keeps the function of the library that made it.
CBlockHandle::CBlockHandle(CBlockHandle&& other) noexcept
    : m_release(&detail::FreePart), m_part(other.m_part) {
  other.m_part = nullptr;
}

CBlockHandle& CBlockHandle::operator=(CBlockHandle&& other) noexcept {
  // Without this check a self-move would release the part and then keep pointing to it.
  if (this != &other) {
    detail::ReleasePart(m_part);
    m_part = other.m_part;
    other.m_part = nullptr;
  }
  return *this;
}

CBlockHandle::~CBlockHandle() { detail::ReleasePart(m_part); }

void CBlockHandle::operator delete(CBlockHandle* holder, std::destroying_delete_t) noexcept {
  const ReleaseFunction release = holder->m_release;
  holder->~CBlockHandle();
  release(holder);
}

const IBinaryBlock* CBlockHandle::GetBlock() const { return m_part ? m_part->block.get() : nullptr; }

void CBlockHandle::Reset(std::unique_ptr<IBinaryBlock> block) {
  // The new part is made before the old one is released, so a failed allocation leaves the handle
  // with its old block. A null block makes no part and empties the handle.
  Part* made = block ? detail::MakePart<Part>(std::move(block)) : nullptr;
  detail::ReleasePart(m_part);
  m_part = made;
}

// ---- CTakerConfigSet

// Destroyed members run in reverse: retry first, network last.
struct CTakerConfigSet::Part {
  ReleaseFunction release;
  CNetworkConfig network;
  CMotionConfig motion;
  CImageConfig image;
  CAudioConfig audio;
  CRetryConfig retry;
};

CTakerConfigSet::CTakerConfigSet()
    : CTakerConfigSet(CNetworkConfig(), CMotionConfig(), CImageConfig(), CAudioConfig(), CRetryConfig()) {}

CTakerConfigSet::CTakerConfigSet(const CNetworkConfig& network, const CMotionConfig& motion,
                                 const CImageConfig& image, const CAudioConfig& audio)
    : CTakerConfigSet(network, motion, image, audio, CRetryConfig()) {}

CTakerConfigSet::CTakerConfigSet(const CNetworkConfig& network, const CMotionConfig& motion,
                                 const CImageConfig& image, const CAudioConfig& audio,
                                 const CRetryConfig& retry)
    : m_release(&detail::FreePart),
      m_part(detail::MakePart<Part>(network, motion, image, audio, retry)) {}

// Copies each configuration into a new part made by this library, whichever library made the other
// set.
CTakerConfigSet::CTakerConfigSet(const CTakerConfigSet& other)
    : CTakerConfigSet(other.GetNetworkConfig(), other.GetMotionConfig(), other.GetImageConfig(),
                      other.GetAudioConfig(), other.GetRetryConfig()) {}

CTakerConfigSet& CTakerConfigSet::operator=(const CTakerConfigSet& other) {
  if (this != &other) {
    // Built in full before the old part goes, so a copy that throws leaves this set unchanged.
    // References obtained from the getters earlier end with the old part.
    Part* made = detail::MakePart<Part>(other.GetNetworkConfig(), other.GetMotionConfig(),
                                        other.GetImageConfig(), other.GetAudioConfig(),
                                        other.GetRetryConfig());
    detail::ReleasePart(m_part);
    m_part = made;
  }
  return *this;
}

CTakerConfigSet::~CTakerConfigSet() { detail::ReleasePart(m_part); }

void CTakerConfigSet::operator delete(CTakerConfigSet* holder, std::destroying_delete_t) noexcept {
  const ReleaseFunction release = holder->m_release;
  holder->~CTakerConfigSet();
  release(holder);
}

bool CTakerConfigSet::operator==(const CTakerConfigSet& other) const {
  // The retry configuration counts as well: two sets that differ only in the pause between runs
  // are not equal.
  return GetNetworkConfig() == other.GetNetworkConfig() && GetMotionConfig() == other.GetMotionConfig() &&
         GetImageConfig() == other.GetImageConfig() && GetAudioConfig() == other.GetAudioConfig() &&
         GetRetryConfig() == other.GetRetryConfig();
}

const CNetworkConfig& CTakerConfigSet::GetNetworkConfig() const { return m_part->network; }
const CMotionConfig& CTakerConfigSet::GetMotionConfig() const { return m_part->motion; }
const CImageConfig& CTakerConfigSet::GetImageConfig() const { return m_part->image; }
const CAudioConfig& CTakerConfigSet::GetAudioConfig() const { return m_part->audio; }
const CRetryConfig& CTakerConfigSet::GetRetryConfig() const { return m_part->retry; }

}  // namespace KestraLib
