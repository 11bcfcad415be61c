// The camera-list parser on generated recording trees of every layout, against the tree's
// manifest: numbers in listing order with their gaps, names, kinds, layouts, camera folders;
// repeated, asynchronous and stopped scans; link loops, deep chains and names that are no
// UTF-8.
#include "index/CRecordCameraListParser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "IndexTestSupport.h"
#include "TestFolder.h"
#include "index/IndexKinds.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "recordtree/RecordTree.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

namespace fs = std::filesystem;
using recordtree::CameraSpec;
using recordtree::CRecordTree;
using recordtree::ExpectedCamera;
using recordtree::FileSpec;

using testzone::Local;

void ExpectCameras(const std::vector<CameraRecordEntry>& found, const std::vector<ExpectedCamera>& expected,
                   const std::wstring& root) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(platform::WideToUtf8(expected[i].cameraFolder));
    EXPECT_EQ(found[i].number, expected[i].number);
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_EQ(found[i].rootFolder, root);
    EXPECT_EQ(found[i].cameraFolder, expected[i].cameraFolder);
    EXPECT_EQ(found[i].recordKind, expected[i].recordKind);
    EXPECT_EQ(found[i].folderLayout, expected[i].folderLayout);
  }
}

class CameraListParser : public ::testing::Test {
 protected:
  void SetUp() override { indextest::RegisterReaders(); }
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  KestraTest::CTestFolder m_folder{"index-cameras"};
};

// Cameras of every layout and kind, with the cases the numbering has to get right.
void BuildMixedTree(CRecordTree& tree) {
  const std::int64_t day = Local(2009, 10, 23, 0, 0);
  CameraSpec native{"CamA", u"Front:Door/1\\?*\"<>|", "BSIC", 1, {}};
  native.AddRecording(day + 10 * 3600, day + 11 * 3600, 300);
  native.AddRecording(day + 23 * 3600 + 58 * 60, day + 24 * 3600 + 3 * 60, 60);  // across midnight
  tree.Add(native);

  CameraSpec exported{"CamB", u"玄関カメラ", "EVNT", 2, {}};
  exported.AddRecording(day + 9 * 3600, day + 9 * 3600 + 900, 300, true);
  tree.Add(exported);

  CameraSpec snapshot{"CamC", u"snapshots", "snap", 3, {}};  // the type in lower case still counts
  snapshot.AddRecording(day + 8 * 3600, day + 8 * 3600 + 120, 60);
  tree.Add(snapshot);

  CameraSpec unreadable{"CamD", u"never read", "BSIC", 1, {}};  // takes a number, is not reported
  unreadable.AddRecording(day + 7 * 3600, day + 7 * 3600 + 600, 300);
  for (auto& leaf : unreadable.leaves)
    for (auto& file : leaf.files) file.readable = false;
  tree.Add(unreadable);

  CameraSpec second{"CamE", u"second file", "BSIC", 1, {}};  // its first file is damaged
  second.AddRecording(day + 6 * 3600, day + 6 * 3600 + 600, 300);
  second.leaves.front().files.front().readable = false;
  tree.Add(second);

  CameraSpec trigger{"TriggerEvent/CamT", u"trigger", "BSIC", 1, {}};
  trigger.AddRecording(day + 12 * 3600, day + 12 * 3600 + 600, 300);
  trigger.leaves.front().events = std::vector<recordtree::TriggerEvent>{{day + 12 * 3600 + 30, 5, 10, 20}};
  tree.Add(trigger);

  CameraSpec japanese{"日本語/カメラ１", u"カメラ１", "BSIC", 1, {}};
  japanese.AddRecording(day + 13 * 3600, day + 13 * 3600 + 300, 300);
  tree.Add(japanese);
}

