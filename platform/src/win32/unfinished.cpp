// The Windows build removes no unfinished file on a signal (the platform has
// no such signals): the streams' records of files being written are no-ops.
#include "platform/src/internal.h"

namespace ce::detail {

int NoteUnfinished(const std::string&) {
    return -1;
}

void NoteFinished(int) {}

} // namespace ce::detail
