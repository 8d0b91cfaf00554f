// The device registry, in memory, and its REGEDIT4 text form.
//
// Keys form a tree under three roots. A handle is a small object of our own
// that shares ownership of its key, so a handle whose key was deleted (or
// whose registry was replaced by a load) fails with ERROR_KEY_DELETED instead
// of dangling. Handles are looked up in a set before use, so a stale or
// foreign pointer is refused without being read.
#include "platform/ce/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace ce::detail {
// A node is kept alive by its parent's list and by the handles opened on it, so it can outlive its
// removal from the tree. `deleted` is what tells those handles apart from ones on a live key;
// taking a node out of a list without setting it would leave its handles working on a detached
// key.
struct RegistryNode {
    struct Value {
        // An empty name is the key's default value, written as `@` in the text form.
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::u16string name;
    std::vector<std::shared_ptr<RegistryNode>> subkeys;  // creation order
    std::vector<Value> values;                           // insertion order
    bool deleted = false;
};
}  // namespace ce::detail

// What an HKEY other than a root points at. RegCloseKey empties both fields before the object is
// kept for reuse, so a spare handle holds no key alive.
struct CeRegistryKey {
    std::shared_ptr<ce::detail::RegistryNode> node;
    std::u16string path;  // as the caller spelled it, for the open records
};

namespace {

using ce::detail::RegistryNode;
using NodePtr = std::shared_ptr<RegistryNode>;
using Value = RegistryNode::Value;
using ce::testing::RegistryOpenRecord;

// RootIndex, both name tables and the tree's array share one numbering: 0 local machine, 1 current
// user, 2 classes root. A root added or moved has to change in each of them together.
constexpr size_t kRootCount = 3;
// The order the text form writes them in.
constexpr const char16_t* kRootNames[kRootCount] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER",
                                                    u"HKEY_CLASSES_ROOT"};
// Accepted when a section line is read; the text is written with the long names.
constexpr const char16_t* kRootShortNames[kRootCount] = {u"HKLM", u"HKCU", u"HKCR"};

struct Tree {
    NodePtr roots[kRootCount];
};

Tree NewTree() {
    Tree tree;
    for (size_t i = 0; i < kRootCount; ++i) {
        tree.roots[i] = std::make_shared<RegistryNode>();
        tree.roots[i]->name = kRootNames[i];
    }
    return tree;
}

// Bounds both spare lists. Registry reserves this many places up front, so returning a handle in
// RegCloseKey does not grow either vector.
constexpr size_t kSpareKeys = 16;

// `lock` guards the other fields, and the helpers below that take a State or a node expect the
// caller to hold it. The handle set owns what its raw pointers refer to: a handle leaves it
// through RegCloseKey or ResetRegistry.
struct State {
    std::mutex lock;
    Tree tree = NewTree();
    std::unordered_set<CeRegistryKey*> handles;
    // Closed handles kept for the next open, with their place in the set, so
    // that reading a setting (open, query, close) allocates nothing.
    std::vector<std::unique_ptr<CeRegistryKey>> spareKeys;
    // Filled and drained in step with spareKeys: a close adds one to each list, and an open takes
    // one from each.
    std::vector<std::unordered_set<CeRegistryKey*>::node_type> spareNodes;
    // These two lists grow only while observing is on and are emptied by ResetRegistry; loading or
    // clearing the registry leaves them as they are.
    std::vector<RegistryOpenRecord> opens;
    std::vector<std::u16string> keysCreated;
};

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

// Root handles are recognised by comparing the handle's value and are not dereferenced. -1 means
// the handle has to be looked up in the set.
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

// Folding maps one UTF-16 unit to one unit, so names of different length cannot match and the size
// test settles those first. Units that are already equal skip the folding.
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
        // A high surrogate must be followed at once by a low one; the pair is then stepped over
        // together. A low surrogate met on its own therefore has no partner and is refused.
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

// Goes down the whole subtree because a handle on a descendant looks at its own node's flag, not
// at its ancestors'.
void MarkDeleted(RegistryNode& node) {
    node.deleted = true;
    for (auto& child : node.subkeys)
        MarkDeleted(*child);
}

// For a tree that has been swapped out: its nodes may still be held by open handles, which must
// see ERROR_KEY_DELETED from then on.
void Retire(Tree& tree) {
    for (auto& root : tree.roots)
        MarkDeleted(*root);
}