TEST_F(CameraListParser, ReportsTheManifestsCamerasOfEveryLayoutInListingOrder) {
  CRecordTree tree(m_folder / "rec");
  BuildMixedTree(tree);
  // Things the walk must pass over: a pipe, a file where a folder is expected, an empty folder.
  ASSERT_EQ(mkfifo((tree.Root() / "CamA/20091023/1000/20091023100000_20091023100001.dat").c_str(), 0600), 0);
  KestraTest::CTestFolder::Write(tree.Root() / "CamF", "a file, not a folder");
  fs::create_directories(tree.Root() / "Empty/20091023/1000");
  const std::vector<ExpectedCamera> expected = tree.ReportedCameras();
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(tree.Manifest().size(), 7u);
  EXPECT_EQ(expected[3].number, 5) << "CamD consumed number 4";

  indextest::CRecordingListener listener;  // outlives the parser's worker
  CRecordCameraListParser parser;
  parser.AddListener(&listener);
  std::vector<CameraRecordEntry> cameras;
  EXPECT_TRUE(parser.Parse(tree.WideRoot(), &cameras, false));
  ExpectCameras(cameras, expected, tree.WideRoot());
  EXPECT_EQ(listener.Copy(listener.cameras), cameras);
  EXPECT_EQ(cameras[0].name, L"Front：Door／1￥？＊”＜＞｜");
  EXPECT_EQ(cameras[4].recordKind, IndexRecordKind::kTriggerEvent);
  EXPECT_EQ(cameras[4].cameraFolder, tree.WideRoot() + L"/TriggerEvent/CamT");

  // The same instance again: the same numbers, appended a second time.
  EXPECT_TRUE(parser.Parse(tree.WideRoot(), &cameras, false));
  ASSERT_EQ(cameras.size(), 12u);
  ExpectCameras(std::vector<CameraRecordEntry>(cameras.begin() + 6, cameras.end()), expected, tree.WideRoot());
}

TEST_F(CameraListParser, ARecordingFolderThatIsItselfACameraAndAsynchronousScans) {
  CRecordTree tree(m_folder / "cam");
  CameraSpec camera{"", u"itself", "BSIC", 1, {}};
  camera.AddRecording(Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 10), 300);
  tree.Add(camera);
  indextest::CRecordingListener listener;  // outlives the parser's worker
  CRecordCameraListParser parser;
  parser.AddListener(&listener);
  std::vector<CameraRecordEntry> cameras;
  EXPECT_TRUE(parser.Parse(tree.WideRoot(), &cameras, true));
  ASSERT_TRUE(indextest::WaitFor([&] { return listener.Copy(listener.cameras).size() == 1; }));
  const CameraRecordEntry found = listener.Copy(listener.cameras)[0];
  EXPECT_EQ(found.number, 1);
  EXPECT_EQ(found.cameraFolder, tree.WideRoot());
  EXPECT_EQ(found.folderLayout, FolderLayout::kNative);
  parser.Stop();  // joins the worker: the sink is complete
  EXPECT_EQ(cameras, listener.Copy(listener.cameras));
}

TEST_F(CameraListParser, ATriggerEventTreeBesideACamerasDateFoldersIsNeverScanned) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec camera{"Cam", u"cam", "BSIC", 1, {}};
  camera.AddRecording(Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 10), 300);
  tree.Add(camera);
  CameraSpec inside{"Cam/TriggerEvent/Cam1", u"inside", "BSIC", 1, {}};  // after the date folders
  inside.AddRecording(Local(2010, 1, 5, 11, 0), Local(2010, 1, 5, 11, 10), 300);
  tree.Add(inside);
  CameraSpec apart{"TriggerEvent/Cam2", u"apart", "BSIC", 1, {}};
  apart.AddRecording(Local(2010, 1, 5, 11, 0), Local(2010, 1, 5, 11, 10), 300);
  tree.Add(apart);
  CRecordCameraListParser parser;
  std::vector<CameraRecordEntry> cameras;
  parser.Parse(tree.WideRoot(), &cameras, false);
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0].cameraFolder, tree.WideRoot() + L"/Cam");
  EXPECT_EQ(cameras[0].recordKind, IndexRecordKind::kBasic);
  EXPECT_EQ(cameras[1].cameraFolder, tree.WideRoot() + L"/TriggerEvent/Cam2");
  EXPECT_EQ(cameras[1].number, 2);
  EXPECT_EQ(cameras[1].recordKind, IndexRecordKind::kTriggerEvent);
}

