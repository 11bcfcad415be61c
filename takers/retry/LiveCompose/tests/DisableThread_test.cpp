// The disable-thread state machine, cell by cell, over an inner thread that the test drives.
#include "DisableThreadImpl.h"
#include "testhost/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using namespace KestraLib;
using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;
using LiveCompose::CDisableThread;

// The test's handle on one inner thread; it outlives the thread, which the machine frees.
class CInnerControl {
 public:
  // Only notes the request. The thread counts as running until End, which lets a test hold the
  // machine in a stopping state for as long as it needs.
  void RequestStop() { m_stop = true; }
  bool IsRequiredStop() const { return m_stop; }
  void Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // INFINITE is a marker and not a length of time, so it takes the wait without a limit. Both
    // waits test m_ended, so an End that came earlier lets them return at once.
    if (milliseconds == INFINITE) m_changed.wait(lock, [&] { return m_ended; });
    else m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_ended; });
  }
  bool IsRunning() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_ended;
  }
  // The flag changes under the mutex that the waiters hold while they test it, so the wake-up
  // cannot fall between their test and their sleep. A second End changes nothing.
  void End() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
    m_changed.notify_all();
  }

 private:
  // Kept apart from m_ended and outside the mutex, because no wait depends on it.
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_ended = false;
};

// An inner thread that runs until the test ends it.
class CFakeInner final : public IThread {
 public:
  explicit CFakeInner(std::shared_ptr<CInnerControl> control) : m_control(std::move(control)) {}
  void RequestStop() override { m_control->RequestStop(); }
  bool IsRequiredStop() const override { return m_control->IsRequiredStop(); }
  void BlockWhileRunning(DWORD milliseconds) override { m_control->Wait(milliseconds); }
  bool IsRunning() const override { return m_control->IsRunning(); }

 private:
  // Shared with the starter's list, so the test can still read the flags after the machine has
  // freed the thread.
  std::shared_ptr<CInnerControl> m_control;
};

// A machine whose starter makes fake inner threads; the test keeps a view of each.
class CTestMachine final : public CDisableThread {
 public:
  // The members are built before this body runs, so the starter exists when its address is handed
  // over.
  explicit CTestMachine(INetworkThreadCallback* client) : CDisableThread(client) { SetStarter(&m_starter); }
  // The fake threads must be ended first, since a stop request alone does not end them and a wait
  // for them would not return. Shutdown belongs in this destructor because m_starter is destroyed
  // before the base class destructor runs.
  ~CTestMachine() override {
    EndAll();
    Shutdown();
  }
  void EndAll() {
    std::lock_guard<std::mutex> lock(m_starter.mutex);
    for (const auto& inner : m_starter.made) inner->End();
  }
  // Counts the inner threads made since construction, ended ones included; a failed start is not
  // counted.
  std::size_t Starts() {
    std::lock_guard<std::mutex> lock(m_starter.mutex);
    return m_starter.made.size();
  }
  // Null until a first start succeeds. The pointer stays good for the life of the machine, because
  // the list keeps its entries.
  CInnerControl* Last() {
    std::lock_guard<std::mutex> lock(m_starter.mutex);
    return m_starter.made.empty() ? nullptr : m_starter.made.back().get();
  }
  // Opens the inner state to the store tests, which call Store and Bad directly.
  Impl& Machine() { return GetImpl(); }
  bool failStart = false;

 private:
  struct Starter final : IThreadStarter {
    explicit Starter(CTestMachine& owner) : owner(owner) {}
    // A failing start throws before it sets the holder or adds to the list, so the machine is left
    // without an inner thread and Starts does not change.
    void Start(std::unique_ptr<IThread>& holder) override {
      if (owner.failStart) throw CException_NetworkError("$Rev: 1 $", "Starter", 1, L"no stream");
      auto control = std::make_shared<CInnerControl>();
      holder = std::make_unique<CFakeInner>(control);
      std::lock_guard<std::mutex> lock(mutex);
      made.push_back(std::move(control));
    }
    CTestMachine& owner;
    // Guards the list, not failStart, which a test sets before it starts the machine.
    std::mutex mutex;
    std::vector<std::shared_ptr<CInnerControl>> made;
  } m_starter{*this};
};

