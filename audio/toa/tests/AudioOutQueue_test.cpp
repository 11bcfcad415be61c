// The sending thread's queue and the RTP maker, without a stream.
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/NetworkConfig.h"
#include "toa/BinarySender.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<KestraLib::CBlockHandle> Block(std::uint8_t fill, std::uint32_t size) {
  const std::vector<std::uint8_t> bytes(size, fill);
  return KestraLib::CBlockHandle::Create(KestraLib::CBinaryBlockAlloc::CreateCopyNow(bytes.data(), size));
}

TEST(AudioOutQueue, SixQueuedBlocksLeaveOnlyTheNewest) {
  toa::CAudioOutThread thread(KestraLib::CNetworkConfig(L"127.0.0.1", 1, L"", L""), KestraLib::CAudioOutConfig(), nullptr);
  for (std::uint8_t i = 1; i <= 6; ++i) thread.PutAudio(Block(i, 100));
  std::vector<std::uint8_t> buffer;
  ASSERT_TRUE(thread.TakeNext(&buffer));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(100, 6));
  EXPECT_FALSE(thread.TakeNext(&buffer));
  // Four or fewer go out oldest first; empty blocks are consumed without a trace.
  thread.PutAudio(Block(1, 10));
  thread.PutAudio(Block(9, 0));
  thread.PutAudio(nullptr);
  thread.PutAudio(Block(2, 10));
  ASSERT_TRUE(thread.TakeNext(&buffer));
  EXPECT_EQ(buffer.front(), 1);
  ASSERT_TRUE(thread.TakeNext(&buffer));
  EXPECT_EQ(buffer.front(), 2);
  EXPECT_FALSE(thread.TakeNext(&buffer));
}

// Blocks put while no worker takes them (before the start, or after the thread has ended) are
// bounded: what the worker would send of them, the newest, stays.
TEST(AudioOutQueue, BlocksPutWhileNothingTakesThemAreBounded) {
  toa::CAudioOutThread thread(KestraLib::CNetworkConfig(L"127.0.0.1", 1, L"", L""), KestraLib::CAudioOutConfig(), nullptr);
  for (int i = 1; i <= 200; ++i) thread.PutAudio(Block(static_cast<std::uint8_t>(i), 1000));
  EXPECT_LE(thread.QueuedBlocks(), 5u);
  std::vector<std::uint8_t> buffer;
  ASSERT_TRUE(thread.TakeNext(&buffer));
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(1000, 200));
  EXPECT_FALSE(thread.TakeNext(&buffer));
}

TEST(RtpMaker, PacketsOfTheQueuedFrames) {
  toa::CRtpMaker maker;
  maker.Reset();
  EXPECT_LE(maker.timestamp, 32767u);
  EXPECT_LE(maker.ssrc, 32767u);
  const std::uint16_t sequence = maker.sequence;
  const std::uint32_t timestamp = maker.timestamp;
  const std::uint8_t* packet = nullptr;
  EXPECT_EQ(maker.NextPacket(&packet, true), 0);  // nothing queued
  EXPECT_FALSE(maker.AddFrame(nullptr, 10, 1));
  const std::vector<std::uint8_t> big(2000, 0x5A);
  ASSERT_TRUE(maker.AddFrame(big.data(), 2000, 9000));
  ASSERT_EQ(maker.NextPacket(&packet, true), 12 + 1460);  // the rest of the frame is dropped
  EXPECT_EQ(packet[0], 0x80);
  EXPECT_EQ(packet[1], 0x80 | 97);
  EXPECT_EQ((packet[2] << 8) | packet[3], sequence);
  EXPECT_EQ((std::uint32_t{packet[4]} << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7], timestamp + 9000);
  EXPECT_EQ(maker.sequence, static_cast<std::uint16_t>(sequence + 1));
  EXPECT_EQ(maker.NextPacket(&packet, false), 0);
}

}  // namespace
