// Holders and exceptions crossing real module boundaries: two modules built like plug-ins,
// loaded with dlopen(RTLD_NOW | RTLD_LOCAL), each with its own copy of the core library.
#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Exception.h"
#include "KestraLib/SelfFreeing.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace KestraLib;

// A snapshot of one library's running totals of parts made and released.
struct Counts {
  std::uint64_t made = 0, released = 0;
};

class CTestModule {
 public:
  // Loads the module and looks up its entry points. A failure is stored in m_error and not thrown,
  // so the fixture can report it as a test failure.
  explicit CTestModule(const char* name) {
    const std::string path = std::string(KESTRA_OUT_DIR) + "/testmodules/" + name + ".so";
    // Never unloaded: objects of a module may live until the process ends.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
      // The function pointers stay null here, so Loaded must be checked before any of them is
      // called.
      m_error = dlerror();
      return;
    }
    Bind(makeFrame, "CoreTestModule_MakeFrame");
    Bind(destroyFrame, "CoreTestModule_DestroyFrame");
    Bind(makePicture, "CoreTestModule_MakePicture");
    Bind(makeBlockHandle, "CoreTestModule_MakeBlockHandle");
    Bind(makeConfigSet, "CoreTestModule_MakeConfigSet");
    Bind(partCounts, "CoreTestModule_PartCounts");
    Bind(throwNetworkError, "CoreTestModule_ThrowNetworkError");
  }
  // A module counts as loaded only if every symbol was found too, since Bind adds to m_error for
  // each one that is missing.
  bool Loaded() const { return m_handle && m_error.empty(); }
  const std::string& Error() const { return m_error; }
  Counts PartCounts() const {
    Counts c;
    partCounts(&c.made, &c.released);
    return c;
  }

  CBinary* (*makeFrame)(const std::uint8_t*, std::uint32_t) = nullptr;
  void (*destroyFrame)(CBinary*) = nullptr;
  CPicture* (*makePicture)(int, int) = nullptr;
  CBlockHandle* (*makeBlockHandle)(std::uint32_t) = nullptr;
  CTakerConfigSet* (*makeConfigSet)() = nullptr;
  void (*partCounts)(std::uint64_t*, std::uint64_t*) = nullptr;
  void (*throwNetworkError)() = nullptr;

 private:
  template <typename F>
  void Bind(F& function, const char* name) {
    // dlsym returns an untyped pointer, so the declared type of the member decides how the
    // function is called. It must match the module's own signature, as nothing checks it.
    function = reinterpret_cast<F>(dlsym(m_handle, name));
    if (!function) m_error += std::string("missing ") + name + "; ";
  }
  void* m_handle = nullptr;
  std::string m_error;
};

CTestModule& ModuleA() {
  // Loaded on first use and then shared by all tests, which is why the part totals carry over from
  // one test to the next.
  static CTestModule module("CoreTestModuleA");
  return module;
}
CTestModule& ModuleB() {
  static CTestModule module("CoreTestModuleB");
  return module;
}

Counts HostCounts() {
  const CPartCounts c = GetPartCounts();
  return {c.made, c.released};
}

class CrossModule : public testing::Test {
 protected:
  // Stops the test before a null entry point could be called, then takes the starting totals. The
  // modules must be loaded first, because PartCounts calls into them.
  void SetUp() override {
    ASSERT_TRUE(ModuleA().Loaded()) << ModuleA().Error();
    ASSERT_TRUE(ModuleB().Loaded()) << ModuleB().Error();
    a0 = ModuleA().PartCounts();
    b0 = ModuleB().PartCounts();
    h0 = HostCounts();
  }
  // Parts made and released since SetUp, per library.
  static Counts Since(const Counts& now, const Counts& then) {
    // For example, 12 made now and 9 at SetUp means that this test made 3.
    return {now.made - then.made, now.released - then.released};
  }
  Counts A() const { return Since(ModuleA().PartCounts(), a0); }
  Counts B() const { return Since(ModuleB().PartCounts(), b0); }
  Counts Host() const { return Since(HostCounts(), h0); }

  Counts a0, b0, h0;
};

const std::uint8_t kBytes[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88};

TEST_F(CrossModule, FrameMadeInADestroyedByTheHostGoesBackThroughA) {
  // The unique_ptr destroys the frame from host code, yet the counts below must show the parts
  // returning to A.
  std::unique_ptr<CBinary> frame(ModuleA().makeFrame(kBytes, sizeof kBytes));
  EXPECT_EQ(frame->GetSize(), sizeof kBytes);
  EXPECT_EQ(std::memcmp(frame->GetData(), kBytes, sizeof kBytes), 0);
  EXPECT_TRUE(frame->GetTimeStamp() == CTimeStamp(2010, 1, 2, 3, 4, 5, 6));
  const Counts a = A(), host = Host();
  // The handle, its part, the block and the time stamps are all A's.
  EXPECT_GE(a.made - a.released, 4u);
  frame.reset();
  // Every part A had made by then is now released, including temporaries that were already gone
  // before the reset.
  EXPECT_EQ(A().released, a.made);
  // The host's totals are compared with those taken before the reset, so the destruction alone
  // must not move them.
  EXPECT_EQ(Host().made, host.made);
  EXPECT_EQ(Host().released, host.released);
  EXPECT_EQ(B().made, 0u);
  EXPECT_EQ(B().released, 0u);
}