// The two stopping values differ in what was asked for, which decides how a stop without an error
// ends: in OnEnterDisable or in the final stop.
enum class From { Running, StoppingForDisable, StoppingForStop, Disable, Finish };
// StopNull and StopError are the same callback without and with an error.
enum class Input {
  AfterThreadStart, EnterEnable, EnterConnect, EnterWork, EnterCleanup, EnterSleep, StopNull, StopError,
  EnterDisable, GetCallback, RequestStop, RequestEnable, RequestDisable
};
// What the cell does: Ignored (nothing reaches the client, the state stays), Forwarded (the
// client gets the event), Bad (finish with the bad-state error of the line), Stored (finish
// with a copy of the error), Finished (finish without error), ToStopping (the inner thread is
// asked to stop), ToDisable (OnEnterDisable), ToRunning (a new inner thread starts).
enum class Outcome { Ignored, Forwarded, Bad, Stored, Finished, ToStopping, ToDisable, ToRunning };

// The line matters for Bad alone and stays 0 for the other outcomes.
struct Cell {
  From from;
  Input input;
  Outcome outcome;
  int line = 0;
};

const char* Name(From f) {
  // Indexed by the enum value, so the order here must follow the order of From.
  static const char* names[] = {"Running", "StoppingForDisable", "StoppingForStop", "Disable", "Finish"};
  return names[int(f)];
}

const char* Name(Input i) {
  // The same holds for Input: a value added to the enum needs its name at the same position.
  static const char* names[] = {"AfterThreadStart", "EnterEnable", "EnterConnect", "EnterWork", "EnterCleanup",
                                "EnterSleep", "StopNull", "StopError", "EnterDisable", "GetCallback",
                                "RequestStop", "RequestEnable", "RequestDisable"};
  return names[int(i)];
}

class DisableThreadCells : public testing::TestWithParam<Cell> {
 protected:
  // Brings a new machine into the state through its public calls. The client events this causes
  // are left out later by counting the records before the input.
  void Reach(From from) {
    switch (from) {
      case From::Running: m.SetEnable(true); break;
      // The inner thread is asked to stop but not ended, and no stop is reported, so the machine
      // stays in this state.
      case From::StoppingForDisable: m.SetEnable(true); m.RequestDisable(); break;
      case From::StoppingForStop: m.SetEnable(true); m.RequestStop(); break;
      case From::Disable: m.SetEnable(false); break;
      case From::Finish: {
        m.SetEnable(true);
        const CException_NetworkError first("$Rev: 9 $", "Inner", 9, L"first");
        m.OnBeforeThreadStop(CTimeStamp(), &first);
        break;
      }
    }
  }

  // Feeds one event or request to the machine. Only GetCallback has a result to hand back; the
  // other inputs return null.
  INetworkThreadCallback* Apply(Input input) {
    const CTimeStamp t;
    const CException_NetworkError error("$Rev: 7 $", "Inner", 77, L"inner failed");
    switch (input) {
      case Input::AfterThreadStart: m.OnAfterThreadStart(t); break;
      case Input::EnterEnable: m.OnEnterEnable(t); break;
      case Input::EnterConnect: m.OnEnterConnect(t); break;
      case Input::EnterWork: m.OnEnterWork(t); break;
      case Input::EnterCleanup: m.OnEnterCleanup(t); break;
      case Input::EnterSleep: m.OnEnterSleep(t, &error); break;
      case Input::StopNull: m.OnBeforeThreadStop(t, nullptr); break;
      case Input::StopError: m.OnBeforeThreadStop(t, &error); break;
      case Input::EnterDisable: m.OnEnterDisable(t); break;
      case Input::GetCallback: return m.GetCallback();
      case Input::RequestStop: m.RequestStop(); break;
      case Input::RequestEnable: m.RequestEnable(); break;
      case Input::RequestDisable: m.RequestDisable(); break;
    }
    return nullptr;
  }

  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client{journal};
  // Declared last and so destroyed first, while the client and the journal it reports to still
  // exist.
  CTestMachine m{&client};
};

