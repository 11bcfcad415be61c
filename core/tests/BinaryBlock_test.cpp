/*
 * Tests the owners of binary data: blocks and their factories, the CBinary and CPicture holders
 * with their own time stamps, the movable CBlockHandle, and the CTakerConfigSet bundle. Two
 * questions run through them: whether an operation copies or hands over, mostly settled by
 * comparing addresses, and whether every self-freeing part is released, settled by the library's
 * made and released counters. Those counters are shared by the whole process, so a test must
 * finish its threads and destroy its holders before the totals are compared.
 */
#include "KestraLib/BinaryBlock.h"

#include "KestraLib/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

using KestraLib::CBinary;
using KestraLib::CBinaryBlockAlloc;
using KestraLib::CBlockHandle;
using KestraLib::CPicture;
using KestraLib::CTakerConfigSet;
using KestraLib::CTimeStamp;
using KestraLib::IBinaryBlock;

// The vector dies on return, so the block has to come from CreateCopy and not from Create, which
// would take over the pointer.
std::unique_ptr<IBinaryBlock> Bytes(std::initializer_list<std::uint8_t> bytes, const CTimeStamp& time) {
  std::vector<std::uint8_t> v(bytes);
  return CBinaryBlockAlloc::CreateCopy(v.data(), std::uint32_t(v.size()), time);
}

// Checks that every self-freeing part made in a scope is released by its end.
class PartBalance {
 public:
  // Declare the balance before the holders it watches: locals are destroyed in reverse order, so
  // its destructor then counts after theirs.
  PartBalance() : m_before(KestraLib::GetPartCounts()) {}
  ~PartBalance() {
    const auto after = KestraLib::GetPartCounts();
    // Compares growth and not totals, so parts that were already alive when the scope began do not
    // matter.
    EXPECT_EQ(after.made - m_before.made, after.released - m_before.released);
  }

 private:
  KestraLib::CPartCounts m_before;
};

TEST(BinaryBlockAlloc, FactoriesOwnOrCopyTheBytes) {
  PartBalance balance;
  const CTimeStamp ten(2009, 3, 5, 10, 0, 0, 0);
  // There is no delete[] in the test, because Create takes ownership of the buffer; the equal
  // address below shows that it was not copied.
  auto* buffer = new std::uint8_t[3]{1, 2, 3};
  auto owned = CBinaryBlockAlloc::Create(buffer, 3, ten);
  EXPECT_EQ(owned->GetData(), buffer);
  EXPECT_EQ(owned->GetSize(), 3u);
  EXPECT_TRUE(owned->GetTimeStamp() == ten);

  auto copy = CBinaryBlockAlloc::Clone(*owned);
  EXPECT_NE(copy->GetData(), owned->GetData());
  EXPECT_EQ(std::memcmp(copy->GetData(), buffer, 3), 0);
  EXPECT_TRUE(copy->GetTimeStamp() == ten);

  // An array on the stack can only be given to a copying factory, as an owner would try to free
  // it.
  const std::uint8_t source[2] = {9, 8};
  auto copyNow = CBinaryBlockAlloc::CreateCopyNow(source, 2);
  EXPECT_NE(copyNow->GetData(), source);
  EXPECT_EQ(copyNow->GetData()[1], 8);
  auto now = CBinaryBlockAlloc::CreateNow(new std::uint8_t[1]{7}, 1);
  EXPECT_GT(now->GetTimeStamp().GetTime(), ten.GetTime());
}

TEST(BinaryBlockAlloc, SizeZeroAndNullData) {
  PartBalance balance;
  // A zero-length new[] still returns a non-null pointer, so this case differs from the null one
  // below. Null is accepted with size 0 and refused with size 4.
  EXPECT_EQ(CBinaryBlockAlloc::Create(new std::uint8_t[0], 0, CTimeStamp())->GetSize(), 0u);
  EXPECT_EQ(CBinaryBlockAlloc::Create(nullptr, 0, CTimeStamp())->GetSize(), 0u);
  EXPECT_EQ(CBinaryBlockAlloc::CreateCopyNow(nullptr, 0)->GetSize(), 0u);
  EXPECT_THROW(CBinaryBlockAlloc::Create(nullptr, 4, CTimeStamp()), KestraLib::CException_LogicError);
  EXPECT_THROW(CBinaryBlockAlloc::CreateCopyNow(nullptr, 4), KestraLib::CException_LogicError);
}

