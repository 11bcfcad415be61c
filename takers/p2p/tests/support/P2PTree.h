// A run-time tree of the P2P taker for one test: the bridge (and the taker with its error
// table) beside a VodavoDORi folder that holds the stand-in kit, all hard links into the
// build (copies where the file system refuses), so that the kit the test steers is the very
// one the bridge loads. KitControl binds the stand-in's test functions.
#pragma once

#include "p2pkit/KitControl.h"

#include <filesystem>
#include <string>

namespace p2p_test {

struct TreeOptions {
  const char* bridge = "KestraLib/RuzEruBridge.so";  // under build/out, installed as RuzEruBridge.so
  bool kit = true;                                    // VodavoDORi/libP2PAVCore.so
  bool taker = false;                                 // LiveRozuziRuzEru.so and ErrorParse.xml
  // A loaded module keeps the path it was first loaded by, and a hard link is that same module:
  // a tree whose taker must find its own bridge gets a copy of the taker instead.
  bool copyTaker = false;
};

class CP2PTree {
 public:
  explicit CP2PTree(const TreeOptions& options = {});
  ~CP2PTree();
  CP2PTree(const CP2PTree&) = delete;
  CP2PTree& operator=(const CP2PTree&) = delete;

  const std::filesystem::path& Folder() const { return m_folder; }
  std::wstring FolderWithSeparator() const { return m_folder.wstring() + L"/"; }
  std::filesystem::path Bridge() const { return m_folder / "RuzEruBridge.so"; }

 private:
  std::filesystem::path m_folder;
};

// The stand-in kit's control functions; the kit stays loaded for the process.
struct KitControl {
  KitResetFn Reset;
  KitSetConnectResultFn SetConnectResult;
  KitSetPasswordFn SetPassword;
  KitSetConnectedBitsFn SetConnectedBits;
  KitSetAutoStatusFn SetAutoStatus;
  KitHoldCompletionsFn HoldCompletions;
  KitPostStatusFn PostStatus;
  KitPostFrameFn PostFrame;
  KitPostAnswerFn PostAnswer;
  KitSetFaultFn SetFault;
  KitCallCountFn CallCount;
  KitLastArgumentFn LastArgument;
  KitLastOnKitThreadFn LastOnKitThread;
  KitWaitForCallsFn WaitForCalls;
  KitDrainFn Drain;
  KitLastPasswordFn LastPassword;
};

// Loads the build's stand-in kit (the same file the trees link) and binds its functions.
const KitControl& Kit();

// The frame-information record of a frame: codec id, then the flags byte.
struct FrameInfoRecord {
  unsigned char bytes[4];
};
FrameInfoRecord MakeFrameInfo(int codec, unsigned char flags = 0);

}  // namespace p2p_test