// Gives the call expected for a forwarded input. The default stands for EnterSleep, which holds
// because only the five enter inputs are marked Forwarded in the table.
Call Forwarded(Input input) {
  switch (input) {
    case Input::EnterEnable: return Call::EnterEnable;
    case Input::EnterConnect: return Call::EnterConnect;
    case Input::EnterWork: return Call::EnterWork;
    case Input::EnterCleanup: return Call::EnterCleanup;
    default: return Call::EnterSleep;
  }
}

TEST_P(DisableThreadCells, Cell) {
  const Cell cell = GetParam();
  Reach(cell.from);
  // Reach has already caused events, a start among them; what lies beyond this count comes from
  // the input under test.
  const std::size_t before = journal.Records(Stream::Motion).size();
  const bool runningBefore = m.IsRunning();
  const std::size_t startsBefore = m.Starts();
  // Taken before the input, because afterwards Last could be a newly started thread. It is null in
  // the Disable state, where nothing was ever started.
  CInnerControl* inner = m.Last();
  const bool stopAskedBefore = inner && inner->IsRequiredStop();
  INetworkThreadCallback* given = Apply(cell.input);
  const auto all = journal.Records(Stream::Motion);
  const std::vector<KestraTest::CCallRecord> added(all.begin() + long(before), all.end());

  // The returned pointer is checked apart from the outcome, since a cell can have both: in
  // Disable, GetCallback returns null and also finishes with bad state 420.
  if (cell.input == Input::GetCallback) {
    const bool delivers = cell.from != From::Disable && cell.from != From::Finish;
    EXPECT_EQ(given, delivers ? &client : nullptr);
  }
  switch (cell.outcome) {
    case Outcome::Ignored:
      EXPECT_TRUE(added.empty());
      EXPECT_EQ(m.IsRunning(), runningBefore);
      EXPECT_EQ(m.Starts(), startsBefore);
      if (inner) {
        // The flag must be unchanged, not clear: in a stopping state it was set before the input.
        EXPECT_EQ(inner->IsRequiredStop(), stopAskedBefore);
      }
      break;
    case Outcome::Forwarded:
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].call, Forwarded(cell.input));
      EXPECT_EQ(m.IsRunning(), runningBefore);
      break;
    // A bad state reaches the client as its final stop, with a logic error that names the line of
    // the cell.
    case Outcome::Bad: {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].call, Call::ThreadStop);
      const auto* error = added[0].ErrorAs<CException_LogicError>();
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->GetLine(), cell.line);
      EXPECT_STREQ(error->GetRevision(), "$Rev: 1148 $");
      EXPECT_NE(std::string(error->GetFile()).find("DisableThread"), std::string::npos);
      EXPECT_EQ(std::wstring(error->GetWideMessage()).rfind(L"Bad State.(" + std::to_wstring(cell.line) + L")", 0), 0u)
          << error->what();
      EXPECT_FALSE(m.IsRunning());
      break;
    }
    case Outcome::Stored: {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].call, Call::ThreadStop);
      const auto* error = added[0].ErrorAs<CException_NetworkError>();
      ASSERT_NE(error, nullptr);
      // The client gets the error that Apply passed in, with its own line, and not a bad-state
      // error.
      EXPECT_EQ(error->GetLine(), 77);
      EXPECT_FALSE(m.IsRunning());
      break;
    }
    case Outcome::Finished:
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].call, Call::ThreadStop);
      EXPECT_EQ(added[0].error, nullptr);
      EXPECT_FALSE(m.IsRunning());
      break;
    // The client hears nothing yet, and the machine counts as running until the inner thread
    // reports its stop.
    case Outcome::ToStopping:
      EXPECT_TRUE(added.empty());
      EXPECT_TRUE(m.IsRunning());
      ASSERT_NE(inner, nullptr);
      EXPECT_TRUE(inner->IsRequiredStop());
      break;
    case Outcome::ToDisable:
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].call, Call::EnterDisable);
      // A disabled machine does not count as running, although it has not finished and can be
      // enabled again.
      EXPECT_FALSE(m.IsRunning());
      break;
    case Outcome::ToRunning:
      // The enter events come from the inner thread, and the fake one sends none, so a new start
      // is seen in the counter alone.
      EXPECT_TRUE(added.empty());
      EXPECT_TRUE(m.IsRunning());
      EXPECT_EQ(m.Starts(), startsBefore + 1);
      break;
  }
}

