#include "P2PTree.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace p2p_test {
namespace {

void LinkOrCopy(const fs::path& from, const fs::path& to, bool copy = false) {
  std::error_code error;
  // A failed link, for instance across file systems, is no failure yet: the copy below gets its
  // turn, and only its error is reported.
  if (!copy) fs::create_hard_link(from, to, error);
  if (copy || error) {
    error.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  }
  if (error) ADD_FAILURE() << "cannot place " << from << " at " << to << ": " << error.message();
}

template <class F>
F Bind(void* kit, const char* name) {
  void* symbol = dlsym(kit, name);
  if (symbol == nullptr) ADD_FAILURE() << "the stand-in kit lacks " << name;
  return reinterpret_cast<F>(symbol);
}

}  // namespace

CP2PTree::CP2PTree(const TreeOptions& options) {
  static std::atomic<int> serial{0};
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  // The process id separates test programs running side by side and the serial separates trees
  // within one: process 4242 makes p2p-tree-4242-0, then p2p-tree-4242-1.
  m_folder = fs::path(base ? base : "/tmp") /
             ("p2p-tree-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  // Process ids come round again, and a hard link cannot be made over a file left behind.
  fs::remove_all(m_folder);
  fs::create_directories(m_folder / "VodavoDORi");
  const fs::path out = KESTRA_OUT_DIR;
  LinkOrCopy(out / options.bridge, Bridge());
  if (options.kit) LinkOrCopy(fs::path(P2P_KIT_FILE), m_folder / "VodavoDORi" / "libP2PAVCore.so");
  if (options.taker) {
    LinkOrCopy(out / "KestraLib" / "LiveRozuziRuzEru.so", m_folder / "LiveRozuziRuzEru.so", options.copyTaker);
    LinkOrCopy(out / "KestraLib" / "ErrorParse.xml", m_folder / "ErrorParse.xml");
  }
}

CP2PTree::~CP2PTree() {
  std::error_code error;
  // The error_code form keeps the destructor from throwing. A module already loaded from here
  // stays mapped after its file is removed.
  fs::remove_all(m_folder, error);
}

const KitControl& Kit() {
  static const KitControl control = [] {
    void* kit = dlopen(P2P_KIT_FILE, RTLD_NOW | RTLD_LOCAL);
    if (kit == nullptr) ADD_FAILURE() << "cannot load the stand-in kit: " << dlerror();
    KitControl c{};
    // Leaves every pointer null after the recorded failure.
    if (kit == nullptr) return c;
    c.Reset = Bind<KitResetFn>(kit, "kit_Reset");
    c.SetConnectResult = Bind<KitSetConnectResultFn>(kit, "kit_SetConnectResult");
    c.SetPassword = Bind<KitSetPasswordFn>(kit, "kit_SetPassword");
    c.SetConnectedBits = Bind<KitSetConnectedBitsFn>(kit, "kit_SetConnectedBits");
    c.SetAutoStatus = Bind<KitSetAutoStatusFn>(kit, "kit_SetAutoStatus");
    c.HoldCompletions = Bind<KitHoldCompletionsFn>(kit, "kit_HoldCompletions");
    c.PostStatus = Bind<KitPostStatusFn>(kit, "kit_PostStatus");
    c.PostFrame = Bind<KitPostFrameFn>(kit, "kit_PostFrame");
    c.PostAnswer = Bind<KitPostAnswerFn>(kit, "kit_PostAnswer");
    c.SetFault = Bind<KitSetFaultFn>(kit, "kit_SetFault");
    c.CallCount = Bind<KitCallCountFn>(kit, "kit_CallCount");
    c.LastArgument = Bind<KitLastArgumentFn>(kit, "kit_LastArgument");
    c.LastOnKitThread = Bind<KitLastOnKitThreadFn>(kit, "kit_LastOnKitThread");
    c.WaitForCalls = Bind<KitWaitForCallsFn>(kit, "kit_WaitForCalls");
    c.Drain = Bind<KitDrainFn>(kit, "kit_Drain");
    c.LastPassword = Bind<KitLastPasswordFn>(kit, "kit_LastPassword");
    return c;
  }();
  return control;
}

FrameInfoRecord MakeFrameInfo(int codec, unsigned char flags) {
  FrameInfoRecord record{};
  const std::uint16_t id = static_cast<std::uint16_t>(codec);
  // The id takes the first two bytes in the machine's byte order, cut to 16 bits. The fourth byte
  // stays zero.
  std::memcpy(record.bytes, &id, sizeof id);
  record.bytes[2] = flags;
  return record;
}

}  // namespace p2p_test
