// Modules and their string tables. A table comes from the text of a resource
// script's STRINGTABLE blocks, the one form in which both compiled-in tables
// and language files are kept.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/modules.h"
#include "platform/testing/testing.h"

namespace {

// --- STRINGTABLE script parser -------------------------------------------

class ScriptParser {
  public:
    // Keeps the pointer without copying, so the text must end in a null character and outlive the
    // parser.
    explicit ScriptParser(const char* text) : p_(text) {}

    // Reads block after block until the terminator. A text of blanks and comments alone succeeds
    // and adds nothing. On failure, entries stored before the error stay in out.
    bool Parse(std::map<UINT, std::u16string>& out) {
        for (;;) {
            SkipBlank();
            if (!*p_)
                return true;
            std::string word = Word();
            if (word != "STRINGTABLE")
                return Problem("STRINGTABLE expected");
            // Optional memory attributes and LANGUAGE/VERSION statements up to BEGIN.
            for (;;) {
                SkipBlank();
                // Either opener may be paired with either closer, since Entries accepts both } and
                // END whichever began the block.
                if (*p_ == '{') {
                    ++p_;
                    break;
                }
                std::string attr = Word();
                if (attr == "BEGIN")
                    break;
                // Word gives an empty string without moving when no letter or underscore comes
                // next. For "LANGUAGE 9, 1" the word is taken first, this branch takes "9,", and
                // the next round takes "1".
                if (attr.empty()) {
                    // Numbers and commas of a LANGUAGE statement.
                    if (*p_ == ',' || (*p_ >= '0' && *p_ <= '9')) {
                        while (*p_ == ',' || IsWordChar(*p_))
                            ++p_;
                        continue;
                    }
                    return Problem("BEGIN expected after STRINGTABLE");
                }
            }
            if (!Entries(out))
                return false;
        }
    }

    // The count starts at 1 and, after a failed Parse, names the line where reading stopped.
    int Line() const { return line_; }
    // What stopped the parse, for a person to mend.
    const std::string& What() const { return problem_; }

  private:
    static bool IsWordChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    }

    // Line counting happens here alone. It stays right because Word and Number stop before a
    // newline and Quoted fails on one.
    void SkipBlank() {
        for (;;) {
            if (*p_ == '\n') {
                ++line_;
                ++p_;
                atLineStart_ = true;
            } else if (*p_ == ' ' || *p_ == '\t' || *p_ == '\r') {
                ++p_;
            } else if (atLineStart_ && *p_ == '#') {
                // Directive lines are dropped whole. The newline is left in place so that the
                // first branch counts it and sets atLineStart_ again.
                while (*p_ && *p_ != '\n')
                    ++p_;
            } else if (p_[0] == '/' && p_[1] == '/') {
                while (*p_ && *p_ != '\n')
                    ++p_;
            } else if (p_[0] == '/' && p_[1] == '*') {
                p_ += 2;
                // Newlines inside the comment must be counted here, as the first branch never sees
                // them. An unclosed comment runs to the terminator, and the check after the loop
                // keeps p_ from stepping past it.
                while (*p_ && !(p_[0] == '*' && p_[1] == '/')) {
                    if (*p_ == '\n')
                        ++line_;
                    ++p_;
                }
                if (*p_)
                    p_ += 2;
            } else {
                // From here until the next newline a # is no directive. Leading spaces do not
                // clear the flag, so an indented # still counts as one.
                atLineStart_ = false;
                return;
            }
        }
    }

    // Returns false every time, so that a caller can record the reason and fail in one statement.
    bool Problem(const std::string& what) {
        problem_ = what;
        return false;
    }

    std::string Word() {
        const char* start = p_;
        if (!((*p_ >= 'A' && *p_ <= 'Z') || (*p_ >= 'a' && *p_ <= 'z') || *p_ == '_'))
            return {};
        while (IsWordChar(*p_))
            ++p_;
        return std::string(start, p_);
    }

