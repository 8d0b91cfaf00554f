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

} // namespace ce::detail::reg
