// The shared empty string of the process and the two exported functions that
// lead other modules to it. All three objects are constant-initialised, so
// they are valid before any start-up code runs and after the last clean-up.
#include "strings/CString.h"

namespace {

struct EmptyStringRecord {
    CStringHeader header;
    WCHAR nul;
};

constinit EmptyStringRecord g_emptyString = {{-1, 0, 0}, 0};
constinit CStringHeader* g_emptyHeader = &g_emptyString.header;
constinit WCHAR* g_emptyChars = &g_emptyString.nul;

} // namespace

static_assert(offsetof(EmptyStringRecord, nul) == sizeof(CStringHeader),
              "the characters follow the header directly");

extern "C" {
void* GetAddress() {
    return &g_emptyHeader;
}
void* GetAddress1() {
    return &g_emptyChars;
}
}
