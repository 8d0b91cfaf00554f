// The Windows build's counts and fault points, called out of line by our
// other DLLs (see internal.h): one copy of the state per process, in
// coredll.dll. Each thread's copy of the counts is on the heap under a
// thread key, whose destructor is handed the copy at the thread's end:
// mingw's thread_local storage may already be gone by then.
#include <pthread.h>

#include "platform/src/internal.h"

namespace ce::detail {
namespace {

void FoldAndFree(void* counts) {
    ThreadCounts* t = static_cast<ThreadCounts*>(counts);
    FoldThreadCounts(*t);
    delete t;
}

pthread_key_t CountsKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, FoldAndFree);
        return made;
    }();
    return key;
}

} // namespace

// A count made after the fold (by later thread-end code) starts a new copy,
// which the key's next round of destructors folds in turn.
ThreadCounts& ThisThreadsCounts() {
    const pthread_key_t key = CountsKey();
    auto* t = static_cast<ThreadCounts*>(pthread_getspecific(key));
    if (!t) {
        t = new ThreadCounts;
        pthread_setspecific(key, t);
    }
    return *t;
}

// The key's destructor does it.
void FoldCountsAtThreadEnd() {}

void AddToCount(size_t counter, long long delta) {
    AddToCountHere(counter, delta);
}

bool ShouldFail(Fault point) {
    return ShouldFailHere(point);
}

} // namespace ce::detail
