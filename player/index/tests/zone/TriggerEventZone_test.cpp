// Trigger-event times in a zone with summer time. A process of its own: the trigger-event
// reader fixes its local base time on first use, in the zone then in force.
#include <gtest/gtest.h>

#include <cstdio>

#include "../IndexTestSupport.h"
#include "TestFolder.h"
#include "index/CCameraRecordInfo.h"
#include "recordtree/RecordTree.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

using recordtree::CameraSpec;
using recordtree::CRecordTree;
using recordtree::TriggerEvent;

using testzone::DateCommand;

TEST(TriggerEventZones, ASummerEventReadsTheInstantOfTheDateCommand) {
  testzone::CScopedZone zone("Europe/Berlin");  // before the reader first computes its base
  indextest::RegisterReaders();
  KestraTest::CTestFolder folder("index-berlin");
  CRecordTree tree(folder / "rec");
  CameraSpec camera{"TriggerEvent/Cam", u"t", "BSIC", 1, {}};
  const std::int64_t event = DateCommand("Europe/Berlin", "2009-07-15 12:00:00");
  ASSERT_GT(event, 0) << "date(1) gave no time";
  camera.AddRecording(event - 120, event + 180, 60);
  camera.Leaf(camera.LeafOf(event)).events = std::vector<TriggerEvent>{{event, 0, 30, 60}};
  tree.Add(camera);
  CCameraRecordInfo info;
  const CameraRecordEntry entry{1, L"t", tree.WideRoot(), tree.WideRoot() + L"/TriggerEvent/Cam", 4, 1};
  info.SelectCamera(entry);
  std::int64_t begin = 0, end = 0;
  ASSERT_TRUE(info.FindTriggerEventWindow(2009, 7, 15, 12, 0, 0, begin, end)) << camera.LeafOf(event);
  EXPECT_EQ(begin, event - 30);
  EXPECT_EQ(end, event + 60);
  EXPECT_EQ(info.GetTriggerFileList(2009, 7, 15, 12, 0, 0, false, begin, end).size(), 3u);  // ends inclusive
}

}  // namespace