using F = From;
using I = Input;
using O = Outcome;
// The state-by-event table, every cell.
const Cell kCells[] = {
    {F::Running, I::AfterThreadStart, O::Ignored},
    {F::Running, I::EnterEnable, O::Forwarded},
    {F::Running, I::EnterConnect, O::Forwarded},
    {F::Running, I::EnterWork, O::Forwarded},
    {F::Running, I::EnterCleanup, O::Forwarded},
    {F::Running, I::EnterSleep, O::Forwarded},
    {F::Running, I::StopNull, O::Bad, 167},
    {F::Running, I::StopError, O::Stored},
    {F::Running, I::EnterDisable, O::Bad, 182},
    {F::Running, I::GetCallback, O::Ignored},
    {F::Running, I::RequestStop, O::ToStopping},
    {F::Running, I::RequestEnable, O::Ignored},
    {F::Running, I::RequestDisable, O::ToStopping},

    {F::StoppingForDisable, I::AfterThreadStart, O::Ignored},
    {F::StoppingForDisable, I::EnterEnable, O::Forwarded},
    {F::StoppingForDisable, I::EnterConnect, O::Forwarded},
    {F::StoppingForDisable, I::EnterWork, O::Forwarded},
    {F::StoppingForDisable, I::EnterCleanup, O::Forwarded},
    {F::StoppingForDisable, I::EnterSleep, O::Forwarded},
    {F::StoppingForDisable, I::StopNull, O::ToDisable},
    {F::StoppingForStop, I::StopNull, O::Finished},
    {F::StoppingForDisable, I::StopError, O::Stored},
    {F::StoppingForDisable, I::EnterDisable, O::Bad, 305},
    {F::StoppingForDisable, I::GetCallback, O::Ignored},
    {F::StoppingForDisable, I::RequestStop, O::Ignored},
    {F::StoppingForDisable, I::RequestEnable, O::Ignored},
    {F::StoppingForDisable, I::RequestDisable, O::Ignored},

    {F::Disable, I::AfterThreadStart, O::Bad, 368},
    {F::Disable, I::EnterEnable, O::Bad, 372},
    {F::Disable, I::EnterConnect, O::Bad, 376},
    {F::Disable, I::EnterWork, O::Bad, 380},
    {F::Disable, I::EnterCleanup, O::Bad, 384},
    {F::Disable, I::EnterSleep, O::Bad, 391},
    {F::Disable, I::StopNull, O::Bad, 399},
    {F::Disable, I::StopError, O::Stored},
    {F::Disable, I::EnterDisable, O::Bad, 414},
    {F::Disable, I::GetCallback, O::Bad, 420},
    {F::Disable, I::RequestStop, O::Finished},
    {F::Disable, I::RequestEnable, O::ToRunning},
    {F::Disable, I::RequestDisable, O::Ignored},

    {F::Finish, I::AfterThreadStart, O::Ignored},
    {F::Finish, I::EnterEnable, O::Ignored},
    {F::Finish, I::EnterConnect, O::Ignored},
    {F::Finish, I::EnterWork, O::Ignored},
    {F::Finish, I::EnterCleanup, O::Ignored},
    {F::Finish, I::EnterSleep, O::Ignored},
    {F::Finish, I::StopNull, O::Ignored},
    {F::Finish, I::StopError, O::Ignored},
    {F::Finish, I::EnterDisable, O::Ignored},
    {F::Finish, I::GetCallback, O::Ignored},
    {F::Finish, I::RequestStop, O::Ignored},
    {F::Finish, I::RequestEnable, O::Ignored},
    {F::Finish, I::RequestDisable, O::Ignored},
};