TEST_F(CrossModule, FrameMadeInADestroyedByBGoesBackThroughA) {
  CBinary* frame = ModuleA().makeFrame(kBytes, sizeof kBytes);
  // Proves that parts are outstanding, so the equality after the destruction means something.
  EXPECT_GT(A().made, A().released);
  // The frame now passes through two foreign libraries: made by A, held by the host and destroyed
  // by B. B's counts must still stay at zero.
  ModuleB().destroyFrame(frame);
  EXPECT_EQ(A().released, A().made);
  EXPECT_EQ(B().made, 0u);
  EXPECT_EQ(B().released, 0u);
  EXPECT_EQ(Host().made, 0u);
  EXPECT_EQ(Host().released, 0u);
}

TEST_F(CrossModule, HostCopyOfAFrameIsTheHostsOwn) {
  std::unique_ptr<CBinary> frame(ModuleA().makeFrame(kBytes, sizeof kBytes));
  {
    const CBinary copy(*frame);
    EXPECT_GT(Host().made, 0u);
    // The original goes first, while the copy lives on. If the copy shared A's block, A could not
    // have released everything, and the byte read below would come from freed memory.
    frame.reset();
    EXPECT_EQ(A().released, A().made);
    EXPECT_EQ(Host().released, 0u);
    EXPECT_EQ(copy.GetData()[4], 0x65);
  }
  // Leaving the scope destroys the copy, which returns its parts to the host.
  EXPECT_EQ(Host().released, Host().made);
}

TEST_F(CrossModule, PicturesBlocksAndConfigSetsGoBackThroughA) {
  std::unique_ptr<CPicture> picture(ModuleA().makePicture(8, 4));
  EXPECT_EQ(picture->GetImage().GetWidth(), 8);
  std::unique_ptr<CBlockHandle> block(ModuleA().makeBlockHandle(16));
  EXPECT_EQ(block->GetBlock()->GetSize(), 16u);
  std::unique_ptr<CTakerConfigSet> configs(ModuleA().makeConfigSet());
  EXPECT_EQ(configs->GetNetworkConfig().GetPort(), 554);
  // A copy made by the host compares equal and is the host's own.
  EXPECT_TRUE(CTakerConfigSet(*configs) == *configs);
  // Taken while all three objects are alive; after the resets A's releases must reach this number.
  const Counts made = A();
  picture.reset();
  block.reset();
  configs.reset();
  EXPECT_EQ(A().released, made.made);
  EXPECT_EQ(Host().made, Host().released);
  EXPECT_EQ(B().released, 0u);
}

TEST_F(CrossModule, ReleasingAPartThroughAnotherLibraryIsCaught) {
  CBinary* frame = ModuleA().makeFrame(kBytes, sizeof kBytes);
  // The host's own release function refuses the part A made.
  EXPECT_DEATH(detail::FreePart(frame), "did not make it");
  // Still owned here, so it must go back through the library that made it.
  ModuleA().destroyFrame(frame);
}

TEST_F(CrossModule, ExceptionFromACaughtByBaseAndClonedWithItsClass) {
  try {
    ModuleA().throwNetworkError();
    FAIL() << "nothing thrown";
  } catch (const CException_RetryableSystemError& e) {
    EXPECT_NE(dynamic_cast<const CException_NetworkError*>(&e), nullptr);
    EXPECT_EQ(std::wstring(e.GetWideMessage()), L"peer went away");
    EXPECT_EQ(e.GetLine(), 31);
    // The clone is made through a base reference, so a virtual call must choose the class. Slicing
    // to the caught base would fail the cast below.
    std::unique_ptr<CException> clone = e.Clone();
    EXPECT_NE(dynamic_cast<CException_NetworkError*>(clone.get()), nullptr);
    EXPECT_EQ(std::wstring(clone->GetWideMessage()), L"peer went away");
  }
  try {
    ModuleA().throwNetworkError();
  } catch (const CException& e) {
    EXPECT_NE(dynamic_cast<const CException_SystemError*>(&e), nullptr);
  }
}

TEST_F(CrossModule, ModuleWideStateIsEachModulesOwn) {
  // A's part counts move while B's and the host's copies of the same core library stay put.
  std::unique_ptr<CBinary> frame(ModuleA().makeFrame(kBytes, sizeof kBytes));
  EXPECT_GT(A().made, 0u);
  EXPECT_EQ(B().made, 0u);
  EXPECT_EQ(Host().made, 0u);
  // Different addresses show that two separate modules are loaded, and not one module opened
  // twice.
  EXPECT_NE(reinterpret_cast<void*>(ModuleA().partCounts), reinterpret_cast<void*>(ModuleB().partCounts));
}

}  // namespace
