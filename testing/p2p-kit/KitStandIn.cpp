// The stand-in P2P kit: the kit's calls as the bridge uses them, over objects kept in memory,
// with one kit thread that delivers the status, frame, answer and completion callbacks.
#include "p2p/p2p_kit.h"
#include "p2pkit/KitControl.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The bridge's handle is the address of one of these. The fields belong under Kit::m_lock, since
// callers write them while the kit thread reads them to deliver a callback.
struct KitObject {
  int id = 0;
  std::string uid, user, password;
  int sid = -1;
  P2PFrameCallback frame = nullptr;
  void* frameUser = nullptr;
  P2PStatusCallback status = nullptr;
  void* statusUser = nullptr;
  P2PAnswerCallback answer = nullptr;
  void* answerUser = nullptr;
  bool video = false;
};

// One entry of the call log that the kit_ functions search. A null handle is logged with id -1,
// and a call without an int of its own logs the argument 0.
struct CallRecord {
  std::string function;
  int id;
  int argument;
  bool onKitThread;
};

class Kit {
 public:
  // Drops the tasks still queued, lets a running one finish and joins the thread. The lock is
  // given up before the join because Main needs it again to see m_stop.
  ~Kit() {
    {
      std::lock_guard lock(m_lock);
      m_stop = true;
      m_tasks.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  std::mutex m_lock;  // everything below
  std::condition_variable m_changed;
  // A list, because handles are the addresses of its elements, and these must stay put while other
  // objects are added or removed.
  std::list<KitObject> m_objects;
  std::vector<CallRecord> m_calls;
  std::deque<std::function<void()>> m_tasks;
  // True from the moment a task leaves m_tasks until it has returned, so that an empty queue alone
  // is not taken to mean that all is delivered.
  bool m_busy = false;
  bool m_stop = false;
  std::thread m_thread;
  std::mutex m_dispatch;  // held while a callback runs; a disconnection waits for it
  int m_connectResult = 0;
  std::string m_password;
  bool m_anyPassword = true;
  int m_connectedBits = 0;
  bool m_autoStatus = true;
  bool m_holdCompletions = false;
  std::string m_fault;
  std::string m_lastPassword;
  int m_nextSid = 100;

  bool OnKitThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

  // Records the call; a planted fault strikes here, on the calling thread.
  void Record(const char* function, int id, int argument = 0) {
    bool fault = false;
    {
      std::lock_guard lock(m_lock);
      // The thread test runs under the lock because Post assigns m_thread under it. Before the
      // first Post, m_thread has no id and the test gives false.
      m_calls.push_back({function, id, argument, OnKitThread()});
      if (m_fault == function) {
        m_fault.clear();
        fault = true;
      }
    }
    m_changed.notify_all();
    // The write comes after the lock is released and the waiters are woken, so the faulting call
    // is already in the log and m_lock is not left held.
    if (fault) *static_cast<volatile int*>(Null()) = 0;
  }

  static void* Null() {
    // Volatile makes the compiler read the pointer at run time. A write through a plain null
    // constant is one it could drop or change.
    static void* volatile none = nullptr;
    return none;
  }

  // Starts the thread with the first task. The caller must not hold m_lock, which is not
  // recursive.
  void Post(std::function<void()> task) {
    std::lock_guard lock(m_lock);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Main(); });
    m_tasks.push_back(std::move(task));
    m_changed.notify_all();
  }

  // The caller holds m_lock. Objects stand in order of creation, so of two with the same id the
  // older one is found.
  KitObject* Find(int id) {
    for (KitObject& object : m_objects)
      if (object.id == id) return &object;
    return nullptr;
  }

 private:
  void Main() {
    std::unique_lock lock(m_lock);
    for (;;) {
      m_changed.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
      if (m_stop) return;
      std::function<void()> task = std::move(m_tasks.front());
      m_tasks.pop_front();
      m_busy = true;
      lock.unlock();
      {
        // Taken while m_lock is free, because a callback may call kit functions, and their Record
        // takes m_lock. It stays held for the whole task, which is what apiDisconnect and
        // apiReleaseObj wait for.
        std::lock_guard dispatch(m_dispatch);
        task();
      }
      lock.lock();
      m_busy = false;
      m_changed.notify_all();
    }
  }
};

// Made when the kit is loaded, before any library that uses it starts, so that it outlives
// their teardown at exit.
Kit g_kit;
Kit& TheKit() { return g_kit; }

KitObject* ObjectOf(P2PKitObject handle) { return static_cast<KitObject*>(handle); }
int IdOf(P2PKitObject handle) { return handle ? ObjectOf(handle)->id : -1; }

