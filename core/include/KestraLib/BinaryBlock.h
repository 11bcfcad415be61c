// Byte blocks and the holders that carry frames, pictures and blocks between libraries.
//
// Every holder is a self-freeing handle {release function, part}, and its part is self-freeing
// too (SelfFreeing.h): whichever library destroys a holder, each piece goes back through the
// functions of the library that made it. Blocks are destroyed through their virtual destructor,
// which is their own library's code. Ownership moves with std::unique_ptr; only the copy
// constructor of CBinary and the CreateCopy/CreateCopyNow/Clone factories copy bytes.
#pragma once

#include "KestraLib/MediaConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "KestraLib/RetryConfig.h"
#include "KestraLib/SelfFreeing.h"
#include "KestraLib/TimeStamp.h"
#include "platform/export.h"
#include "platform/image.h"

#include <cstdint>
#include <memory>
#include <new>

namespace KestraLib {

// A byte block with its time stamp.
class KESTRA_VISIBLE IBinaryBlock {
 public:
  IBinaryBlock() = default;
  IBinaryBlock(const IBinaryBlock&) = delete;
  IBinaryBlock& operator=(const IBinaryBlock&) = delete;
  virtual ~IBinaryBlock() = default;

  virtual std::uint32_t GetSize() const = 0;
  virtual const std::uint8_t* GetData() const = 0;
  virtual const CTimeStamp& GetTimeStamp() const = 0;
};

// The block that owns its bytes (an array made with new[] by the library that built it).
class CBinaryBlockAlloc final : public IBinaryBlock {
 public:
  // Takes over data, made with new[] by the calling library, at once (also when it throws).
  static std::unique_ptr<IBinaryBlock> Create(std::uint8_t* data, std::uint32_t size,
                                              const CTimeStamp& time);
  static std::unique_ptr<IBinaryBlock> CreateNow(std::uint8_t* data, std::uint32_t size);
  static std::unique_ptr<IBinaryBlock> CreateCopy(const std::uint8_t* data, std::uint32_t size,
                                                  const CTimeStamp& time);
  static std::unique_ptr<IBinaryBlock> CreateCopyNow(const std::uint8_t* data, std::uint32_t size);
  static std::unique_ptr<IBinaryBlock> Clone(const IBinaryBlock& block);

  ~CBinaryBlockAlloc() override;
  std::uint32_t GetSize() const override;
  const std::uint8_t* GetData() const override;
  const CTimeStamp& GetTimeStamp() const override;

  static void* operator new(std::size_t size) { return detail::AllocatePart(size); }
  static void operator delete(void* block) noexcept { detail::FreePart(block); }

 private:
  struct Impl;
  CBinaryBlockAlloc(std::uint8_t* data, std::uint32_t size, const CTimeStamp& time);
  Impl* m_impl;
};

// One captured frame, audio unit or encoded picture, with a time stamp of its own.
class CBinary {
 public:
  // The holder's stamp is a copy of the block's.
  static std::unique_ptr<CBinary> FromBlock(std::unique_ptr<IBinaryBlock> block);
  static std::unique_ptr<CBinary> Create(std::unique_ptr<IBinaryBlock> block, const CTimeStamp& time);

  // Holders may also live inside other objects; a null block is refused (CException_LogicError).
  explicit CBinary(std::unique_ptr<IBinaryBlock> block);
  CBinary(std::unique_ptr<IBinaryBlock> block, const CTimeStamp& time);
  // Deep copy: the bytes are copied into a block of this library.
  CBinary(const CBinary& other);
  CBinary& operator=(const CBinary&) = delete;
  ~CBinary();

  std::uint32_t GetSize() const;
  const std::uint8_t* GetData() const;
  const CTimeStamp& GetTimeStamp() const;
  void SetTimeStamp(const CTimeStamp& time);
  const IBinaryBlock& GetBlock() const;

