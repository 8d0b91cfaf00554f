#include "global/ULC_BlackList.h"

#include <new>

#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"

namespace {

constexpr uint64_t kLargestBlock = 0x7FFFFFFF;

BlackListEntry* NewEntry() {
    return HeapNew<BlackListEntry>();
}

void FreeEntry(BlackListEntry* entry) {
    if (!entry)
        return;
    HeapDelete(entry);
}

// Takes `got` bytes off what remains of the file.
void Consume(DWORD got, DWORD* remaining, DWORD* used) {
    *used += got;
    *remaining = *remaining > got ? *remaining - got : 0;
}

// Reads a 32-bit count and that many UTF-16 units into text. `remaining` is
// what the file holds from here on; it shrinks and `used` grows by the bytes
// read. A count
// that the rest of the file cannot hold fails here, before anything is
// allocated for it, as a read past the end would. A count of 0 reads nothing:
// accepted only where `mayBeEmpty`.
bool ReadText(HANDLE file, DWORD* remaining, bool mayBeEmpty, CString& text, DWORD* used) {
    uint32_t units = 0;
    DWORD got = 0;
    // A count cut short by the end of the file is no count.
    if (!ReadFile(file, &units, sizeof units, &got, nullptr) || got != sizeof units)
        return false;
    Consume(got, remaining, used);
    uint64_t bytes = static_cast<uint64_t>(units) * sizeof(WCHAR);
    if (bytes > *remaining)
        return false;
    if (units == 0)
        return mayBeEmpty;
    WCHAR* buffer = text.GetWriteBuffer(static_cast<int>(units));
    if (!buffer)
        return false;
    if (!ReadFile(file, buffer, static_cast<DWORD>(bytes), &got, nullptr) || got == 0) {
        text.ReleaseWriteBuffer(0);
        return false;
    }
    Consume(got, remaining, used);
    // Terminated after the units read, then cut at the first zero unit.
    buffer[got / sizeof(WCHAR)] = 0;
    text.ReleaseWriteBuffer(-1);
    return true;
}

} // namespace

ULC_BlackList::ULC_BlackList(const WCHAR* file)
    : head(nullptr), tail(nullptr), count(0), freeNodes(nullptr), blocks(nullptr), blockSize(10),
      path() {
    if (file)
        path = CString(file);
}

ULC_BlackList::~ULC_BlackList() {
    RemoveAll();
}

bool ULC_BlackList::Load() {
    if (path.IsEmpty())
        return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        CloseHandle(file);
        return false;
    }
    uint8_t signature = 0;
    DWORD got = 0;
    if (!ReadFile(file, &signature, 1, &got, nullptr) || got == 0 || signature != kSignature) {
        CloseHandle(file);
        return false;
    }
    DWORD consumed = 1;
    bool whole = true;
    while (consumed < size) {
        BlackListEntry* entry = NewEntry();
        DWORD remaining = size - consumed;
        DWORD used = 0;
        if (!entry || !ReadText(file, &remaining, false, entry->firstText, &used) ||
            !ReadText(file, &remaining, true, entry->secondText, &used)) {
            FreeEntry(entry);
            whole = false;
            break;
        }
        if (entry->secondText.Length() == 2 && entry->secondText[0] == u'\r' &&
            entry->secondText[1] == u'\n')
            entry->secondText.Clear();
        if (!Append(entry)) {
            FreeEntry(entry);
            whole = false;
            break;
        }
        consumed += used;
    }
    CloseHandle(file);
    return whole;
}

BlackListNode* ULC_BlackList::TakeNode() {
    if (!freeNodes) {
        int32_t nodes = blockSize > 0 ? blockSize : 1;
        uint64_t bytes =
            sizeof(BlackListNodeBlock) + static_cast<uint64_t>(nodes) * sizeof(BlackListNode);
        if (bytes > kLargestBlock)
            return nullptr;
        auto* block = static_cast<BlackListNodeBlock*>(
            HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(bytes)));
        if (!block)
            return nullptr;
        block->previous = blocks;
        blocks = block;
        // Chained last to first, so that the block's first node is taken first.
        BlackListNode* node = block->Nodes();
        for (int32_t i = nodes - 1; i >= 0; --i) {
            node[i].next = freeNodes;
            node[i].prev = nullptr;
            node[i].entry = nullptr;
            freeNodes = &node[i];
        }
    }
    BlackListNode* node = freeNodes;
    freeNodes = node->next;
    ++count;
    node->entry = nullptr;
    return node;
}

bool ULC_BlackList::Append(BlackListEntry* entry) {
    BlackListNode* node = TakeNode();
    if (!node)
        return false;
    node->entry = entry;
    node->prev = tail;
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
    return true;
}

void ULC_BlackList::RemoveAll() {
    for (BlackListNode* node = head; node; node = node->next)
        FreeEntry(node->entry);
    while (blocks) {
        BlackListNodeBlock* previous = blocks->previous;
        HeapFree(GetProcessHeap(), 0, blocks);
        blocks = previous;
    }
    head = nullptr;
    tail = nullptr;
    count = 0;
    freeNodes = nullptr;
    blocks = nullptr;
}

ULC_BlackList* ULC_Global::GetBlackList() {
    ULC_Global* global = GetGlobal();
    if (!global)
        return nullptr;
    if (global->blackList)
        return global->blackList;
    CString path;
    GetPathSetting(ulc_setting::path::kBlackList, path);
    global->blackList = HeapNew<ULC_BlackList>(path);
    if (!global->blackList)
        return nullptr;
    // A load that stops early keeps what it read; the list is kept either way.
    global->blackList->Load();
    return global->blackList;
}