TEST(Binary, StampIsTheHoldersOwnCopy) {
  PartBalance balance;
  const CTimeStamp ten(2009, 3, 5, 10, 0, 0, 0);
  auto frame = CBinary::FromBlock(Bytes({1, 2, 3}, ten));
  EXPECT_TRUE(frame->GetTimeStamp() == ten);
  // Moves the holder's stamp alone; the block inside must still report the original time.
  frame->SetTimeStamp(ten.AddMilliseconds(500));
  EXPECT_EQ(ten.DiffMilliseconds(frame->GetTimeStamp()), 500);
  EXPECT_TRUE(frame->GetBlock().GetTimeStamp() == ten);

  // One millisecond before 10:00:00.000 is 09:59:59.999, so the difference of 1 also crosses a
  // borrow from the seconds.
  auto stamped = CBinary::Create(Bytes({4}, ten), ten.AddMilliseconds(-1));
  EXPECT_EQ(stamped->GetTimeStamp().DiffMilliseconds(ten), 1);
  EXPECT_EQ(stamped->GetSize(), 1u);
  EXPECT_EQ(stamped->GetData()[0], 4);
}

TEST(Binary, CopyHasItsOwnBuffer) {
  PartBalance balance;
  auto original = CBinary::FromBlock(Bytes({5, 6, 7, 8}, CTimeStamp(2020, 1, 2, 3, 4, 5, 6)));
  const CBinary copy(*original);
  EXPECT_NE(copy.GetData(), original->GetData());
  EXPECT_TRUE(copy.GetTimeStamp() == original->GetTimeStamp());
  // Destroying the original first means the reads below can succeed only from the copy's own
  // buffer.
  original.reset();
  ASSERT_EQ(copy.GetSize(), 4u);
  EXPECT_EQ(copy.GetData()[0], 5);
  EXPECT_EQ(copy.GetData()[3], 8);
}

TEST(Binary, NullBlockIsRefusedWithTheTagOfItsSource) {
  // Written as try and catch because the exception's text and file are inspected; FAIL catches the
  // case where nothing is thrown.
  try {
    CBinary::FromBlock(nullptr);
    FAIL() << "no exception";
  } catch (const KestraLib::CException_LogicError& e) {
    EXPECT_STREQ(e.GetWideMessage(), L"Null block.(KeBo-93)");
    EXPECT_STREQ(e.GetFile(), "./KestraLib_BinaryBlock.cpp");
  }
  // Counting starts here and covers the two refusals below, which must not leave a part behind.
  PartBalance balance;
  EXPECT_THROW(CBinary::FromBlock(nullptr), KestraLib::CException_LogicError);
  EXPECT_THROW(CBinary::Create(nullptr, CTimeStamp()), KestraLib::CException_LogicError);
}

// A frame handed on by every owner in turn: pointer moves, a function that takes it by value,
// a queue, another thread and back. No byte and no part may be copied on the way.
TEST(Binary, HandOverThroughAChainOfOwnersCopiesNothing) {
  PartBalance balance;
  std::vector<std::uint8_t> payload(1 << 20, 0xAB);
  auto frame = CBinary::FromBlock(CBinaryBlockAlloc::CreateCopyNow(payload.data(), std::uint32_t(payload.size())));
  const std::uint8_t* bytes = frame->GetData();
  const IBinaryBlock* block = &frame->GetBlock();
  // Taken after the frame is complete, so anything made from here on would be a copy during the
  // hand-over.
  const auto madeBefore = KestraLib::GetPartCounts().made;

  // A by-value parameter is moved, not copied, when returned.
  auto pass = [](std::unique_ptr<CBinary> f) { return f; };
  std::unique_ptr<CBinary> second = pass(std::move(frame));
  EXPECT_EQ(frame, nullptr);
  std::vector<std::unique_ptr<CBinary>> queue;
  queue.push_back(std::move(second));
  std::unique_ptr<CBinary> received;
  std::thread consumer([&] { received = std::move(queue.front()); });
  // The join must precede the reads of received: it ends the consumer's access and makes its write
  // visible to this thread.
  consumer.join();

  // ASSERT and not EXPECT, since the next lines dereference the pointer.
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->GetData(), bytes);
  EXPECT_EQ(&received->GetBlock(), block);
  EXPECT_EQ(KestraLib::GetPartCounts().made, madeBefore);
}