  static void* operator new(std::size_t size) { return detail::AllocatePart(size); }
  // Used when a constructor fails: the memory is this library's.
  static void operator delete(void* holder) noexcept { detail::FreePart(holder); }
  // Used by delete: the handle goes back through the function stored in it.
  static void operator delete(CBinary* holder, std::destroying_delete_t) noexcept;

 private:
  struct Part;
  ReleaseFunction m_release;
  Part* m_part;
};

// One decoded picture (24-bit, bottom-up) with the time stamp of the frame it came from.
class CPicture {
 public:
  static std::unique_ptr<CPicture> Create(platform::CImage&& image, const CTimeStamp& time);

  CPicture(platform::CImage&& image, const CTimeStamp& time);
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;
  ~CPicture();

  platform::CImage& GetImage();
  const platform::CImage& GetImage() const;
  const CTimeStamp& GetTimeStamp() const;
  void SetTimeStamp(const CTimeStamp& time);

  static void* operator new(std::size_t size) { return detail::AllocatePart(size); }
  static void operator delete(void* holder) noexcept { detail::FreePart(holder); }
  static void operator delete(CPicture* holder, std::destroying_delete_t) noexcept;

 private:
  struct Part;
  ReleaseFunction m_release;
  Part* m_part;
};

// A byte block without a holder time stamp (still images, audio in and out of the wavelizers).
// Move-only; empty when it holds no block.
class CBlockHandle {
 public:
  static std::unique_ptr<CBlockHandle> Create(std::unique_ptr<IBinaryBlock> block);

  CBlockHandle() noexcept;
  explicit CBlockHandle(std::unique_ptr<IBinaryBlock> block);
  CBlockHandle(CBlockHandle&& other) noexcept;
  CBlockHandle& operator=(CBlockHandle&& other) noexcept;
  CBlockHandle(const CBlockHandle&) = delete;
  CBlockHandle& operator=(const CBlockHandle&) = delete;
  ~CBlockHandle();

  bool IsEmpty() const { return m_part == nullptr; }
  // Null when empty.
  const IBinaryBlock* GetBlock() const;
  // Replaces the block (null empties the handle).
  void Reset(std::unique_ptr<IBinaryBlock> block = nullptr);

  static void* operator new(std::size_t size) { return detail::AllocatePart(size); }
  static void operator delete(void* holder) noexcept { detail::FreePart(holder); }
  static void operator delete(CBlockHandle* holder, std::destroying_delete_t) noexcept;

 private:
  struct Part;
  ReleaseFunction m_release;
  Part* m_part;
};

// The network, motion, image, audio and retry configurations of one live-taker part.
class CTakerConfigSet {
 public:
  CTakerConfigSet();
  CTakerConfigSet(const CNetworkConfig& network, const CMotionConfig& motion,
                  const CImageConfig& image, const CAudioConfig& audio);
  CTakerConfigSet(const CNetworkConfig& network, const CMotionConfig& motion,
                  const CImageConfig& image, const CAudioConfig& audio, const CRetryConfig& retry);
  CTakerConfigSet(const CTakerConfigSet& other);
  CTakerConfigSet& operator=(const CTakerConfigSet& other);
  ~CTakerConfigSet();

  bool operator==(const CTakerConfigSet& other) const;
  bool operator!=(const CTakerConfigSet& other) const { return !(*this == other); }

  const CNetworkConfig& GetNetworkConfig() const;
  const CMotionConfig& GetMotionConfig() const;
  const CImageConfig& GetImageConfig() const;
  const CAudioConfig& GetAudioConfig() const;
  const CRetryConfig& GetRetryConfig() const;

  static void* operator new(std::size_t size) { return detail::AllocatePart(size); }
  static void operator delete(void* holder) noexcept { detail::FreePart(holder); }
  static void operator delete(CTakerConfigSet* holder, std::destroying_delete_t) noexcept;

 private:
  struct Part;
  ReleaseFunction m_release;
  Part* m_part;
};

}  // namespace KestraLib
