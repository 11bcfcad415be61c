// Test control of the stand-in P2P kit (libP2PAVCore.so of the test trees). The stand-in keeps
// the kit's objects, answers the calls of the bridge as a camera would, and calls the bridge
// back on a thread of its own. Tests steer it through these functions (found with dlsym in the
// kit that the bridge loaded) and read back every kit call it recorded.
#pragma once

extern "C" {

// Forgets the recorded calls and pending callbacks and restores the defaults below.
using KitResetFn = void (*)();
// The result of apiConnect (default 0: attempt started).
using KitSetConnectResultFn = void (*)(int result);
// The camera's password (default: any is taken). A log-in with another password is answered
// by the status -23; a right one by the status 2 with the bits set here (default 0).
using KitSetPasswordFn = void (*)(const char* password);
using KitSetConnectedBitsFn = void (*)(int bits);
// Off: apiConnect answers no status by itself (tests post them). Default on.
using KitSetAutoStatusFn = void (*)(int on);
// On: asynchronous disconnections never complete (the session stays disconnecting).
using KitHoldCompletionsFn = void (*)(int on);
// Callbacks, delivered on the kit thread in the order posted, to the object with that id
// (session index x 8 + channel). Frames reach only objects whose video runs.
using KitPostStatusFn = void (*)(int id, int code, int bits);
using KitPostFrameFn = void (*)(int id, const void* data, int size, const void* info, int infoSize);
using KitPostAnswerFn = void (*)(int id, int type, const void* data, int size);
// The next call of that kit function writes through a null pointer on the calling thread.
using KitSetFaultFn = void (*)(const char* function);
// Recorded calls of a function on an object id (-1: any object).
using KitCallCountFn = int (*)(const char* function, int id);
// The int argument of the last such call (apiConnect: the channel, apiSetConnInfo: the sid);
// -1000 when there is none.
using KitLastArgumentFn = int (*)(const char* function, int id);
// 1 when the last such call came on the kit's own thread.
using KitLastOnKitThreadFn = int (*)(const char* function, int id);
// Waits until that many calls are recorded; 0 on time-out.
using KitWaitForCallsFn = int (*)(const char* function, int id, int count, int timeoutMs);
// Waits until every posted callback has been delivered; 0 on time-out.
using KitDrainFn = int (*)(int timeoutMs);
// Every password the kit was given must never show up elsewhere; this one it was last given.
using KitLastPasswordFn = const char* (*)();

}  // extern "C"
