// Machinery shared by the platform's own source files; not part of its surface.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/ce/types.h"

namespace ce::detail {

// The platform's one UTF-8 encoder: the character of UTF-16 text starting at
// text[*at] (a surrogate pair is one character) as 1 to 4 bytes in `bytes`;
// advances *at past it and returns the byte count. A lone surrogate has no
// UTF-8 form: it becomes U+FFFD and sets *replaced. *at must be below n.
size_t EncodeUtf8Character(const WCHAR* text, size_t n, size_t* at, char bytes[4], bool* replaced);

// The fault points, made from the one list of them.
enum class Fault {
#define CE_FAULT_POINT(name, text) name,
#include "platform/testing/faultpoints.def"
    Count_
};

// --- Counts kept per thread, summed when asked for.
//
// Every allocation and every fault point's call adds to a count; with one
// shared atomic per count each of them would be a lock-prefixed add on a line
// that every thread writes. Each thread instead adds to its own copy (a plain
// load and store of an atomic no other thread writes, so a reader on another
// thread is no data race), and a reader sums the copies of the live threads
// and the total of the threads that ended, which fold theirs in at their end.
enum CounterIndex : size_t {
    kCountHeapBlocks,
    kCountHeapBytes,
    kCountFaultCalls, // one per fault point from here, in Fault's order
    kCounterCount = kCountFaultCalls + static_cast<size_t>(Fault::Count_)
};

struct ThreadCounts {
    std::atomic<long long> values[kCounterCount] = {};
    ThreadCounts* next = nullptr;
    ThreadCounts* previous = nullptr;
    // Unlisted until the thread's first count; ended once its end folded it.
    enum : unsigned char { kUnlisted, kListed, kEnded } state = kUnlisted;
};

// The calling thread's copy. On Linux a constant-initialized thread_local,
// so reaching it costs no guard or wrapper call (threadcounts.cpp). In the
// Windows build mingw's emulated thread_local storage is freed before the
// thread's thread_local destructors run, so the copy is on the heap, found
// through a thread key whose destructor folds it (faultcalls.cpp).
#if defined(_WIN32)
ThreadCounts& ThisThreadsCounts();
#else
extern thread_local constinit ThreadCounts t_threadCounts
    __attribute__((tls_model("initial-exec")));
inline ThreadCounts& ThisThreadsCounts() {
    return t_threadCounts;
}
#endif

// Has FoldThreadCounts called on the calling thread's copy at its end; once
// per thread, from its first count.
void FoldCountsAtThreadEnd();
// Adds `t`'s counts to the ended threads' total, unlists it and marks it
// ended; counts made after that go to the total directly.
void FoldThreadCounts(ThreadCounts& t);

// Lists the thread (first count) or adds to the ended threads' total.
void AddToCountSlow(size_t counter, long long delta);

// The fast path of AddToCount and ShouldFail, for the module that holds the
// counts (see below).
inline void AddToCountHere(size_t counter, long long delta) {
    ThreadCounts& t = ThisThreadsCounts();
    if (t.state != ThreadCounts::kListed) [[unlikely]]
        return AddToCountSlow(counter, delta);
    std::atomic<long long>& value = t.values[counter];
    value.store(value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// The sum over every thread, live or ended. Exact for the work that
// happened before the call (a thread's count of work in flight may or may
// not be in it).
long long CountTotal(size_t counter);

// --- Fault points.

// Whether any point may fail: set when a point is armed, cleared when all
// are disarmed. While it is clear a call costs its count and one relaxed load.
extern std::atomic<bool> g_faultArmed;

// The armed path of ShouldFail: the countdown and the persistent trip.
bool ArmedPointFails(Fault point);

// Files the platform is writing, for the removal on a signal (see
// ce::RemoveUnfinishedFilesOnSignals): NoteUnfinished records a host path and
// returns its slot (-1 before that removal is asked for, or when the table
// is full: that file is then not removed); NoteFinished(slot) drops the
// record once the file is whole.
int NoteUnfinished(const std::string& hostPath);
void NoteFinished(int slot);
// From now on NoteUnfinished records. RemoveUnfinishedFiles calls `remove`
// with each recorded path; it allocates and locks nothing (a signal handler
// calls it).
void ArmUnfinishedRemoval();
void RemoveUnfinishedFiles(void (*remove)(const char* hostPath));

inline bool ShouldFailHere(Fault point) {
    AddToCountHere(kCountFaultCalls + static_cast<size_t>(point), 1);
    if (!g_faultArmed.load(std::memory_order_relaxed)) [[likely]]
        return false;
    return ArmedPointFails(point);
}

// AddToCount adds `delta` to the calling thread's copy of `counter`;
// ShouldFail counts a call of `point` and answers true when this call is to
// fail. On Linux the one shared object inlines both. In the Windows build
// the counts and the fault state live in coredll.dll (one copy per process),
// and our other DLLs call these two out of line there: a DLL cannot import
// another's thread-local data.
#if defined(_WIN32)
CE_API void AddToCount(size_t counter, long long delta);
CE_API bool ShouldFail(Fault point);
#else
inline void AddToCount(size_t counter, long long delta) {
    AddToCountHere(counter, delta);
}
inline bool ShouldFail(Fault point) {
    return ShouldFailHere(point);
}
#endif

// Whether the platform keeps records of what it was asked (registry opens,
// keys created, message boxes, debug lines) for tests to read. Off in every
// program until a test turns it on, so nothing grows with use.
bool Observing();

// Called by ResetPlatform for each service's own state.
void ResetFaults();
void ResetUi();
void ResetResources();
void ResetRegistry();
void ResetTime();
void ResetCom();
void ResetStore();
void ResetWindows();
void ResetMessaging();
void ResetSleep();
void ResetDrm();
#if defined(_WIN32)
// In the Windows build each service of ours lives in its own DLL (messaging
// in cemapi.dll, DRM in filedrm.dll), which coredll.dll's ResetPlatform
// cannot link to: a DLL adds its reset while it is loaded.
CE_API void AddServiceReset(void (*reset)());
CE_API void RemoveServiceReset(void (*reset)());
// Holds a service's reset in the list for the life of its module.
class ServiceReset {
  public:
    explicit ServiceReset(void (*reset)()) : reset_(reset) { AddServiceReset(reset_); }
    ~ServiceReset() { RemoveServiceReset(reset_); }
    ServiceReset(const ServiceReset&) = delete;
    ServiceReset& operator=(const ServiceReset&) = delete;

  private:
    void (*reset_)();
};
#endif
// Closes the descriptor CloseHandle kept for the next open of its file (see
// files.cpp); also when the device root changes.
void DropKeptReader();

} // namespace ce::detail