INSTANTIATE_TEST_SUITE_P(Table, DisableThreadCells, testing::ValuesIn(kCells),
                         [](const testing::TestParamInfo<Cell>& info) {
                           // Test names must be unique within the suite. The table holds each pair
                           // of state and input once, giving names such as Running_StopNull.
                           return std::string(Name(info.param.from)) + "_" + Name(info.param.input);
                         });

// The stored error is a copy of its own kind; a later error replaces it, a bad state never.
TEST(DisableThreadStore, CopiesReplacesAndKeeps) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client(journal);
  CTestMachine m(&client);
  auto& impl = m.Machine();

  const CException_CameraError camera("$Rev: 3 $", "Cam", 33, L"camera");
  impl.Store(camera);
  ASSERT_NE(dynamic_cast<const CException_CameraError*>(impl.stored.get()), nullptr);
  // A different address shows that the machine keeps its own object and not a pointer to the
  // caller's.
  EXPECT_NE(impl.stored.get(), static_cast<const std::exception*>(&camera));
  EXPECT_EQ(dynamic_cast<const CException*>(impl.stored.get())->GetLine(), 33);

  const std::runtime_error plain("plain text");
  impl.Store(plain);
  // An exception from outside the library is kept too, with its text, and is not turned into a
  // CException.
  EXPECT_EQ(dynamic_cast<const CException*>(impl.stored.get()), nullptr);
  EXPECT_STREQ(impl.stored->what(), "plain text");

  // The temporary is gone after this statement, so the check that follows reads the stored copy.
  impl.Store(std::bad_alloc());
  EXPECT_NE(dynamic_cast<const std::bad_alloc*>(impl.stored.get()), nullptr);

  impl.Bad(167);  // a stored error stays
  EXPECT_NE(dynamic_cast<const std::bad_alloc*>(impl.stored.get()), nullptr);

  // Emptied first, because Bad gives way to whatever is already stored.
  impl.stored.reset();
  impl.Bad(399);
  impl.Bad(420);  // the first bad state stays
  EXPECT_EQ(dynamic_cast<const CException*>(impl.stored.get())->GetLine(), 399);
}

// The stored error of a bad state is what the finish reports, not a later inner error.
TEST(DisableThreadStore, BadStateIsReportedOnceAndNotReplaced) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client(journal);
  CTestMachine m(&client);
  m.SetEnable(false);
  m.OnEnterWork(CTimeStamp());  // bad 380
  const CException_NetworkError later("$Rev: 7 $", "Inner", 77, L"later");
  // The machine has finished by now, so this second stop must neither reach the client nor touch
  // the stored error.
  m.OnBeforeThreadStop(CTimeStamp(), &later);
  const auto stops = journal.Records(Stream::Motion, Call::ThreadStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].ErrorAs<CException_LogicError>()->GetLine(), 380);
  // The error can still be read from the machine after it was reported.
  EXPECT_EQ(dynamic_cast<const CException*>(m.GetStoredError())->GetLine(), 380);
}

// The client gets its start event even though no inner thread is made; starting disabled is a
// start followed by a disable.
TEST(DisableThreadCycle, SetEnableFalseReportsStartThenDisable) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client(journal);
  CTestMachine m(&client);
  m.SetEnable(false);
  EXPECT_EQ(journal.Calls(Stream::Motion), (std::vector<Call>{Call::ThreadStart, Call::EnterDisable}));
  EXPECT_FALSE(m.IsRunning());
  EXPECT_EQ(m.Starts(), 0u);
}

