// The black-list loader on any file: whatever the counts say, the loader
// reads nothing past the file, keeps whole entries only, links them
// consistently and frees everything with the singleton. (A first text may be
// empty: one that starts with a zero unit is cut to nothing and kept.)
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "global/ULC_BlackList.h"
#include "global/ULC_Global.h"
#include "platform/ce/wstring.h"
#include "platform/testing/testing.h"
#include "tests/fuzz/FuzzDevice.h"

namespace {

const char16_t* const kPath = u"\\My Documents\\UAContents\\Blacklist.txt";

void Check(bool ok, const char* what) {
    ulcfuzz::Check(ok, "blacklist_fuzz", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ulcfuzz::SetUpDevice("blacklist_fuzz", kPath,
                         {u"\\My Documents", u"\\My Documents\\UAContents"});
    ulcfuzz::WriteInput("blacklist_fuzz", data, size);

    long blocks = ce::testing::LiveHeapBlocks();
    ULC_BlackList* list = ULC_Global::GetBlackList();
    Check(list != nullptr, "no list");
    int32_t seen = 0;
    size_t textUnits = 0;
    BlackListNode* previous = nullptr;
    for (BlackListNode* n = list->head; n; previous = n, n = n->next) {
        Check(n->prev == previous, "a broken back link");
        Check(n->entry != nullptr, "a node without its entry");
        const CString& first = n->entry->firstText;
        Check(ce_wcslen(first) == static_cast<size_t>(first.Length()), "a zero unit kept");
        textUnits += first.Length() + n->entry->secondText.Length();
        ++seen;
    }
    Check(list->tail == previous && seen == list->count, "count and links disagree");
    // Each text unit took two bytes of the file, each record at least nine.
    Check(textUnits * 2 <= size && static_cast<size_t>(seen) * 9 <= size, "more than the file");
    ULC_Global::DestroyGlobal();
    Check(ce::testing::LiveHeapBlocks() <= blocks, "heap blocks left behind");
    return 0;
}