TEST(Picture, CarriesThePictureItWasGivenAndItsStamp) {
  PartBalance balance;
  platform::CImage image;
  ASSERT_TRUE(image.Create(16, 8, 24));
  image.SetPixel(3, 2, platform::RGB(1, 2, 3));
  // Remembered before the image is moved; the same address afterwards shows that the pixels were
  // handed over, not copied.
  const std::uint8_t* bits = image.GetBits();
  const CTimeStamp stamp(2021, 6, 7, 8, 9, 10, 11);
  auto picture = CPicture::Create(std::move(image), stamp);
  EXPECT_EQ(picture->GetImage().GetBits(), bits);
  EXPECT_EQ(picture->GetImage().GetPixel(3, 2), platform::RGB(1, 2, 3));
  // With a negative pitch each following row lies at a lower address, so code that walks the rows
  // must keep the sign.
  EXPECT_LT(picture->GetImage().GetPitch(), 0);
  EXPECT_TRUE(picture->GetTimeStamp() == stamp);
  picture->SetTimeStamp(stamp.AddMilliseconds(40));
  EXPECT_EQ(stamp.DiffMilliseconds(picture->GetTimeStamp()), 40);
}

TEST(BlockHandle, EmptyFilledMovedAndReset) {
  PartBalance balance;
  CBlockHandle handle;
  EXPECT_TRUE(handle.IsEmpty());
  EXPECT_EQ(handle.GetBlock(), nullptr);
  handle.Reset(Bytes({1, 2}, CTimeStamp()));
  ASSERT_FALSE(handle.IsEmpty());
  const IBinaryBlock* block = handle.GetBlock();
  CBlockHandle moved(std::move(handle));
  // A handle that was moved from must be empty, or two handles would own the same block.
  EXPECT_TRUE(handle.IsEmpty());
  EXPECT_EQ(moved.GetBlock(), block);
  CBlockHandle assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.GetBlock(), block);
  assigned.Reset();
  EXPECT_TRUE(assigned.IsEmpty());

  auto heap = CBlockHandle::Create(Bytes({3}, CTimeStamp()));
  EXPECT_EQ(heap->GetBlock()->GetData()[0], 3);
}

TEST(TakerConfigSet, EqualityCopiesAndGetters) {
  PartBalance balance;
  EXPECT_TRUE(CTakerConfigSet() == CTakerConfigSet());
  const KestraLib::CNetworkConfig network(L"192.0.2.1", 80, L"user", L"secret");
  const KestraLib::CMotionConfig motion(L"H264", L"Rtp", L"30", 640, 480);
  // The image configuration is default-constructed and no retry configuration is passed, so both
  // must come back as not valid.
  const CTakerConfigSet four(network, motion, KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"AAC", L"Rtp"));
  EXPECT_FALSE(four == CTakerConfigSet());
  EXPECT_TRUE(four.GetNetworkConfig() == network);
  EXPECT_TRUE(four.GetMotionConfig() == motion);
  EXPECT_FALSE(four.GetImageConfig().IsValid());
  EXPECT_EQ(four.GetAudioConfig().GetFormat(), L"AAC");
  EXPECT_FALSE(four.GetRetryConfig().IsValid());

  const KestraLib::CRetryConfig retry(KestraLib::CRetryConfig::enRetryMode(0), 3, 5);
  // Differs from four only in the retry configuration, so the inequality shows that the comparison
  // includes it.
  const CTakerConfigSet five(network, motion, KestraLib::CImageConfig(), KestraLib::CAudioConfig(L"AAC", L"Rtp"), retry);
  EXPECT_FALSE(five == four);
  EXPECT_EQ(five.GetRetryConfig().GetTimes(), 3);

  auto heap = std::make_unique<CTakerConfigSet>(five);
  EXPECT_TRUE(*heap == five);
  CTakerConfigSet assigned;
  assigned = *heap;
  // The source is gone before the comparison, so assigned cannot be sharing its data.
  heap.reset();
  EXPECT_TRUE(assigned == five);
  // Self-assignment must leave the content intact.
  assigned = assigned;
  EXPECT_TRUE(assigned == five);
}

TEST(PartCounts, EveryHolderReleasesWhatItMade) {
  // Reads the parts alive at a given moment, which PartBalance cannot do, as it compares just at
  // the end of its scope.
  auto live = [] {
    const auto c = KestraLib::GetPartCounts();
    return c.made - c.released;
  };
  const auto before = live();
  // The temporary stamp is destroyed at the end of this statement, so live() below counts only
  // what the holder keeps.
  auto heap = CBinary::FromBlock(Bytes({1}, CTimeStamp()));
  const auto withHeap = live();
  {
    CBinary member(Bytes({2}, CTimeStamp()));
    // A holder inside another object has no heap handle: one part fewer.
    EXPECT_EQ(live() - withHeap + 1, withHeap - before);
  }
  // Leaving the inner scope must release all the member's parts and none of the heap holder's.
  EXPECT_EQ(live(), withHeap);
  heap.reset();
  EXPECT_EQ(live(), before);
}

}  // namespace