// Disable, the inner stop, enable again: each cycle stops the old inner thread and starts a
// new one; an enable while the old one still stops reports the disable and runs again at once.
TEST(DisableThreadCycle, DisableEnableCyclesIncludingEnableWhileStopping) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client(journal);
  CTestMachine m(&client);
  m.SetEnable(true);
  for (int i = 0; i < 3; ++i) {
    // Fetched anew on each pass, since every enable makes another inner thread.
    CInnerControl* inner = m.Last();
    m.RequestDisable();
    EXPECT_TRUE(inner->IsRequiredStop());
    // The test plays the inner thread here: it reports the stop first and then ends, the order in
    // which a real thread would do it.
    m.OnBeforeThreadStop(CTimeStamp(), nullptr);
    inner->End();
    EXPECT_FALSE(m.IsRunning());
    m.RequestEnable();
    EXPECT_TRUE(m.IsRunning());
    // SetEnable made the first thread, so pass 0 ends with 2 starts and pass 2 with 4.
    EXPECT_EQ(m.Starts(), std::size_t(i + 2));
  }
  CInnerControl* inner = m.Last();
  m.RequestDisable();
  m.RequestEnable();  // still stopping
  // The enable is only remembered; a second inner thread must not start beside the one that is
  // still stopping.
  EXPECT_EQ(m.Starts(), 4u);
  // The machine must not wait for the old thread inside this call, because End comes after it and
  // the wait would never return.
  m.OnBeforeThreadStop(CTimeStamp(), nullptr);
  inner->End();
  EXPECT_EQ(m.Starts(), 5u);
  EXPECT_TRUE(m.IsRunning());
  // Three passes and the enable while stopping make four. None of them may count as the final stop
  // of the client.
  EXPECT_EQ(journal.Count(Stream::Motion, Call::EnterDisable), 4u);
  EXPECT_EQ(journal.Count(Stream::Motion, Call::ThreadStop), 0u);

  m.RequestStop();
  // The same report that led to a disable before now finishes the machine, because a stop was
  // asked for.
  m.OnBeforeThreadStop(CTimeStamp(), nullptr);
  m.Last()->End();
  m.BlockWhileRunning(INFINITE);
  const auto stops = journal.Records(Stream::Motion, Call::ThreadStop);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].error, nullptr);
}

// A finishing machine asks its finish list to stop, after its own lock is released: two
// machines that list each other and finish at the same moment do not lock each other up.
TEST(DisableThreadFinish, FinishStopsTheListedThreadsAndTwoAtOnceDoNotDeadlock) {
  // The clash depends on timing, so it is tried over several rounds, each with new machines.
  for (int round = 0; round < 20; ++round) {
    KestraTest::CCallbackJournal journal;
    KestraTest::CMotionRecorder motion(journal);
    KestraTest::CAudioRecorder audio(journal);
    CTestMachine a(&motion);
    CTestMachine b(&audio);
    a.AddFinishListener({&b});
    b.AddFinishListener({&a});
    a.SetEnable(true);
    b.SetEnable(true);
    const CException_NetworkError error("$Rev: 7 $", "Inner", 77, L"gone");
    // If a machine kept its lock while asking the other to stop, each could wait for the lock of
    // the other, and the joins below would hang.
    std::thread ta([&] { a.OnBeforeThreadStop(CTimeStamp(), &error); });
    std::thread tb([&] { b.OnBeforeThreadStop(CTimeStamp(), &error); });
    ta.join();
    tb.join();
    // Each machine is finished by its own error and also asked to stop by the other, yet its
    // client must hear of one stop.
    EXPECT_EQ(journal.Count(Stream::Motion, Call::ThreadStop), 1u);
    EXPECT_EQ(journal.Count(Stream::Audio, Call::ThreadStop), 1u);
  }
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder motion(journal);
  KestraTest::CAudioRecorder audio(journal);
  CTestMachine a(&motion);
  CTestMachine b(&audio);
  a.AddFinishListener({&b});
  a.SetEnable(true);
  b.SetEnable(true);
  a.OnBeforeThreadStop(CTimeStamp(), nullptr);  // bad 167: a finishes
  // b has been asked to stop and has passed the request on to its own inner thread.
  EXPECT_TRUE(b.IsRequiredStop());
  EXPECT_TRUE(b.Last()->IsRequiredStop());
}

TEST(DisableThreadStart, AFailingStarterPropagates) {
  KestraTest::CCallbackJournal journal;
  KestraTest::CMotionRecorder client(journal);
  CTestMachine m(&client);
  m.failStart = true;
  // The error comes straight out of SetEnable to the caller, and the machine is left not running.
  EXPECT_THROW(m.SetEnable(true), CException_NetworkError);
  EXPECT_FALSE(m.IsRunning());
  m.BlockWhileRunning(INFINITE);  // nothing to wait for
}

}  // namespace
