// Each thread's copy of the counts, on Linux: a thread_local, folded into
// the total by a thread_local destructor at the thread's end.
#include "platform/src/internal.h"

namespace ce::detail {
namespace {

struct FoldAtThreadEnd {
    ~FoldAtThreadEnd() { FoldThreadCounts(t_threadCounts); }
};

} // namespace

thread_local constinit ThreadCounts t_threadCounts;

void FoldCountsAtThreadEnd() {
    thread_local FoldAtThreadEnd fold; // registered once per thread
    (void)fold;
}

} // namespace ce::detail