// Delivers a status to the object with that id, if it still exists, on the kit thread.
void PostStatus(int id, int code, int bits) {
  Kit& kit = TheKit();
  // The task carries the id and not the address, since the object may be released before its turn
  // comes.
  kit.Post([&kit, id, code, bits] {
    P2PStatusCallback callback = nullptr;
    void* user = nullptr;
    KitObject* object = nullptr;
    {
      std::lock_guard lock(kit.m_lock);
      object = kit.Find(id);
      if (object == nullptr) return;
      callback = object->status;
      user = object->statusUser;
    }
    // The object pointer stays good without m_lock: the kit thread holds m_dispatch here, and
    // apiReleaseObj needs that before it removes an object.
    if (callback) callback(0, code, object, bits, user);
  });
}

}  // namespace

KIT_EXPORT P2PKitObject apiCreateObj(int id, void*, void*, void*) {
  Kit& kit = TheKit();
  kit.Record("apiCreateObj", id);
  std::lock_guard lock(kit.m_lock);
  kit.m_objects.emplace_back();
  kit.m_objects.back().id = id;
  return &kit.m_objects.back();
}

KIT_EXPORT int apiSetConnInfo(P2PKitObject object, int id, const char* uid, const char* user, const char* password,
                              int sid) {
  Kit& kit = TheKit();
  // Logs the id passed to this call, not the one the object was created with.
  kit.Record("apiSetConnInfo", id, sid);
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->uid = uid;
  ObjectOf(object)->user = user;
  ObjectOf(object)->password = password;
  ObjectOf(object)->sid = sid;
  kit.m_lastPassword = password;
  return 0;
}

KIT_EXPORT int apiRegCB_OnAVFrame(P2PKitObject object, P2PFrameCallback callback, void* user) {
  Kit& kit = TheKit();
  kit.Record("apiRegCB_OnAVFrame", IdOf(object));
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->frame = callback;
  ObjectOf(object)->frameUser = user;
  return 0;
}

KIT_EXPORT int apiRegCB_OnStatus(P2PKitObject object, P2PStatusCallback callback, void* user) {
  Kit& kit = TheKit();
  kit.Record("apiRegCB_OnStatus", IdOf(object));
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->status = callback;
  ObjectOf(object)->statusUser = user;
  return 0;
}

KIT_EXPORT int apiRegCB_OnRecvIOCtrl(P2PKitObject object, P2PAnswerCallback callback, void* user) {
  Kit& kit = TheKit();
  kit.Record("apiRegCB_OnRecvIOCtrl", IdOf(object));
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->answer = callback;
  ObjectOf(object)->answerUser = user;
  return 0;
}

KIT_EXPORT int apiConnect(P2PKitObject object, int channel) {
  Kit& kit = TheKit();
  const int id = IdOf(object);
  kit.Record("apiConnect", id, channel);
  int code = 0, bits = 0;
  {
    std::lock_guard lock(kit.m_lock);
    // A result set by the test wins over the password and the automatic status: it is returned at
    // once and no status is posted.
    if (kit.m_connectResult != 0) return kit.m_connectResult;
    if (!kit.m_autoStatus) return 0;
    // With kit_SetPassword("b") and an object given "a", the code is -23, yet apiConnect still
    // returns 0: the refusal arrives through the status callback.
    const bool accepted = kit.m_anyPassword || ObjectOf(object)->password == kit.m_password;
    code = accepted ? p2p::kStatusConnected : -23;
    bits = kit.m_connectedBits;
  }
  // Stands outside the block above because Post locks m_lock itself.
  PostStatus(id, code, bits);
  return 0;
}

KIT_EXPORT int apiStartVideo(P2PKitObject object) {
  Kit& kit = TheKit();
  kit.Record("apiStartVideo", IdOf(object));
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->video = true;
  return 0;
}

KIT_EXPORT int apiStartAudio(P2PKitObject object) {
  TheKit().Record("apiStartAudio", IdOf(object));
  return 0;
}