// The child's own pointer, so that a walk down the tree counts no references.
const NodePtr* FindChild(const RegistryNode& node, std::u16string_view name) {
    // The result points into `node.subkeys`, so it holds only until that list is changed. Null
    // when no child has the name.
    for (auto& child : node.subkeys)
        if (SameName(child->name, name))
            return &child;
    return nullptr;
}

NodePtr FindSubkey(const RegistryNode& node, std::u16string_view name) {
    const NodePtr* child = FindChild(node, name);
    return child ? *child : nullptr;
}

// Does not look for an existing child of that name; callers search first, or the second one would
// be unreachable by name. Appending fixes the order that RegEnumKeyExW and the text form show.
NodePtr AddSubkey(RegistryNode& node, std::u16string_view name) {
    auto child = std::make_shared<RegistryNode>();
    child->name = name;
    node.subkeys.push_back(child);
    return child;
}

// The pointer is into `node.values` and holds until a value is added or erased.
Value* FindValue(RegistryNode& node, std::u16string_view name) {
    for (auto& v : node.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

// Replacing a value keeps its place and the spelling of its first name.
void StoreValue(RegistryNode& node, std::u16string_view name, DWORD type,
                std::vector<BYTE> data) {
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

// Marks the subtree before dropping it, since open handles may keep parts of it alive after the
// erase.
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

// Calls `each` with the components of a path until it returns false:
// separators are backslashes only (a slash is an ordinary character in a key
// name); empty components are skipped. False when `each` stopped the walk.
template <class Each>
bool ForEachComponent(std::u16string_view path, Each&& each) {
    // For `A\B\` the walk yields A (0 to 1) and B (2 to 3); start is then 4, the path's size,
    // which gives an empty component that is skipped, and 5 ends the loop. An empty path makes one
    // such empty round and returns true.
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

// Components of a path, as ForEachComponent walks them.
std::vector<std::u16string_view> Components(std::u16string_view path) {
    // The views point into `path`, whose text must outlive the result.
    std::vector<std::u16string_view> out;
    ForEachComponent(path, [&](std::u16string_view name) {
        out.push_back(name);
        return true;
    });
    return out;
}

std::u16string_view ViewOf(LPCWSTR s) {
    return s ? std::u16string_view(s, ce_wcslen(s)) : std::u16string_view();
}

// The key behind a handle, with the path it was opened by. False when the
// handle is neither a root nor one of ours.
bool Resolve(State& s, HKEY key, NodePtr& node, std::u16string* path) {
    // Roots are resolved through the current tree, so they go on working after a load or a clear,
    // while other handles stay with the node they were opened on.
    int root = RootIndex(key);
    if (root >= 0) {
        node = s.tree.roots[root];
        if (path)
            *path = kRootNames[root];
        return true;
    }
    if (!key || !s.handles.count(key))
        return false;
    // Taking a reference here keeps the node alive for the caller. Whether it is deleted is left
    // to the caller to check.
    node = key->node;
    if (path)
        *path = key->path;
    return true;
}

// The common body of open and create. A null or empty subKey yields a new handle on the starting
// key itself, which counts as opened, not created. Failures from a null `result` or a bad handle
// return before `finish` exists and so leave no record; the later ones are recorded.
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
    // `path` becomes the full path asked for, while `base` grows one component at a time during
    // the walk. Creating `A\B` under the local machine root when A exists records the open as
    // `HKEY_LOCAL_MACHINE\A\B` and lists just that one path in keysCreated, as A was found.
    std::u16string base = path;
    if (observing) {
        ForEachComponent(names, [&](std::u16string_view name) {
            path += u'\\';
            path += name;
            return true;
        });
    }
    bool created = false;
    // Captures by reference, so a record shows `created` as it stands when the call ends.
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
    // The whole path is checked before the walk creates anything; otherwise a bad last component
    // would leave its new parents behind.
    if (create && !ForEachComponent(names, [](std::u16string_view name) {
            return IsWritableName(name);
        }))
        return finish(ERROR_INVALID_NAME);
    // Points at `start` or at an element of some node's subkeys. That stays valid through the walk
    // because the lock is held and a step appends to the children of the current node, not to the
    // list that contains it.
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
        // The pointer is taken again from the list after the append, since growing it may have
        // moved its elements.
        AddSubkey(**node, name);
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
        // From release until the insert below, the raw pointer is the handle's sole owner;
        // afterwards the set is.
        handle = s.spareKeys.back().release();
        s.spareKeys.pop_back();
        handle->node = *node;
        handle->path = observing ? path : std::u16string();
    } else if (!(handle = new (std::nothrow)
                     CeRegistryKey{*node, observing ? path : std::u16string()})) {
        return finish(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!s.spareNodes.empty()) {
        auto place = std::move(s.spareNodes.back());
        s.spareNodes.pop_back();
        // A node extracted from the set may have its key changed, which an element inside it may
        // not. It is then hashed afresh under the new handle on insertion.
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

// ---- The text form.

bool IsBlank(char16_t c) {
    // A newline is missing because lines are already split at it; the carriage return is here so
    // that CRLF text reads like LF text.
    return c == u' ' || c == u'\t' || c == u'\r';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// 1 to 8 hex digits and nothing else.
bool ParseHex32(std::u16string_view s, DWORD& out) {
    // Eight digits fill a DWORD exactly, so the shift below loses nothing. For `1F`, out goes from
    // 0 to 1 to 31. A bad digit leaves `out` partly filled, so it counts only when the result is
    // true.
    if (s.empty() || s.size() > 8)
        return false;
    out = 0;
    for (char16_t c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return false;
        out = (out << 4) | static_cast<DWORD>(d);
    }
    return true;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

struct BadLine {
    int line = 0;
    std::string message;
};

// Reads the text into a tree line by line, with `current` as the key that value lines go to. The
// lines are views into the text given to the constructor, which must outlive the parser.
class TextParser {
public:
    explicit TextParser(const std::u16string& text) {
        std::u16string_view rest = text;
        // A byte order mark would otherwise become part of the first line and make the header
        // comparison fail.
        if (!rest.empty() && rest.front() == u'\xFEFF')
            rest.remove_prefix(1);
        while (true) {
            size_t end = rest.find(u'\n');
            // With no newline left, `end` is npos and the rest is the last line. Text ending in a
            // newline thus gives one more, empty line, and empty text gives a single empty one, so
            // lines_ is not empty.
            lines_.push_back(Trim(rest.substr(0, end)));
            if (end == std::u16string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }

    // On failure the tree keeps whatever the lines before the bad one did, so the caller must
    // throw it away.
    bool Parse(Tree& tree, BadLine& bad) {
        size_t i = 0;
        while (i < lines_.size() && lines_[i].empty())
            ++i;
        // Blank lines may come before the header, comments may not. The header is compared
        // exactly, case included.
        if (i == lines_.size() || (lines_[i] != u"REGEDIT4" &&
                                   lines_[i] != u"Windows Registry Editor Version 5.00"))
            return Fail(bad, i < lines_.size() ? i : 0, "the first line is not REGEDIT4");
        RegistryNode* current = nullptr;
        // ValueLine takes `i` by reference and moves it to the last line of a continued hex list,
        // so the loop goes on after the list.
        for (++i; i < lines_.size(); ++i) {
            std::u16string_view line = lines_[i];
            if (line.empty() || line.front() == u';')
                continue;
            bool ok = line.front() == u'[' ? Section(tree, line, current, bad, i)
                      : line.front() == u'"' || line.front() == u'@'
                          ? ValueLine(current, i, bad)
                          : Fail(bad, i, "not a section, a value or a comment");
            if (!ok)
                return false;
        }
        return true;
    }

private:
    static bool Fail(BadLine& bad, size_t index, const char* message) {
        bad.line = static_cast<int>(index) + 1;
        bad.message = message;
        return false;
    }

    // Opens, creates or removes the key a section line names, and sets `current` to match. A
    // removing section leaves it null, so a value line straight after one is refused instead of
    // landing in the previous key.
    static bool Section(Tree& tree, std::u16string_view line, RegistryNode*& current,
                        BadLine& bad, size_t index) {
        if (line.size() < 2 || line.back() != u']')
            return Fail(bad, index, "a section line must end with ]");
        std::u16string_view inner = line.substr(1, line.size() - 2);
        bool remove = !inner.empty() && inner.front() == u'-';
        if (remove)
            inner.remove_prefix(1);
        auto names = Components(inner);
        int root = -1;
        for (size_t r = 0; r < kRootCount && !names.empty(); ++r)
            if (SameName(names[0], kRootNames[r]) || SameName(names[0], kRootShortNames[r]))
                root = static_cast<int>(r);
        // Also reached for `[]` and `[-]`, which have no components.
        if (root < 0)
            return Fail(bad, index, "unknown root key");
        RegistryNode* node = tree.roots[root].get();
        current = nullptr;
        if (remove) {
            // A root cannot be removed, just emptied. Nodes are not marked here because this tree
            // is the parser's own and has no handles on it yet.
            if (names.size() == 1) {
                node->subkeys.clear();
                node->values.clear();
                return true;
            }
            // For `[-HKLM\A\B]` the loop runs for k = 1 alone, moves to A, and B is then erased
            // from it. If A is missing, node becomes null and the line is accepted without effect.
            for (size_t k = 1; k + 1 < names.size() && node; ++k)
                node = FindSubkey(*node, names[k]).get();
            if (node)
                EraseSubkey(*node, names.back());
            return true;
        }
        for (size_t k = 1; k < names.size(); ++k) {
            // The temporary NodePtr is gone after this statement; the raw pointer stays good
            // because the parent's list still owns the child.
            RegistryNode* child = FindSubkey(*node, names[k]).get();
            node = child ? child : AddSubkey(*node, names[k]).get();
        }
        current = node;
        return true;
    }

    // A quoted string at the front of s with \\ and \" escapes; s is left
    // after the closing quote.
    static bool Quoted(std::u16string_view& s, std::u16string& out, const char*& reason) {
        // Starts at 1 because callers have seen the opening quote at 0. From `"a\"b"=1` it yields
        // a"b and leaves `=1` in s. On failure s is unchanged and `reason` is set.
        out.clear();
        for (size_t i = 1; i < s.size(); ++i) {
            char16_t c = s[i];
            if (c == u'"') {
                s.remove_prefix(i + 1);
                return true;
            }
            if (c == u'\\') {
                if (i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
                    out += s[++i];
                    continue;
                }
                reason = "a backslash in quotes must be \\\\ or \\\"";
                return false;
            }
            out += c;
        }
        reason = "unterminated quote";
        return false;
    }

    bool ValueLine(RegistryNode* current, size_t& index, BadLine& bad) {
        if (!current)
            return Fail(bad, index, "a value outside a key section");
        std::u16string_view s = lines_[index];
        std::u16string name;
        const char* reason = nullptr;
        // `@` stands for the empty name, so `name` stays empty. A quoted name `""` reaches the
        // same default value.
        if (s.front() == u'@') {
            s.remove_prefix(1);
        } else if (!Quoted(s, name, reason)) {
            return Fail(bad, index, reason);
        }
        s = Trim(s);
        if (s.empty() || s.front() != u'=')
            return Fail(bad, index, "expected = after the value name");
        s = Trim(s.substr(1));

        // Removing a value that is not there is accepted.
        if (s == u"-") {
            EraseValue(*current, name);
            return true;
        }
        if (!s.empty() && s.front() == u'"') {
            std::u16string text;
            if (!Quoted(s, text, reason))
                return Fail(bad, index, reason);
            if (!Trim(s).empty())
                return Fail(bad, index, "text after the closing quote");
            // One zero unit more than the text, as a REG_SZ stores its terminator: "ab" becomes 6
            // bytes.
            std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t), 0);
            std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
            StoreValue(*current, name, REG_SZ, std::move(data));
            return true;
        }
        if (StartsWithNoCase(s, u"dword:")) {
            DWORD n;
            if (!ParseHex32(s.substr(6), n))
                return Fail(bad, index, "dword: needs 1 to 8 hex digits");
            // Stored lowest byte first whatever the host's order: dword:12345678 becomes 78 56 34
            // 12. AppendValue puts them together the same way.
            std::vector<BYTE> data(4);
            for (int b = 0; b < 4; ++b)
                data[b] = static_cast<BYTE>(n >> (8 * b));
            StoreValue(*current, name, REG_DWORD, std::move(data));
            return true;
        }
        DWORD type = REG_BINARY;
        if (StartsWithNoCase(s, u"hex:")) {
            s.remove_prefix(4);
        } else if (StartsWithNoCase(s, u"hex(")) {
            // The type number is hexadecimal: `hex(7):` gives 7, while `hex():` has no digits and
            // is refused. The number of bytes is not checked against the type.
            size_t close = s.find(u"):");
            if (close == std::u16string_view::npos || !ParseHex32(s.substr(4, close - 4), type))
                return Fail(bad, index, "hex(N): needs a hex type number");
            s.remove_prefix(close + 2);
        } else {
            return Fail(bad, index, "unknown value type");
        }
        std::vector<BYTE> data;
        if (!HexList(s, index, data, bad))
            return false;
        StoreValue(*current, name, type, std::move(data));
        return true;
    }

    // Comma-separated bytes; a line ending in a backslash continues on the
    // next. On return index is the list's last line.
    bool HexList(std::u16string_view s, size_t& index, std::vector<BYTE>& data, BadLine& bad) {
        // Notes where a source line begins in the joined text, so an error found after joining can
        // still name the right line.
        struct Piece {
            size_t line;
            size_t start;  // offset in joined
        };
        std::u16string joined;
        std::vector<Piece> pieces;
        while (true) {
            // The lines were trimmed on splitting, so a continuation backslash is the last
            // character even when blanks followed it in the text.
            bool more = !s.empty() && s.back() == u'\\';
            if (more)
                s.remove_suffix(1);
            pieces.push_back({index, joined.size()});
            joined += s;
            if (!more)
                break;
            if (index + 1 >= lines_.size())
                return Fail(bad, index, "the hex list continues past the end");
            s = lines_[++index];
        }
        auto lineAt = [&](size_t offset) {
            size_t line = pieces.front().line;
            for (const Piece& p : pieces)
                if (p.start <= offset)
                    line = p.line;
            return line;
        };
        // Nothing after the colon is a value of zero bytes. This has to come before the loop,
        // where an empty token is an error.
        if (Trim(joined).empty())
            return true;
        std::u16string_view all = joined;
        size_t start = 0;
        while (true) {
            size_t end = all.find(u',', start);
            if (end == std::u16string_view::npos)
                end = all.size();
            std::u16string_view token = Trim(all.substr(start, end - start));
            // A single digit is a low nibble with a high one of 0, so `a` reads as 0a. An empty or
            // longer token gives -1 and is refused, which also covers a trailing comma: `01,02,`
            // ends in an empty token.
            int hi = token.size() == 2 ? HexDigit(token[0]) : token.size() == 1 ? 0 : -1;
            int lo = token.empty() ? -1 : HexDigit(token.back());
            if (hi < 0 || lo < 0)
                return Fail(bad, lineAt(start), "bad hex byte");
            data.push_back(static_cast<BYTE>(hi << 4 | lo));
            if (end == all.size())
                return true;
            start = end + 1;
        }
    }

    std::vector<std::u16string_view> lines_;
};

// ---- Writing the text form.

void AppendEscaped(std::string& out, const std::u16string& text) {
    // Escaping after the conversion works byte by byte because the bytes of a multi-byte UTF-8
    // sequence are 0x80 or above and cannot equal a backslash or a quote.
    for (char c : ce::ToUtf8(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

// The text of a REG_SZ that the quoted form carries exactly: one NUL at the
// end, none before it, no line breaks, well-formed UTF-16.
bool QuotableText(const std::vector<BYTE>& data, std::u16string& text) {
    // Two bytes are the least, a lone terminator for the empty string. Six bytes give a text of
    // two units, with the third required to be zero.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    text.resize(data.size() / 2 - 1);
    char16_t last;
    std::memcpy(&last, data.data() + data.size() - 2, 2);
    if (last != 0)
        return false;
    std::memcpy(text.data(), data.data(), text.size() * 2);
    return text.find(u'\0') == std::u16string::npos && IsWritableName(text);
}

// Picks the readable form when it restores the exact bytes and falls back to hex otherwise. A
// REG_DWORD that is not 4 bytes long, or a REG_SZ without its terminator, is written as `hex(N):`
// and so keeps both type and data.
void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty()) {
        out += '@';
    } else {
        out += '"';
        AppendEscaped(out, v.name);
        out += '"';
    }
    out += '=';
    char buf[24];
    std::u16string text;
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD n = 0;
        for (int b = 3; b >= 0; --b)
            n = n << 8 | v.data[b];
        std::snprintf(buf, sizeof buf, "dword:%08x\n", static_cast<unsigned>(n));
        out += buf;
        return;
    }
    if (v.type == REG_SZ && QuotableText(v.data, text)) {
        out += '"';
        AppendEscaped(out, text);
        out += "\"\n";
        return;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        out += buf;
    }
    constexpr size_t kBytesPerLine = 25;
    for (size_t i = 0; i < v.data.size(); ++i) {
        // After 25 bytes the line ends in a comma and a backslash. The two blanks that start the
        // next line are trimmed when it is read back.
        if (i > 0)
            out += i % kBytesPerLine == 0 ? ",\\\n  " : ",";
        std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
        out += buf;
    }
    out += '\n';
}

// Keys with values, and leaves, get a section; a key with subkeys only comes
// back by itself when its first subkey's section is read.
void AppendKey(std::string& out, const RegistryNode& node, const std::string& path, bool root) {
    // Writes a key before its subkeys, children in list order, so reading the text back creates
    // siblings in an order that follows their sections. A root without values needs no section
    // since a new tree has its roots already.
    if (!node.values.empty() || (!root && node.subkeys.empty())) {
        out += '[';
        out += path;
        out += "]\n";
        for (const Value& v : node.values)
            AppendValue(out, v);
        out += '\n';
    }
    for (const auto& child : node.subkeys)
        AppendKey(out, *child, path + '\\' + ce::ToUtf8(child->name), false);
}

void Report(const BadLine& bad, int* errorLine, std::string* message) {
    if (errorLine)
        *errorLine = bad.line;
    if (message)
        *message = bad.message;
}

}  // namespace

extern "C" {

// The access mask is recorded, not enforced: the device grants every access.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD samDesired, HKEY* result) {
    return OpenOrCreate(key, subKey, samDesired, false, result, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD samDesired, void*,
                        HKEY* result, DWORD* disposition) {
    return OpenOrCreate(key, subKey, samDesired, true, result, disposition);
}

// With `data` null this is a size and type query. If the buffer is too small, the type and the
// needed size are still set and the data is untouched, so a caller can allocate and ask again.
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
    // A null `data` is accepted with size 0 and stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view name = ViewOf(valueName);
    // Checked here because a stored name must survive the text form; the value's bytes need no
    // such check, as AppendValue can write them in hex.
    if (!IsWritableName(name))
        return ERROR_INVALID_NAME;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    StoreValue(*node, name, type, std::vector<BYTE>(data, data + dataSize));
    return ERROR_SUCCESS;
}

// Positions follow creation order and shift down when an earlier subkey is deleted, so deleting
// while counting the index up skips keys.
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
    // On entry the length includes room for the terminator, on return it does not: a name of 3
    // units needs at least 4 and reports 3. When it is too small, *nameLength is left as it was.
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

// Deletes the named key with everything below it. An empty path is refused, so a key cannot be
// deleted through its own handle.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    NodePtr node;
    if (!Resolve(s, key, node, nullptr))
        return ERROR_INVALID_HANDLE;
    const auto names = Components(ViewOf(subKey));
    if (names.empty())
        return ERROR_INVALID_PARAMETER;
    if (node->deleted)
        return ERROR_KEY_DELETED;
    RegistryNode* parent = node.get();
    // Walks to the parent of the last component; a missing step makes `parent` null, which ends
    // the loop and gives ERROR_FILE_NOT_FOUND.
    for (size_t i = 0; i + 1 < names.size() && parent; ++i)
        parent = FindSubkey(*parent, names[i]).get();
    if (!parent || !EraseSubkey(*parent, names.back()))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
}

// Closing a root succeeds and does nothing. Extracting from the set both checks the handle and
// makes a second close of it fail, provided the same object has not been handed out again by an
// open in between.
LSTATUS RegCloseKey(HKEY key) {
    if (RootIndex(key) >= 0)
        return ERROR_SUCCESS;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    auto place = key ? s.handles.extract(key) : decltype(s.handles)::node_type();
    if (place.empty())
        return ERROR_INVALID_HANDLE;
    key->node.reset();  // the key itself may go now
    key->path.clear();
    if (s.spareKeys.size() < kSpareKeys && s.spareNodes.size() < kSpareKeys) {
        s.spareKeys.emplace_back(key);
        s.spareNodes.push_back(std::move(place));
    } else {
        delete key;
    }
    return ERROR_SUCCESS;
}

}  // extern "C"

namespace ce {

bool LoadRegistryText(const std::string& text, int* errorLine, std::string* message) {
    // Parsed into a tree of its own, so a refused text changes nothing.
    const std::u16string wide = FromUtf8(text);
    // Declared outside the locked block: after the swap it holds the old tree, which is then freed
    // once the lock is released.
    Tree fresh = NewTree();
    BadLine bad;
    if (!TextParser(wide).Parse(fresh, bad)) {
        Report(bad, errorLine, message);
        return false;
    }
    State& s = Registry();
    {
        std::lock_guard guard(s.lock);
        std::swap(s.tree, fresh);
        // Must follow the swap, when `fresh` is the replaced tree. Handles opened earlier fail
        // from here on; they still have to be closed.
        Retire(fresh);
    }
    Report(BadLine{}, errorLine, message);
    return true;
}

bool LoadRegistryFile(const std::string& hostPath, int* errorLine, std::string* message) {
    std::string text;
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
        error = EISDIR;
    char chunk[4096];
    while (fd >= 0 && !error) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is tried again; 0 bytes means the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
    }
    if (fd >= 0)
        close(fd);
    if (error) {
        Report(BadLine{0, "cannot read " + hostPath + ": " + std::strerror(error)}, errorLine,
               message);
        return false;
    }
    return LoadRegistryText(text, errorLine, message);
}

// The lock is held for the whole walk, so the text shows the registry at one moment.
std::string RegistryText() {
    std::string out = "REGEDIT4\n\n";
    State& s = Registry();
    std::lock_guard guard(s.lock);
    for (size_t r = 0; r < kRootCount; ++r)
        AppendKey(out, *s.tree.roots[r], ToUtf8(kRootNames[r]), true);
    return out;
}

bool SaveRegistryFile(const std::string& hostPath) {
    if (hostPath.empty())
        return false;
    const std::string text = RegistryText();
    // Written beside the target and renamed over it, so a reader sees the old
    // file or the whole new one.
    std::string temp = hostPath + ".XXXXXX";
    // The temporary file is in the target's own directory, as a rename replaces a file in one step
    // only within one file system.
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // mkstemp creates the file readable by its owner alone; the mode has to be widened before the
    // rename for others to read the result.
    bool ok = fchmod(fd, 0644) == 0;
    // A write may take just part of the text, so `done` moves on by what was accepted. A return of
    // 0 counts as failure, which keeps the loop from spinning.
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename, so that the new name does not come to refer to
    // contents not yet on disk.
    ok = ok && fsync(fd) == 0;
    // `close` stands first so that it runs even after an earlier failure; its own error counts as
    // a failed save too.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), hostPath.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// Empties the three roots. Other open handles remain in the set and report ERROR_KEY_DELETED until
// closed, unlike after ResetRegistry, which removes them.
void ClearRegistry() {
    Tree fresh = NewTree();
    State& s = Registry();
    std::lock_guard guard(s.lock);
    std::swap(s.tree, fresh);
    Retire(fresh);
}

}  // namespace ce

namespace ce::detail {

// Also closes every handle still open: a fresh device has none.
void ResetRegistry() {
    Tree fresh = NewTree();
    State& s = Registry();
    std::lock_guard guard(s.lock);
    std::swap(s.tree, fresh);
    Retire(fresh);
    // The set holds raw pointers, so the objects are deleted before it is cleared. The spare
    // handles are not in the set and stay for later opens.
    for (CeRegistryKey* handle : s.handles)
        delete handle;
    s.handles.clear();
    s.opens.clear();
    s.keysCreated.clear();
}

}  // namespace ce::detail

namespace ce::testing {

// Returns a copy made under the lock, which later opens do not change.
std::vector<RegistryOpenRecord> RegistryOpens() {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    return s.opens;
}

std::vector<std::u16string> KeysCreated() {
    State& s = Registry();
    std::lock_guard guard(s.lock);
    return s.keysCreated;
}

}  // namespace ce::testing
