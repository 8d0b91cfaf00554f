// The registry's tree: its nodes, names compared as the device compares
// them, and the one state of the process. Shared by the registry's calls
// (registry.cpp, the Linux build's) and its REGEDIT4 text form (regfile.cpp,
// both builds').
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/ce/wstring.h"
#include "platform/src/registry/tree.h"

namespace ce::detail::reg {

Tree NewTree() {
    Tree tree;
    for (size_t i = 0; i < kRootCount; ++i) {
        tree.roots[i] = std::make_shared<RegistryNode>();
        tree.roots[i]->name = kRootNames[i];
    }
    return tree;
}

// Never destroyed, so handles still open at exit stay reachable and valid.
State& Registry() {
    static State* state = [] {
        auto* fresh = new State;
        fresh->spareKeys.reserve(kSpareKeys);
        fresh->spareNodes.reserve(kSpareKeys);
        return fresh;
    }();
    return *state;
}

int RootIndex(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE)
        return 0;
    if (key == HKEY_CURRENT_USER)
        return 1;
    if (key == HKEY_CLASSES_ROOT)
        return 2;
    return -1;
}

// The same folding as ce_towlower, inline: names are compared on every open.
inline char16_t Fold(char16_t c) {
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    return ce_towlower(c);
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && Fold(a[i]) != Fold(b[i]))
            return false;
    return true;
}

// The text form cannot carry a line break or an unpaired surrogate in a name,
// so the registry refuses such names rather than write a file it cannot read.
bool IsWritableName(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c == u'\r' || c == u'\n')
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void MarkDeleted(RegistryNode& node) {
    node.deleted = true;
    for (auto& child : node.subkeys)
        MarkDeleted(*child);
}

void Retire(Tree& tree) {
    for (auto& root : tree.roots)
        MarkDeleted(*root);
}

// The child's own pointer, so that a walk down the tree counts no references.
const NodePtr* FindChild(const RegistryNode& node, std::u16string_view name) {
    for (auto& child : node.subkeys)
        if (SameName(child->name, name))
            return &child;
    return nullptr;
}

NodePtr FindSubkey(const RegistryNode& node, std::u16string_view name) {
    const NodePtr* child = FindChild(node, name);
    return child ? *child : nullptr;
}

NodePtr AddSubkey(RegistryNode& node, std::u16string_view name) {
    auto child = std::make_shared<RegistryNode>();
    child->name = name;
    child->depth = node.depth + 1;
    node.subkeys.push_back(child);
    return child;
}

Value* FindValue(RegistryNode& node, std::u16string_view name) {
    for (auto& v : node.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

const Value* FindValue(const RegistryNode& node, std::u16string_view name) {
    return FindValue(const_cast<RegistryNode&>(node), name);
}

// Replacing a value keeps its place and the spelling of its first name.
void StoreValue(RegistryNode& node, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
    if (Value* v = FindValue(node, name)) {
        v->type = type;
        v->data = std::move(data);
        return;
    }
    node.values.push_back(Value{std::u16string(name), type, std::move(data)});
}

bool EraseValue(RegistryNode& node, std::u16string_view name) {
    for (auto it = node.values.begin(); it != node.values.end(); ++it) {
        if (SameName(it->name, name)) {
            node.values.erase(it);
            return true;
        }
    }
    return false;
}

bool EraseSubkey(RegistryNode& parent, std::u16string_view name) {
    for (auto it = parent.subkeys.begin(); it != parent.subkeys.end(); ++it) {
        if (SameName((*it)->name, name)) {
            MarkDeleted(**it);
            parent.subkeys.erase(it);
            return true;
        }
    }
    return false;
}

// Components of a path, as ForEachComponent walks them.
std::vector<std::u16string_view> Components(std::u16string_view path) {
    std::vector<std::u16string_view> out;
    ForEachComponent(path, [&](std::u16string_view name) {
        out.push_back(name);
        return true;
    });
    return out;
}

} // namespace ce::detail::reg
