// The registry's tree and its state, shared by the registry's calls
// (registry.cpp) and its REGEDIT4 text form (regfile.cpp). Private to the
// platform.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ce/registry.h"
#include "platform/testing/testing.h"

namespace ce::detail {
struct RegistryNode {
    struct Value {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::u16string name;
    std::vector<std::shared_ptr<RegistryNode>> subkeys; // creation order
    std::vector<Value> values;                          // insertion order
    size_t depth = 0;                                   // levels below its root
    bool deleted = false;
};
} // namespace ce::detail

struct CeRegistryKey {
    std::shared_ptr<ce::detail::RegistryNode> node;
    std::u16string path; // as the caller spelled it, for the open records
};

namespace ce::detail::reg {

using ce::detail::RegistryNode;
using NodePtr = std::shared_ptr<RegistryNode>;
using Value = RegistryNode::Value;
using ce::testing::RegistryOpenRecord;

constexpr size_t kRootCount = 3;
// The order the text form writes them in.
constexpr const char16_t* kRootNames[kRootCount] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER",
                                                    u"HKEY_CLASSES_ROOT"};
constexpr const char16_t* kRootShortNames[kRootCount] = {u"HKLM", u"HKCU", u"HKCR"};

struct Tree {
    NodePtr roots[kRootCount];
};

// Three empty roots.
Tree NewTree();
// The tree in the text form, keys and values in their order (regfile.cpp).
std::string TreeText(const Tree& tree);
constexpr size_t kSpareKeys = 16;

struct State {
    std::mutex lock;
    Tree tree = NewTree();
    std::unordered_set<CeRegistryKey*> handles;
    // Closed handles kept for the next open, with their place in the set, so
    // that reading a setting (open, query, close) allocates nothing.
    std::vector<std::unique_ptr<CeRegistryKey>> spareKeys;
    std::vector<std::unordered_set<CeRegistryKey*>::node_type> spareNodes;
    std::vector<RegistryOpenRecord> opens;
    std::vector<std::u16string> keysCreated;
    // The text last loaded or written back, and the registry as it gave it,
    // so an unchanged registry is not written and a changed one keeps the
    // text's own lines.
    std::string loadedText;
    std::string loadedTree = TreeText(tree);
};

// The one registry of the process.
State& Registry();

// Names compared without regard to case, as the device does.
bool SameName(std::u16string_view a, std::u16string_view b);
// False for a name the text form cannot carry (a line break, an unpaired
// surrogate).
bool IsWritableName(std::u16string_view name);
// Marks every key of the tree deleted, so handles to them fail.
void Retire(Tree& tree);
// The subkey or value of that name, or null.
NodePtr FindSubkey(const RegistryNode& node, std::u16string_view name);
Value* FindValue(RegistryNode& node, std::u16string_view name);
const Value* FindValue(const RegistryNode& node, std::u16string_view name);
// A new last subkey; the caller has checked that none has the name.
NodePtr AddSubkey(RegistryNode& node, std::u16string_view name);
// Sets a value, replacing one of the same name in its place.
void StoreValue(RegistryNode& node, std::u16string_view name, DWORD type, std::vector<BYTE> data);
// False when there was no such value or subkey; an erased subkey is marked
// deleted with everything under it.
bool EraseValue(RegistryNode& node, std::u16string_view name);
bool EraseSubkey(RegistryNode& parent, std::u16string_view name);
// The components of a backslash path, empty ones skipped.
std::vector<std::u16string_view> Components(std::u16string_view path);
// Calls `each` with the components of a path until it returns false:
// separators are backslashes only (a slash is an ordinary character in a key
// name); empty components are skipped. False when `each` stopped the walk.
template <class Each> bool ForEachComponent(std::u16string_view path, Each&& each) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start && !each(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

// The host's side of the text form, one per build: the whole of a host file
// (false with *why saying what failed), and a whole new file written beside
// the target and renamed over it, so a reader sees the old file or the whole
// new one (complete or absent).
bool ReadWholeFile(const std::string& hostPath, std::string* text, std::string* why);
bool WriteWholeFile(const std::string& hostPath, const std::string& text);
// Where the registry's calls are not this tree's (the Windows build's are the
// platform's): TreeReplaced hands the tree to them after a load or a clear,
// SyncTree takes what they changed back into the tree before it is written.
// The Linux build's calls work on the tree itself: both do nothing there.
void TreeReplaced();
void SyncTree();

// The root's index in a tree (its place in kRootNames), or -1 for a handle
// that is not a root.
int RootIndex(HKEY key);
// The subkey of that name, or null; the pointer is the node's own slot.
const NodePtr* FindChild(const RegistryNode& node, std::u16string_view name);

} // namespace ce::detail::reg
