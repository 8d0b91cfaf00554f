// ULC_BlackList: the messaging client's black list, loaded from its file by
// ULC_Global::GetBlackList. The library exports no member function of it: the
// client walks its members, so their order and widths are fixed.
//
// File: one signature byte 0xEE, then records to the end of the file, each a
// 32-bit little-endian count of UTF-16 units and that many units (the first
// text), then the same for the second text. A second text of exactly CR LF
// stands for an empty one; a text ends at its first zero unit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/CString.h"

class ULC_TestAccess;

struct BlackListEntry {
    CString firstText;
    CString secondText;
};

struct BlackListNode {
    BlackListNode* next;
    BlackListNode* prev;
    BlackListEntry* entry;
};

// One allocation: the link to the block allocated before it, then its nodes.
struct BlackListNodeBlock {
    BlackListNodeBlock* previous;
    BlackListNode* Nodes() { return reinterpret_cast<BlackListNode*>(this + 1); }
};

class ULC_BlackList {
  public:
    static constexpr uint8_t kSignature = 0xEE;

    // Empty, ten nodes per block, loading from `path`.
    explicit ULC_BlackList(const WCHAR* path);
    // RemoveAll, then the path goes.
    ~ULC_BlackList();

    // Appends the file's records. True when the whole file was read; on
    // false the entries read before the fault stay, each complete. A count
    // larger than what remains of the file ends the load as a failed read.
    bool Load();
    // Frees every entry and every node block; the list is empty again.
    void RemoveAll();

    BlackListNode* head;
    BlackListNode* tail;
    int32_t count;
    BlackListNode* freeNodes; // chained through next
    BlackListNodeBlock* blocks;
    int32_t blockSize;
    CString path;

  private:
    friend class ULC_TestAccess;

    // Appends the entry on a node; false (entry not taken) when no node can
    // be had.
    bool Append(BlackListEntry* entry);
    BlackListNode* TakeNode();
};

static_assert(sizeof(BlackListNodeBlock) == sizeof(void*), "the link, then the nodes");
#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(offsetof(ULC_BlackList, head) == 0);
static_assert(offsetof(ULC_BlackList, tail) == 4);
static_assert(offsetof(ULC_BlackList, count) == 8);
static_assert(offsetof(ULC_BlackList, freeNodes) == 12);
static_assert(offsetof(ULC_BlackList, blocks) == 16);
static_assert(offsetof(ULC_BlackList, blockSize) == 20);
static_assert(offsetof(ULC_BlackList, path) == 24);
static_assert(sizeof(ULC_BlackList) == 28);
static_assert(sizeof(BlackListNode) == 12, "next, prev, entry");
static_assert(sizeof(BlackListEntry) == 8, "two strings");
#endif
