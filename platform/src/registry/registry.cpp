// The device registry, in memory.
//
// Keys form a tree under three roots. A handle is a small object of our own
// that shares ownership of its key, so a handle whose key was deleted (or
// whose registry was replaced by a load) fails with ERROR_KEY_DELETED instead
// of dangling. Handles are looked up in a set before use, so a stale or
// foreign pointer is refused without being read.
//
// Its REGEDIT4 text form, loaded and saved, is in regfile.cpp.
#include "platform/ce/registry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/registry/tree.h"
#include "platform/testing/testing.h"

namespace ce::detail::reg {

// A null string gives an empty view, so a null value name selects the same value as an empty one,
// and a null subkey path has no components.
std::u16string_view ViewOf(LPCWSTR s) {
    return s ? std::u16string_view(s, ce_wcslen(s)) : std::u16string_view();
}

// The key behind a handle, with the path it was opened by. False when the
// handle is neither a root nor one of ours.
bool Resolve(State& s, HKEY key, NodePtr& node, std::u16string* path) {
    int root = RootIndex(key);
    // A root is looked up in the tree now in place, so the root constants keep working after the
    // tree is replaced, while an opened handle stays tied to the node it was opened on.
    if (root >= 0) {
        node = s.tree.roots[root];
        if (path)
            *path = kRootNames[root];
        return true;
    }
    if (!key || !s.handles.count(key))
        return false;
    // A deleted node is still handed back here: each caller tests `deleted` itself, which keeps
    // ERROR_KEY_DELETED distinct from ERROR_INVALID_HANDLE.
    node = key->node;
    if (path)
        *path = key->path;
    return true;
}

// Walks from the given key down the path one component at a time, adding missing keys when
// `create` is set, then wraps the last node in a handle. With no components it yields a new handle
// to the starting key itself. A null result pointer or an unknown handle returns before `finish`
// exists, so those calls leave no open record.
LSTATUS OpenOrCreate(HKEY key, LPCWSTR subKey, DWORD access, bool create, HKEY* result,
                     DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr start;
    // Paths are spelled out only for the records, which a test turns on.
    const bool observing = ce::detail::Observing();
    std::u16string path;
    if (!Resolve(s, key, start, observing ? &path : nullptr))
        return ERROR_INVALID_HANDLE;
    const std::u16string_view names = ViewOf(subKey);
    // Copied before `path` is extended: `path` becomes the full requested path at once, so even a
    // failed open is recorded whole, while `base` grows with the walk and names each key as it is
    // created.
    std::u16string base = path;
    if (observing) {
        ForEachComponent(names, [&](std::u16string_view name) {
            path += u'\\';
            path += name;
            return true;
        });
    }
    bool created = false;
    // The captures are by reference, so a record shows `created` as it stands at the return. Any
    // return added below must go through here, or its open goes unrecorded.
    auto finish = [&](LSTATUS status) {
        if (observing)
            s.opens.push_back(
                RegistryOpenRecord{path, access, create, created, status == ERROR_SUCCESS});
        return status;
    };

    if (ce::detail::ShouldFail(ce::detail::Fault::RegistryOpen))
        return finish(ERROR_ACCESS_DENIED);
    if (start->deleted)
        return finish(ERROR_KEY_DELETED);
    // The whole path is checked before the walk adds anything, so a refused path leaves no
    // half-made branch behind. A plain open skips this, since it stores no name.
    if (create) {
        bool tooLong = false;
        size_t depth = start->depth;
        if (!ForEachComponent(names, [&](std::u16string_view name) {
                // An overlong name is only remembered, not a reason to stop, so a later name that
                // cannot be written still decides the result as ERROR_INVALID_NAME.
                tooLong = tooLong || name.size() > REG_MAX_KEY_NAME_LENGTH;
                ++depth;
                return IsWritableName(name);
            }))
            return finish(ERROR_INVALID_NAME);
        if (tooLong)
            return finish(ERROR_FILENAME_EXCED_RANGE);
        // Depth counts from the root at 0: a start key at depth 2 and a path of three components
        // give 5, the depth the last key would have.
        if (depth > REG_MAX_KEY_DEPTH)
            return finish(ERROR_INVALID_PARAMETER);
    }
    const NodePtr* node = &start;
    bool found = ForEachComponent(names, [&](std::u16string_view name) {
        if (observing) {
            base += u'\\';
            base += name;
        }
        if (const NodePtr* child = FindChild(**node, name)) {
            node = child;
            return true;
        }
        if (!create)
            return false;
        AddSubkey(**node, name);
        // `node` points at a slot in a parent's vector, not at a copy. The append above can move
        // only the children of the current node, never the slot `node` was using, and the new
        // child's slot is taken after it.
        node = &(*node)->subkeys.back();
        if (observing)
            s.keysCreated.push_back(base);
        created = true;
        return true;
    });
    if (!found)
        return finish(ERROR_FILE_NOT_FOUND);
    CeRegistryKey* handle;
    if (!s.spareKeys.empty()) {
        // From here the set's raw pointer stands for ownership; RegCloseKey or ResetRegistry takes
        // the handle back.
        handle = s.spareKeys.back().release();
        s.spareKeys.pop_back();
        handle->node = *node;
        handle->path = observing ? path : std::u16string();
    } else if (!(handle = new (std::nothrow)
                     CeRegistryKey{*node, observing ? path : std::u16string()})) {
        return finish(ERROR_NOT_ENOUGH_MEMORY);
    }
    // RegCloseKey saves a set node with each spare handle and both are taken together here. Giving
    // the extracted node a new key lets the insert reuse its memory.
    if (!s.spareNodes.empty()) {
        auto place = std::move(s.spareNodes.back());
        s.spareNodes.pop_back();
        place.value() = handle;
        s.handles.insert(std::move(place));
    } else {
        s.handles.insert(handle);
    }
    *result = handle;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return finish(ERROR_SUCCESS);
}

} // namespace ce::detail::reg