// Defines a call that is logged and changes nothing else. #name logs it under its exact function
// name, the text that tests pass to kit_CallCount and its like.
#define KIT_RECORDING_CALL(name) \
  KIT_EXPORT int name(P2PKitObject object) { \
    TheKit().Record(#name, IdOf(object)); \
    return 0; \
  }
KIT_RECORDING_CALL(apiStopRecording)
KIT_RECORDING_CALL(apiStopAudioRecording)
KIT_RECORDING_CALL(apiStopEventRecording)
KIT_RECORDING_CALL(apiStopAudio)
KIT_RECORDING_CALL(apiStopSpeak)

KIT_EXPORT int apiStopVideo(P2PKitObject object) {
  Kit& kit = TheKit();
  kit.Record("apiStopVideo", IdOf(object));
  std::lock_guard lock(kit.m_lock);
  ObjectOf(object)->video = false;
  return 0;
}

KIT_EXPORT int apiDisconnect(P2PKitObject object, int flag) {
  Kit& kit = TheKit();
  kit.Record("apiDisconnect", IdOf(object), flag);
  {
    std::lock_guard lock(kit.m_lock);
    ObjectOf(object)->video = false;
  }
  // Like the kit, a disconnection waits for a callback that is running.
  if (!kit.OnKitThread()) std::lock_guard dispatch(kit.m_dispatch);
  return 0;
}

KIT_EXPORT int apiBeginDisconnect(P2PKitObject object, int flag, P2PBeginDisconnect* record) {
  Kit& kit = TheKit();
  // The record's time-out takes the place of the flag in the log: timeoutMs 3000 with flag 1 logs
  // 3000, and a null record logs 1.
  kit.Record("apiBeginDisconnect", IdOf(object), record ? record->timeoutMs : flag);
  {
    std::lock_guard lock(kit.m_lock);
    ObjectOf(object)->video = false;
  }
  bool hold = false;
  {
    std::lock_guard lock(kit.m_lock);
    hold = kit.m_holdCompletions;
  }
  // A held completion is not queued, so switching the hold off later does not deliver it.
  if (record != nullptr && record->done != nullptr && !hold) {
    // Copied out now so that the task does not read the record after this call has returned. The
    // task looks up no object, so the completion comes even if the object is released first.
    auto done = record->done;
    void* session = record->session;
    kit.Post([done, session] { done(session); });
  }
  return 0;
}

KIT_EXPORT void apiReleaseObj(P2PKitObject object) {
  Kit& kit = TheKit();
  kit.Record("apiReleaseObj", IdOf(object));
  // m_dispatch before m_lock, the order in which the kit thread's tasks take them; the reverse
  // could deadlock. Waiting here means that no callback is still using the object when it goes.
  std::lock_guard dispatch(kit.m_dispatch);
  std::lock_guard lock(kit.m_lock);
  kit.m_objects.remove_if([object](const KitObject& o) { return &o == object; });
}

KIT_EXPORT const char* apiGetUID(P2PKitObject object) {
  TheKit().Record("apiGetUID", IdOf(object));
  return object ? ObjectOf(object)->uid.c_str() : "";
}

KIT_EXPORT int apiGetObjInfo(P2PKitObject object, int item) {
  Kit& kit = TheKit();
  kit.Record("apiGetObjInfo", IdOf(object), item);
  // Derived from the object's id and not from the sid given to apiSetConnInfo: id 9 gives 109.
  // Other items give 0.
  return item == p2p::kObjInfoSid ? 100 + IdOf(object) : 0;
}

KIT_EXPORT void adpcmResetDecode() { TheKit().Record("adpcmResetDecode", -1); }

// Test control.

KIT_EXPORT void kit_Reset() {
  Kit& kit = TheKit();
  std::lock_guard lock(kit.m_lock);
  kit.m_calls.clear();
  kit.m_tasks.clear();
  kit.m_connectResult = 0;
  kit.m_anyPassword = true;
  kit.m_password.clear();
  kit.m_connectedBits = 0;
  kit.m_autoStatus = true;
  kit.m_holdCompletions = false;
  kit.m_fault.clear();
}

KIT_EXPORT void kit_SetConnectResult(int result) {
  std::lock_guard lock(TheKit().m_lock);
  TheKit().m_connectResult = result;
}

KIT_EXPORT void kit_SetPassword(const char* password) {
  std::lock_guard lock(TheKit().m_lock);
  // Null goes back to taking any password; a non-null text must match exactly.
  TheKit().m_anyPassword = password == nullptr;
  TheKit().m_password = password ? password : "";
}

KIT_EXPORT void kit_SetConnectedBits(int bits) {
  std::lock_guard lock(TheKit().m_lock);
  TheKit().m_connectedBits = bits;
}

KIT_EXPORT void kit_SetAutoStatus(int on) {
  std::lock_guard lock(TheKit().m_lock);
  TheKit().m_autoStatus = on != 0;
}

KIT_EXPORT void kit_HoldCompletions(int on) {
  std::lock_guard lock(TheKit().m_lock);
  TheKit().m_holdCompletions = on != 0;
}

KIT_EXPORT void kit_PostStatus(int id, int code, int bits) { PostStatus(id, code, bits); }

KIT_EXPORT void kit_PostFrame(int id, const void* data, int size, const void* info, int infoSize) {
  Kit& kit = TheKit();
  const char* bytes = static_cast<const char*>(data);
  const char* infoBytes = static_cast<const char*>(info);
  // Both buffers are copied because delivery comes later, on the kit thread, when the caller's
  // memory may be gone.
  std::vector<char> frame(bytes, bytes + size), record(infoBytes, infoBytes + infoSize);
  kit.Post([&kit, id, frame = std::move(frame), record = std::move(record)] {
    P2PFrameCallback callback = nullptr;
    void* user = nullptr;
    {
      std::lock_guard lock(kit.m_lock);
      KitObject* object = kit.Find(id);
      // Video is checked at delivery, not at posting: a frame posted before apiStopVideo but
      // reached after it is dropped.
      if (object == nullptr || !object->video) return;
      callback = object->frame;
      user = object->frameUser;
    }
    if (callback)
      callback(frame.data(), static_cast<int>(frame.size()), record.data(), static_cast<int>(record.size()), 0, user);
  });
}

KIT_EXPORT void kit_PostAnswer(int id, int type, const void* data, int size) {
  Kit& kit = TheKit();
  const char* bytes = static_cast<const char*>(data);
  std::vector<char> answer(bytes, bytes + size);
  kit.Post([&kit, id, type, answer = std::move(answer)] {
    P2PAnswerCallback callback = nullptr;
    void* user = nullptr;
    {
      std::lock_guard lock(kit.m_lock);
      KitObject* object = kit.Find(id);
      if (object == nullptr) return;
      callback = object->answer;
      user = object->answerUser;
    }
    if (callback) callback(type, answer.data(), static_cast<int>(answer.size()), 0, 0, user);
  });
}

// Holds one name at a time, so a second call replaces the first. The fault strikes once, and
// kit_Reset removes one that has not struck.
KIT_EXPORT void kit_SetFault(const char* function) {
  std::lock_guard lock(TheKit().m_lock);
  TheKit().m_fault = function;
}

namespace {
// The caller holds m_lock. Calls are visited oldest first. With one call logged for id 8 and one
// for id 9, id 8 visits one and -1 visits both.
template <class Visit>
void ForCalls(const char* function, int id, Visit visit) {
  for (const CallRecord& call : TheKit().m_calls)
    if (call.function == function && (id < 0 || call.id == id)) visit(call);
}
}  // namespace

KIT_EXPORT int kit_CallCount(const char* function, int id) {
  std::lock_guard lock(TheKit().m_lock);
  int count = 0;
  ForCalls(function, id, [&](const CallRecord&) { ++count; });
  return count;
}

KIT_EXPORT int kit_LastArgument(const char* function, int id) {
  std::lock_guard lock(TheKit().m_lock);
  int argument = -1000;
  // Each match overwrites the one before, so the newest remains.
  ForCalls(function, id, [&](const CallRecord& call) { argument = call.argument; });
  return argument;
}

// Gives 0 also when no such call is logged, so check kit_CallCount to tell the two apart.
KIT_EXPORT int kit_LastOnKitThread(const char* function, int id) {
  std::lock_guard lock(TheKit().m_lock);
  int on = 0;
  ForCalls(function, id, [&](const CallRecord& call) { on = call.onKitThread ? 1 : 0; });
  return on;
}

// Counts the whole log, including calls made before the wait: with two already logged, a count of
// 3 waits for one more. Record wakes the wait after each call.
KIT_EXPORT int kit_WaitForCalls(const char* function, int id, int count, int timeoutMs) {
  Kit& kit = TheKit();
  std::unique_lock lock(kit.m_lock);
  return kit.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    int seen = 0;
    ForCalls(function, id, [&](const CallRecord&) { ++seen; });
    return seen >= count;
  }) ? 1 : 0;
}

// Called from within a callback it can only time out, because m_busy stays true until that
// callback returns.
KIT_EXPORT int kit_Drain(int timeoutMs) {
  Kit& kit = TheKit();
  std::unique_lock lock(kit.m_lock);
  return kit.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return kit.m_tasks.empty() && !kit.m_busy; }) ? 1 : 0;
}

// Set by apiSetConnInfo; it survives both the release of the object and kit_Reset.
KIT_EXPORT const char* kit_LastPassword() {
  std::lock_guard lock(TheKit().m_lock);
  return TheKit().m_lastPassword.c_str();
}