    // Reads a decimal or 0x number with an optional L suffix. The limit is tested after each
    // digit, so v cannot overflow however long the number is: "70000" reaches 7000, then 70000,
    // and fails there.
    bool Number(UINT& value) {
        unsigned long long v = 0;
        int digits = 0;
        if (p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
            p_ += 2;
            for (;; ++p_, ++digits) {
                char c = *p_;
                int d = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
                if (d < 0)
                    break;
                v = v * 16 + d;
                if (v > 0xFFFF)
                    return false;
            }
        } else {
            for (; *p_ >= '0' && *p_ <= '9'; ++p_, ++digits) {
                v = v * 10 + (*p_ - '0');
                if (v > 0xFFFF)
                    return false;
            }
        }
        if (*p_ == 'L' || *p_ == 'l')
            ++p_;
        value = static_cast<UINT>(v);
        // Without this count a bare "0x", or no number at all, would pass as id 0.
        return digits > 0;
    }

    // A quoted text with C escapes, UTF-8 inside; "" stands for one quote.
    bool Quoted(std::u16string& out) {
        if (*p_ == 'L')
            ++p_;
        if (*p_ != '"')
            return Problem("a text in double quotes expected after the string id");
        ++p_;
        std::string bytes;
        for (;;) {
            char c = *p_;
            // Tested before p_ advances, so the line count still names the line on which the text
            // began.
            if (!c || c == '\n')
                return Problem("the text has no closing double quote on its line");
            ++p_;
            if (c == '"') {
                // Two quotes in a row add one and go on, so "a""b" gives a"b. A single quote ends
                // the text.
                if (*p_ == '"') {
                    bytes += '"';
                    ++p_;
                    continue;
                }
                break;
            }
            if (c != '\\') {
                bytes += c;
                continue;
            }
            // A backslash right before the terminator moves p_ past the end. The default case then
            // fails the whole parse, so nothing reads from there.
            char e = *p_++;
            switch (e) {
            case 'n':
                bytes += '\n';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 'a':
                bytes += '\a';
                break;
            case '0':
                // Takes just the one digit: \012 gives a null character followed by the characters
                // 1 and 2.
                bytes += '\0';
                break;
            case '\\':
                bytes += '\\';
                break;
            case '"':
                bytes += '"';
                break;
            case '\'':
                bytes += '\'';
                break;
            case 'x':
            case 'u': {
                // The digit count is fixed, so \x41B gives the letter A followed by a plain B.
                int want = e == 'x' ? 2 : 4;
                unsigned v = 0;
                for (int i = 0; i < want; ++i, ++p_) {
                    char h = *p_;
                    int d = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (d < 0)
                        return Problem(std::string("\\") + e + " needs " + std::to_string(want) +
                                       " hexadecimal digits");
                    v = v * 16 + d;
                }
                // Flush the UTF-8 gathered so far, then add the code unit itself.
                out += ce::FromUtf8(bytes);
                bytes.clear();
                out += static_cast<char16_t>(v);
                break;
            }
            default:
                return Problem(e == '\n' || !e ? std::string("a backslash ends the line")
                                               : std::string("unknown escape \\") + e);
            }
        }
        out += ce::FromUtf8(bytes);
        return true;
    }

    // Reads id and text pairs up to the closer, which it consumes, so that Parse can go on with
    // the next block.
    bool Entries(std::map<UINT, std::u16string>& out) {
        for (;;) {
            SkipBlank();
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            // A capital letter here can only begin END. L is let through to Number, which turns it
            // away with the message about the id.
            if (*p_ >= 'A' && *p_ <= 'Z' && *p_ != 'L')
                return Word() == "END" || Problem("END or a string id expected");
            if (!*p_)
                return Problem("the file ends before the block's END");
            UINT id;
            if (!Number(id))
                return Problem("a string id (a number from 0 to 65535) expected");
            SkipBlank();
            // The comma is optional: both 5, "a" and 5 "a" are accepted.
            if (*p_ == ',') {
                ++p_;
                SkipBlank();
            }
            std::u16string text;
            if (!Quoted(text))
                return false;
            // A repeated id replaces the earlier text, also across blocks, since they all fill the
            // same map.
            out[id] = std::move(text);
        }
    }