using namespace ce::detail::reg;

extern "C" {

// The access mask is recorded, not enforced: the device grants every access.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD samDesired, HKEY* result) {
    return OpenOrCreate(key, subKey, samDesired, false, result, nullptr);
}

// The unnamed arguments are ignored, so a class or an option passed here has no effect on the key.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD samDesired, void*,
                        HKEY* result, DWORD* disposition) {
    return OpenOrCreate(key, subKey, samDesired, true, result, disposition);
}

// A null `data` with a size pointer asks for the size alone. If a 12-byte value meets an 8-byte
// buffer, the call returns ERROR_MORE_DATA with the type and a size of 12 set and no bytes copied.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    if (ce::detail::ShouldFail(ce::detail::Fault::RegistryQuery))
        return ERROR_ACCESS_DENIED;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    const Value* v = FindValue(*node, ViewOf(valueName));
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    const auto size = static_cast<DWORD>(v->data.size());
    if (type)
        *type = v->type;
    if (data) {
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(data, v->data.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name = ViewOf(valueName);
    if (!IsWritableName(name))
        return ERROR_INVALID_NAME;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    // The bytes are stored exactly as given, with no terminator added to a string. Null data has
    // size 0 by now, so the range is empty.
    StoreValue(*node, name, type, std::vector<BYTE>(data, data + dataSize));
    return ERROR_SUCCESS;
}

// The index is a position in creation order. Deleting a subkey moves the later ones down: with A,
// B and C, deleting A makes B index 0, so a loop that deletes as it goes must not advance the
// index.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD*,
                      LPWSTR keyClass, DWORD* classLength, void* lastWriteTime) {
    if (!name || !nameLength)
        return ERROR_INVALID_PARAMETER;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    if (index >= node->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const std::u16string& found = node->subkeys[index]->name;
    // The length passed in must leave room for the terminator, but the one returned leaves it out:
    // a five-character name needs at least 6 and reports 5. On ERROR_MORE_DATA the length is left
    // as it was.
    if (*nameLength <= found.size())
        return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), (found.size() + 1) * sizeof(WCHAR));
    *nameLength = static_cast<DWORD>(found.size());
    // Keys have no class and no write time here.
    if (keyClass && classLength && *classLength > 0)
        keyClass[0] = 0;
    if (classLength)
        *classLength = 0;
    if (lastWriteTime)
        std::memset(lastWriteTime, 0, 8);
    return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    return EraseValue(*node, ViewOf(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    const auto names = Components(ViewOf(subKey));
    // An empty path is refused, so a handle cannot be used to delete its own key.
    if (names.empty())
        return ERROR_INVALID_PARAMETER;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    RegistryNode* parent = node.get();
    // Stops at the parent of the last component: for A\B\C it steps through A and B, and C is
    // erased below. The raw pointer stays good because each parent's list owns its child and the
    // lock is held.
    for (size_t i = 0; i + 1 < names.size() && parent; ++i)
        parent = FindSubkey(*parent, names[i]).get();
    if (!parent || !EraseSubkey(*parent, names.back()))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    if (RootIndex(key) >= 0)
        return ERROR_SUCCESS;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    // Extracting tests membership and removes the handle in one step, and keeps the set node for
    // reuse.
    auto place = key ? s.handles.extract(key) : decltype(s.handles)::node_type();
    if (place.empty())
        return ERROR_INVALID_HANDLE;
    key->node.reset(); // the key itself may go now
    key->path.clear();
    // Registry() reserved kSpareKeys places in both lists, so staying under that limit means
    // neither push allocates.
    if (s.spareKeys.size() < kSpareKeys && s.spareNodes.size() < kSpareKeys) {
        s.spareKeys.emplace_back(key);
        s.spareNodes.push_back(std::move(place));
    } else {
        delete key;
    }
    return ERROR_SUCCESS;
}

} // extern "C"

namespace ce::detail {

// Also closes every handle still open: a fresh device has none.
void ResetRegistry() {
    // Declared before the guard, so the old tree swapped into it is destroyed only after the lock
    // is released.
    Tree fresh = NewTree();
    State& s = Registry();
    std::lock_guard guard(s.lock);
    std::swap(s.tree, fresh);
    Retire(fresh);
    // The set holds raw pointers, so clearing it would not free the handles. Spare handles are not
    // in the set and hold no node, so they stay for later opens.
    for (CeRegistryKey* handle : s.handles)
        delete handle;
    s.handles.clear();
    s.opens.clear();
    s.keysCreated.clear();
    s.loadedText.clear();
    // Must follow the swap: the empty tree's text becomes the baseline that later changes are
    // measured against.
    s.loadedTree = TreeText(s.tree);
}

} // namespace ce::detail

namespace ce::testing {

std::vector<RegistryOpenRecord> RegistryOpens() {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    // The copy is made under the lock, so later opens do not change what the caller holds.
    return s.opens;
}

std::vector<std::u16string> KeysCreated() {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    return s.keysCreated;
}

} // namespace ce::testing
