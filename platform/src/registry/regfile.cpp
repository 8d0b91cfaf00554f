// The registry's REGEDIT4 text form: reading it into a tree, writing a tree
// out, and saving into a file another process may have changed since this
// one loaded it (this process's own changes go into that file's text, which
// keeps its own lines and comments where it can).
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/registry.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/registry/tree.h"

using namespace ce::detail::reg;

namespace {

bool IsBlank(char16_t c) {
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

// What a section or value line of a loaded text said, for writing the
// registry back into that text.
struct LineEntry {
    enum Kind { Section, DeleteSection, Value, EraseValue } kind;
    size_t first, last; // its lines (a hex list may continue over several)
    int root = -1;      // Section
    std::vector<std::u16string> names;
    std::u16string valueName; // Value, EraseValue
    DWORD type = 0;
    std::vector<BYTE> data;
};

class TextParser {
  public:
    explicit TextParser(const std::u16string& text) {
        std::u16string_view rest = text;
        if (!rest.empty() && rest.front() == u'\xFEFF')
            rest.remove_prefix(1);
        while (true) {
            size_t end = rest.find(u'\n');
            lines_.push_back(Trim(rest.substr(0, end)));
            if (end == std::u16string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
    }

    // Fills `tree`; with `entries`, also tells what each section and value
    // line said.
    bool Parse(Tree& tree, BadLine& bad, std::vector<LineEntry>* entries = nullptr) {
        entries_ = entries;
        size_t i = 0;
        while (i < lines_.size() && lines_[i].empty())
            ++i;
        if (i == lines_.size() ||
            (lines_[i] != u"REGEDIT4" && lines_[i] != u"Windows Registry Editor Version 5.00"))
            return Fail(bad, i < lines_.size() ? i : 0, "the first line is not REGEDIT4");
        RegistryNode* current = nullptr;
        for (++i; i < lines_.size(); ++i) {
            std::u16string_view line = lines_[i];
            if (line.empty() || line.front() == u';')
                continue;
            bool ok = line.front() == u'[' ? Section(tree, line, current, bad, i, entries_)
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

    static bool Section(Tree& tree, std::u16string_view line, RegistryNode*& current, BadLine& bad,
                        size_t index, std::vector<LineEntry>* entries) {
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
        if (root < 0)
            return Fail(bad, index, "unknown root key");
        static_assert(REG_MAX_KEY_DEPTH == 512 && REG_MAX_KEY_NAME_LENGTH == 255,
                      "the messages below name the limits");
        if (names.size() - 1 > REG_MAX_KEY_DEPTH)
            return Fail(bad, index, "the key is nested deeper than 512 levels");
        for (size_t k = 1; k < names.size(); ++k)
            if (names[k].size() > REG_MAX_KEY_NAME_LENGTH)
                return Fail(bad, index, "a key name is longer than 255 characters");
        RegistryNode* node = tree.roots[root].get();
        current = nullptr;
        if (entries) {
            LineEntry entry{remove ? LineEntry::DeleteSection : LineEntry::Section,
                            index,
                            index,
                            root,
                            {},
                            {},
                            0,
                            {}};
            for (size_t k = 1; k < names.size(); ++k)
                entry.names.emplace_back(names[k]);
            entries->push_back(std::move(entry));
        }
        if (remove) {
            if (names.size() == 1) {
                node->subkeys.clear();
                node->values.clear();
                return true;
            }
            for (size_t k = 1; k + 1 < names.size() && node; ++k)
                node = FindSubkey(*node, names[k]).get();
            if (node)
                EraseSubkey(*node, names.back());
            return true;
        }
        for (size_t k = 1; k < names.size(); ++k) {
            RegistryNode* child = FindSubkey(*node, names[k]).get();
            node = child ? child : AddSubkey(*node, names[k]).get();
        }
        current = node;
        return true;
    }

    // A quoted string at the front of s with \\ and \" escapes; s is left
    // after the closing quote.
    static bool Quoted(std::u16string_view& s, std::u16string& out, const char*& reason) {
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
        if (s.front() == u'@') {
            s.remove_prefix(1);
        } else if (!Quoted(s, name, reason)) {
            return Fail(bad, index, reason);
        }
        s = Trim(s);
        if (s.empty() || s.front() != u'=')
            return Fail(bad, index, "expected = after the value name");
        s = Trim(s.substr(1));

        const size_t first = index;
        auto record = [&](LineEntry::Kind kind, DWORD type, const std::vector<BYTE>& data) {
            if (entries_)
                entries_->push_back(LineEntry{kind, first, index, -1, {}, name, type, data});
        };
        if (s == u"-") {
            EraseValue(*current, name);
            record(LineEntry::EraseValue, 0, {});
            return true;
        }
        if (!s.empty() && s.front() == u'"') {
            std::u16string text;
            if (!Quoted(s, text, reason))
                return Fail(bad, index, reason);
            if (!Trim(s).empty())
                return Fail(bad, index, "text after the closing quote");
            std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t), 0);
            std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
            record(LineEntry::Value, REG_SZ, data);
            StoreValue(*current, name, REG_SZ, std::move(data));
            return true;
        }
        if (StartsWithNoCase(s, u"dword:")) {
            DWORD n;
            if (!ParseHex32(s.substr(6), n))
                return Fail(bad, index, "dword: needs 1 to 8 hex digits");
            std::vector<BYTE> data(4);
            for (int b = 0; b < 4; ++b)
                data[b] = static_cast<BYTE>(n >> (8 * b));
            record(LineEntry::Value, REG_DWORD, data);
            StoreValue(*current, name, REG_DWORD, std::move(data));
            return true;
        }
        DWORD type = REG_BINARY;
        if (StartsWithNoCase(s, u"hex:")) {
            s.remove_prefix(4);
        } else if (StartsWithNoCase(s, u"hex(")) {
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
        record(LineEntry::Value, type, data);
        StoreValue(*current, name, type, std::move(data));
        return true;
    }

    // Comma-separated bytes; a line ending in a backslash continues on the
    // next. On return index is the list's last line.
    bool HexList(std::u16string_view s, size_t& index, std::vector<BYTE>& data, BadLine& bad) {
        struct Piece {
            size_t line;
            size_t start; // offset in joined
        };
        std::u16string joined;
        std::vector<Piece> pieces;
        while (true) {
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
        if (Trim(joined).empty())
            return true;
        std::u16string_view all = joined;
        size_t start = 0;
        while (true) {
            size_t end = all.find(u',', start);
            if (end == std::u16string_view::npos)
                end = all.size();
            std::u16string_view token = Trim(all.substr(start, end - start));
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
    std::vector<LineEntry>* entries_ = nullptr;
};

// ---- Writing the text form.

void AppendEscaped(std::string& out, const std::u16string& text) {
    for (char c : ce::ToUtf8(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

// The text of a REG_SZ that the quoted form carries exactly: one NUL at the
// end, none before it, no line breaks, well-formed UTF-16.
bool QuotableText(const std::vector<BYTE>& data, std::u16string& text) {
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
        if (i > 0)
            out += i % kBytesPerLine == 0 ? ",\\\n  " : ",";
        std::snprintf(buf, sizeof buf, "%02x", v.data[i]);
        out += buf;
    }
    out += '\n';
}

// Keys with values, and leaves, get a section; a key with subkeys only comes
// back by itself when its first subkey's section is read.
bool NeedsSection(const RegistryNode& node, bool root) {
    return !node.values.empty() || (!root && node.subkeys.empty());
}

void AppendSection(std::string& out, const RegistryNode& node, const std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : node.values)
        AppendValue(out, v);
    out += '\n';
}

// Every key, parents before their subkeys in creation order, with its full
// path. No recursion: a frame per level on a stack of our own and one path
// string, so a deep key costs memory in proportion to its depth.
template <class Visit> void WalkKeys(const Tree& tree, Visit visit) {
    struct Frame {
        const RegistryNode* node;
        size_t next;       // the subkey to visit next
        size_t pathLength; // of this key's path
    };
    std::vector<Frame> stack;
    std::string path;
    for (size_t r = 0; r < kRootCount; ++r) {
        path = ce::ToUtf8(kRootNames[r]);
        visit(*tree.roots[r], path, true);
        stack.push_back({tree.roots[r].get(), 0, path.size()});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.node->subkeys.size()) {
                stack.pop_back();
                continue;
            }
            const RegistryNode& child = *top.node->subkeys[top.next++];
            path.resize(top.pathLength);
            path += '\\';
            path += ce::ToUtf8(child.name);
            visit(child, path, false);
            stack.push_back({&child, 0, path.size()});
        }
    }
}

// ---- Writing the registry back into the text it was loaded from.

// The key a section line names, in `tree`; null when it is not there.
const RegistryNode* FindKey(const Tree& tree, const LineEntry& section) {
    const RegistryNode* node = tree.roots[section.root].get();
    for (size_t k = 0; node && k < section.names.size(); ++k)
        node = FindSubkey(*node, section.names[k]).get();
    return node;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (true) {
        size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

// The loaded text's own lines, edited where `tree` differs from what they say.
// Lines are kept without their LF; new lines get the CR the text's first line
// has, so a file kept with CR LF stays so.
std::string MergeIntoText(const std::string& original, const Tree& tree) {
    std::vector<LineEntry> entries;
    Tree parsed = NewTree();
    BadLine bad;
    if (!TextParser(ce::FromUtf8(original)).Parse(parsed, bad, &entries))
        return TreeText(tree);
    const std::vector<std::string> lines = SplitLines(original);
    const std::string cr =
        !lines.empty() && !lines[0].empty() && lines[0].back() == '\r' ? "\r" : "";
    auto newLines = [&](const std::string& text, std::vector<std::string>& out) {
        for (std::string& line : SplitLines(std::string_view(text).substr(0, text.size() - 1)))
            out.push_back(line + cr);
    };

    // Where each key's last section is, so its new values go there.
    std::vector<const RegistryNode*> keyOf(entries.size(), nullptr);
    std::unordered_map<const RegistryNode*, size_t> lastSection;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (entries[e].kind != LineEntry::Section)
            continue;
        keyOf[e] = FindKey(tree, entries[e]);
        if (keyOf[e])
            lastSection[keyOf[e]] = e;
    }

    std::vector<std::string> out;
    std::unordered_map<const RegistryNode*, std::unordered_set<std::u16string>> written;
    auto lower = [](const std::u16string& name) {
        std::u16string l = name;
        for (char16_t& c : l)
            c = ce_towlower(c);
        return l;
    };
    const RegistryNode* current = nullptr; // the key of the section being copied
    bool inDeleted = false;                // in a section whose key is gone
    size_t insertAt = 0;                   // after the section's last value line
    size_t sectionEntry = 0;
    auto closeSection = [&] {
        if (!current || lastSection[current] != sectionEntry)
            return;
        std::vector<std::string> added;
        auto& done = written[current];
        for (const Value& v : current->values) {
            if (done.count(lower(v.name)))
                continue;
            std::string text;
            AppendValue(text, v);
            newLines(text, added);
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
    };

    size_t next = 0; // the next entry
    for (size_t i = 0; i < lines.size();) {
        if (next == entries.size() || entries[next].first != i) {
            out.push_back(lines[i++]);
            continue;
        }
        const LineEntry& entry = entries[next];
        auto copyLines = [&] {
            for (size_t k = entry.first; k <= entry.last; ++k)
                out.push_back(lines[k]);
        };
        switch (entry.kind) {
        case LineEntry::Section:
        case LineEntry::DeleteSection:
            closeSection();
            current = entry.kind == LineEntry::Section ? keyOf[next] : nullptr;
            inDeleted = entry.kind == LineEntry::Section && !current;
            sectionEntry = next;
            if (!inDeleted)
                copyLines();
            insertAt = out.size();
            break;
        case LineEntry::EraseValue:
            if (!inDeleted)
                copyLines();
            insertAt = out.size();
            break;
        case LineEntry::Value:
            if (current) {
                const Value* now = FindValue(*current, entry.valueName);
                if (now && now->type == entry.type && now->data == entry.data) {
                    copyLines();
                } else if (now) {
                    std::string text;
                    AppendValue(text, *now);
                    newLines(text, out);
                }
                if (now)
                    written[current].insert(lower(entry.valueName));
                insertAt = out.size();
            }
            break;
        }
        i = entry.last + 1;
        ++next;
    }
    closeSection();

    // Keys the text has no section for.
    // They go before the empty piece after a final LF, so the text still ends
    // with one, and after a blank line.
    const bool endsWithBreak = !out.empty() && out.back().empty();
    const size_t at = endsWithBreak ? out.size() - 1 : out.size();
    std::vector<std::string> added;
    WalkKeys(tree, [&](const RegistryNode& node, const std::string& path, bool root) {
        if (!NeedsSection(node, root) || lastSection.count(&node))
            return;
        if (added.empty() && at > 0 && !out[at - 1].empty() && out[at - 1] != "\r")
            added.push_back(cr);
        std::string text;
        AppendSection(text, node, path);
        newLines(text, added);
    });
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    if (!endsWithBreak && !added.empty())
        out.push_back("");

    std::string merged;
    for (size_t k = 0; k < out.size(); ++k) {
        if (k > 0)
            merged += '\n';
        merged += out[k];
    }
    return merged;
}

void Report(const BadLine& bad, int* errorLine, std::string* message) {
    if (errorLine)
        *errorLine = bad.line;
    if (message)
        *message = bad.message;
}

// The whole of a host file; false with the line 0 and a message otherwise.
bool ReadHostText(const std::string& hostPath, std::string* text, int* errorLine,
                  std::string* message) {
    std::string why;
    if (!ReadWholeFile(hostPath, text, &why)) {
        Report(BadLine{0, "cannot read " + hostPath + ": " + why}, errorLine, message);
        return false;
    }
    return true;
}

// Applies to `theirs` what changed from `base` (null: the key is new) to
// `ours`: values set or changed, values removed, keys made or removed. A key
// another process removed comes back only when this one changed in it.
void ApplyChanges(const RegistryNode* base, const RegistryNode& ours, RegistryNode& theirs) {
    for (const Value& v : ours.values) {
        const Value* was = base ? FindValue(*base, v.name) : nullptr;
        if (!was || was->type != v.type || was->data != v.data)
            StoreValue(theirs, v.name, v.type, v.data);
    }
    if (base)
        for (const Value& v : base->values)
            if (!FindValue(ours, v.name))
                EraseValue(theirs, v.name);
    for (const NodePtr& child : ours.subkeys) {
        const RegistryNode* was = base ? FindSubkey(*base, child->name).get() : nullptr;
        NodePtr target = FindSubkey(theirs, child->name);
        const bool gone = !target && was;
        if (!target)
            target = AddSubkey(theirs, child->name);
        ApplyChanges(was, *child, *target);
        if (gone && target->values.empty() && target->subkeys.empty())
            EraseSubkey(theirs, child->name);
    }
    if (base)
        for (const NodePtr& child : base->subkeys)
            if (!FindSubkey(ours, child->name))
                EraseSubkey(theirs, child->name);
}

} // namespace

namespace ce::detail::reg {

std::string TreeText(const Tree& tree) {
    std::string out = "REGEDIT4\n\n";
    WalkKeys(tree, [&](const RegistryNode& node, const std::string& path, bool root) {
        if (NeedsSection(node, root))
            AppendSection(out, node, path);
    });
    return out;
}

} // namespace ce::detail::reg

namespace ce {

bool LoadRegistryText(const std::string& text, int* errorLine, std::string* message) {
    // Parsed into a tree of its own, so a refused text changes nothing.
    const std::u16string wide = FromUtf8(text);
    Tree fresh = NewTree();
    BadLine bad;
    if (!TextParser(wide).Parse(fresh, bad)) {
        Report(bad, errorLine, message);
        return false;
    }
    std::string canonical = TreeText(fresh);
    State& s = Registry();
    {
        std::lock_guard guard(s.lock);
        std::swap(s.tree, fresh);
        Retire(fresh);
        s.loadedText = text;
        s.loadedTree = std::move(canonical);
    }
    TreeReplaced();
    Report(BadLine{}, errorLine, message);
    return true;
}

bool LoadRegistryFile(const std::string& hostPath, int* errorLine, std::string* message) {
    std::string text;
    if (!ReadHostText(hostPath, &text, errorLine, message))
        return false;
    return LoadRegistryText(text, errorLine, message);
}

std::string RegistryText() {
    SyncTree();
    State& s = Registry();
    std::lock_guard guard(s.lock);
    return TreeText(s.tree);
}

bool SaveRegistryFile(const std::string& hostPath) {
    return WriteWholeFile(hostPath, RegistryText());
}

bool UpdateRegistryFile(const std::string& hostPath, bool* written) {
    if (written)
        *written = false;
    std::string now, baseText;
    Tree ours = NewTree();
    SyncTree();
    State& s = Registry();
    {
        std::lock_guard guard(s.lock);
        now = TreeText(s.tree);
        if (now == s.loadedTree && HostFileExists(hostPath))
            return true;
        baseText = s.loadedTree;
    }
    // Our own copies of the registry as loaded and as it is now, so the merge
    // below holds no lock of the registry's.
    Tree base = NewTree();
    BadLine bad;
    if (!TextParser(FromUtf8(baseText)).Parse(base, bad) ||
        !TextParser(FromUtf8(now)).Parse(ours, bad))
        return false;

    // Another process may have saved since this one loaded: under the file's
    // lock, this process's own changes go into the file as it is now.
    HostLock fileLock;
    if (!fileLock.Lock(hostPath + ".lock"))
        return false;
    std::string onDisk, loadedText;
    {
        std::lock_guard guard(s.lock);
        loadedText = s.loadedText;
    }
    // The file as this process last loaded or wrote it, or gone: the registry
    // goes into it as it is. Changed by another: this process's changes go
    // into what the other wrote.
    Tree result = NewTree();
    const Tree* into = &ours;
    const bool present = HostFileExists(hostPath);
    if (present) {
        int line = 0;
        std::string why;
        if (!ReadHostText(hostPath, &onDisk, &line, &why))
            return false;
    }
    if (present && onDisk != loadedText) {
        if (!TextParser(FromUtf8(onDisk)).Parse(result, bad))
            return false; // edited into a bad line meanwhile: left as it is
        for (size_t r = 0; r < kRootCount; ++r)
            ApplyChanges(base.roots[r].get(), *ours.roots[r], *result.roots[r]);
        into = &result;
    } else {
        onDisk = loadedText;
    }
    const std::string resultText = TreeText(*into);
    std::string merged = MergeIntoText(onDisk, *into);
    // The edited text must load back as the registry is; where it would not,
    // the whole text is written instead.
    Tree check = NewTree();
    if (!TextParser(FromUtf8(merged)).Parse(check, bad) || TreeText(check) != resultText)
        merged = resultText;
    if (merged != onDisk || !present) {
        if (!WriteWholeFile(hostPath, merged))
            return false;
        if (written)
            *written = true;
    }
    std::lock_guard guard(s.lock);
    s.loadedText = std::move(merged);
    s.loadedTree = std::move(now);
    return true;
}

void ClearRegistry() {
    Tree fresh = NewTree();
    State& s = Registry();
    {
        std::lock_guard guard(s.lock);
        std::swap(s.tree, fresh);
        Retire(fresh);
        s.loadedText.clear();
        s.loadedTree = TreeText(s.tree);
    }
    TreeReplaced();
}

} // namespace ce