TEST_F(CameraListParser, AnUnregisteredReaderGivesNoCamerasAndTheNextScanTriesAgain) {
  CRecordTree tree(m_folder / "rec");
  CameraSpec camera{"Cam", u"cam", "BSIC", 1, {}};
  camera.AddRecording(Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 10), 300);
  tree.Add(camera);
  ASSERT_EQ(indextest::RunRegsvr(std::string("-u '") + KESTRA_RECORDSTORE_MODULE + "'"), 0);
  CRecordCameraListParser parser;
  std::vector<CameraRecordEntry> cameras;
  parser.Parse(tree.WideRoot(), &cameras, false);
  EXPECT_TRUE(cameras.empty());
  indextest::RegisterReaders();
  parser.Parse(tree.WideRoot(), &cameras, false);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].number, 1);
}

TEST_F(CameraListParser, StopEndsARunningScanAtItsNextTest) {
  CRecordTree tree(m_folder / "rec");
  // Many folders without cameras first: each costs the scan a millisecond's sleep (5 s in all).
  for (int i = 0; i < 5000; ++i) fs::create_directories(tree.Root() / ("a" + std::to_string(10000 + i)));
  CameraSpec camera{"zCam", u"late", "BSIC", 1, {}};
  camera.AddRecording(Local(2010, 1, 5, 10, 0), Local(2010, 1, 5, 10, 10), 300);
  tree.Add(camera);
  indextest::CRecordingListener listener;  // outlives the parser's worker
  CRecordCameraListParser parser;
  parser.AddListener(&listener);
  std::vector<CameraRecordEntry> cameras;
  parser.Parse(tree.WideRoot(), &cameras, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  parser.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));  // room for a loaded machine
  EXPECT_TRUE(cameras.empty());
  EXPECT_TRUE(listener.Copy(listener.cameras).empty());
  parser.Stop();  // a second stop does nothing
  parser.Parse(tree.WideRoot(), &cameras, false);
  EXPECT_TRUE(cameras.empty()) << "a stopped parser scans no more";
}

TEST_F(CameraListParser, LinkLoopsDeepChainsAndNamesThatAreNoUtf8) {
  CRecordTree tree(m_folder / "rec");
  const std::int64_t t = Local(2010, 1, 5, 10, 0);
  std::string deep = "deep";
  for (int i = 1; i <= 40; ++i) deep += "/d" + std::to_string(i);
  std::string shallow = "deep";
  for (int i = 1; i <= 20; ++i) shallow += "/d" + std::to_string(i);
  for (const std::string& folder : {shallow + "/camS", deep + "/camD", std::string("\xff\xfe/camX"), std::string("zCam")}) {
    CameraSpec camera{folder, u"cam", "BSIC", 1, {}};
    camera.AddRecording(t, t + 600, 300);
    tree.Add(camera);
  }
  // Loops: a link back to the root, and one to its own parent inside a camera's date folder.
  fs::create_directory_symlink(tree.Root(), tree.Root() / "aLoop");
  fs::create_directory_symlink(tree.Root() / "zCam", tree.Root() / "zCam/20100105/1000/back");
  CRecordCameraListParser parser;
  std::vector<CameraRecordEntry> cameras;
  parser.Parse(tree.WideRoot(), &cameras, false);
  std::vector<std::wstring> folders;
  for (const auto& camera : cameras) folders.push_back(camera.cameraFolder);
  // The 40-deep camera lies past the walk's bound and the one under a name that is no UTF-8
  // is left out; the link loop is walked once.
  const std::wstring root = tree.WideRoot();
  EXPECT_EQ(folders, (std::vector<std::wstring>{root + L"/" + platform::Utf8ToWide(shallow) + L"/camS",
                                                root + L"/zCam"}));
}

}  // namespace
