// The calling thread's last error, as the platform keeps it.
#include "platform/ce/types.h"

namespace {
thread_local DWORD g_lastError = 0;
}

extern "C" {
DWORD GetLastError() {
    return g_lastError;
}
void SetLastError(DWORD error) {
    g_lastError = error;
}
}