    const char* p_;
    int line_ = 1;
    bool atLineStart_ = true;
    std::string problem_;
};

} // namespace

extern "C" {

// Returns the number of units copied without the terminator, or 0 on failure. A null buffer or a
// capacity below 1 returns before the last error is set.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return 0;
    if (ce::detail::ShouldFail(ce::detail::Fault::StringLoad)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    ce::detail::ModuleTable& t = ce::detail::Modules();
    // Held until the copy is done, because SetModuleStrings replaces the map under the same lock.
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    if (!m) {
        buffer[0] = 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    m = ce::detail::StringSource(m);
    auto it = m->strings.find(id);
    // An empty text is reported just like a missing id.
    if (it == m->strings.end() || it->second.empty()) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    size_t n = it->second.size();
    // One unit is kept for the terminator. With capacity 5 and a text of 8 units, 4 are copied,
    // buffer[4] becomes 0 and 4 is returned.
    if (n > static_cast<size_t>(capacity - 1))
        n = static_cast<size_t>(capacity - 1);
    std::memcpy(buffer, it->second.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

} // extern "C"

namespace ce {

namespace detail {
// A null script counts as an empty one and succeeds. The line and the problem are written only on
// failure, and either pointer may be null.
bool ParseStringTable(const char* script, std::map<UINT, std::u16string>& out, int* errorLine,
                      std::string* problem) {
    ScriptParser parser(script ? script : "");
    if (parser.Parse(out))
        return true;
    if (errorLine)
        *errorLine = parser.Line();
    if (problem)
        *problem = parser.What();
    return false;
}
} // namespace detail

// Parses into a map of its own first, so a bad script leaves the module's strings as they were. A
// good one replaces the whole table and merges nothing.
bool SetModuleStrings(HMODULE module, const char* script, int* errorLine) {
    std::map<UINT, std::u16string> strings;
    if (!detail::ParseStringTable(script, strings, errorLine))
        return false;
    detail::ModuleTable& t = detail::Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    // Failure here leaves errorLine unwritten, as the script itself was sound.
    CeModule* m = detail::LiveModule(t, module);
    if (!m)
        return false;
    m->strings = std::move(strings);
    return true;
}

// Both result pointers must be non-null. A line of 0 with a false result means the file could not
// be opened or read, since script errors count from 1.
bool CheckStringTableFile(LPCWSTR devicePath, int* errorLine, std::string* problem) {
    *errorLine = 0;
    HANDLE file =
        CreateFileW(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *problem = "it cannot be opened";
        return false;
    }
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    bool read;
    // A successful read of 0 bytes is the end of the file. The loop leaves read true then and
    // false on an error, which the test after CloseHandle tells apart.
    while ((read = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    if (!read) {
        *problem = "it cannot be read";
        return false;
    }
    // As the loader reads a language file: past a UTF-8 byte-order mark.
    const char* script = text.c_str();
    // Left in place, the mark would stop the parser at once with "STRINGTABLE expected".
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        script += 3;
    // Filled only to run the parse and then dropped; no module changes.
    std::map<UINT, std::u16string> strings;
    return detail::ParseStringTable(script, strings, errorLine, problem);
}

namespace testing {
bool SetMainModuleStrings(const char* script) {
    return SetModuleStrings(&detail::Modules().mainModule, script);
}

// Returns null and registers nothing when the script fails to parse. Otherwise the module table
// owns the module.
HMODULE AddDataModule(const std::u16string& name, const char* script) {
    auto module = std::make_unique<CeModule>();
    module->kind = CeModule::Kind::Data;
    module->name = name;
    module->devicePath = u"\\Windows\\" + name;
    module->references = 1;
    if (!detail::ParseStringTable(script, module->strings, nullptr))
        return nullptr;
    detail::ModuleTable& t = detail::Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    t.modules.push_back(std::move(module));
    // Points to the module itself rather than to its slot, so the handle stays good when the list
    // grows.
    return t.modules.back().get();
}
} // namespace testing

} // namespace ce
