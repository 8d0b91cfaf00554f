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
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/modules.h"
#include "platform/testing/testing.h"

namespace {

// --- STRINGTABLE script parser -------------------------------------------

class ScriptParser {
public:
    explicit ScriptParser(const char* text) : p_(text) {}

    bool Parse(std::map<UINT, std::u16string>& out) {
        for (;;) {
            SkipBlank();
            if (!*p_)
                return true;
            std::string word = Word();
            if (word != "STRINGTABLE")
                return false;
            // Optional memory attributes and LANGUAGE/VERSION statements up to BEGIN.
            for (;;) {
                SkipBlank();
                if (*p_ == '{') {
                    ++p_;
                    break;
                }
                std::string attr = Word();
                if (attr == "BEGIN")
                    break;
                if (attr.empty()) {
                    // Numbers and commas of a LANGUAGE statement.
                    if (*p_ == ',' || (*p_ >= '0' && *p_ <= '9')) {
                        while (*p_ == ',' || IsWordChar(*p_))
                            ++p_;
                        continue;
                    }
                    return false;
                }
            }
            if (!Entries(out))
                return false;
        }
    }

    int Line() const { return line_; }

private:
    static bool IsWordChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    }

    void SkipBlank() {
        for (;;) {
            if (*p_ == '\n') {
                ++line_;
                ++p_;
                atLineStart_ = true;
            } else if (*p_ == ' ' || *p_ == '\t' || *p_ == '\r') {
                ++p_;
            } else if (atLineStart_ && *p_ == '#') {
                while (*p_ && *p_ != '\n')
                    ++p_;
            } else if (p_[0] == '/' && p_[1] == '/') {
                while (*p_ && *p_ != '\n')
                    ++p_;
            } else if (p_[0] == '/' && p_[1] == '*') {
                p_ += 2;
                while (*p_ && !(p_[0] == '*' && p_[1] == '/')) {
                    if (*p_ == '\n')
                        ++line_;
                    ++p_;
                }
                if (*p_)
                    p_ += 2;
            } else {
                atLineStart_ = false;
                return;
            }
        }
    }

    std::string Word() {
        const char* start = p_;
        if (!((*p_ >= 'A' && *p_ <= 'Z') || (*p_ >= 'a' && *p_ <= 'z') || *p_ == '_'))
            return {};
        while (IsWordChar(*p_))
            ++p_;
        return std::string(start, p_);
    }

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
        return digits > 0;
    }

    // A quoted text with C escapes, UTF-8 inside; "" stands for one quote.
    bool Quoted(std::u16string& out) {
        if (*p_ == 'L')
            ++p_;
        if (*p_ != '"')
            return false;
        ++p_;
        std::string bytes;
        for (;;) {
            char c = *p_;
            if (!c || c == '\n')
                return false;
            ++p_;
            if (c == '"') {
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
            char e = *p_++;
            switch (e) {
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case 'r': bytes += '\r'; break;
            case 'a': bytes += '\a'; break;
            case '0': bytes += '\0'; break;
            case '\\': bytes += '\\'; break;
            case '"': bytes += '"'; break;
            case '\'': bytes += '\''; break;
            case 'x':
            case 'u': {
                int want = e == 'x' ? 2 : 4;
                unsigned v = 0;
                for (int i = 0; i < want; ++i, ++p_) {
                    char h = *p_;
                    int d = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (d < 0)
                        return false;
                    v = v * 16 + d;
                }
                // Flush the UTF-8 gathered so far, then add the code unit itself.
                out += ce::FromUtf8(bytes);
                bytes.clear();
                out += static_cast<char16_t>(v);
                break;
            }
            default:
                return false;
            }
        }
        out += ce::FromUtf8(bytes);
        return true;
    }

    bool Entries(std::map<UINT, std::u16string>& out) {
        for (;;) {
            SkipBlank();
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ >= 'A' && *p_ <= 'Z' && *p_ != 'L') {
                return Word() == "END";
            }
            UINT id;
            if (!Number(id))
                return false;
            SkipBlank();
            if (*p_ == ',') {
                ++p_;
                SkipBlank();
            }
            std::u16string text;
            if (!Quoted(text))
                return false;
            out[id] = std::move(text);
        }
    }

    const char* p_;
    int line_ = 1;
    bool atLineStart_ = true;
};

}  // namespace

extern "C" {

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return 0;
    if (ce::detail::ShouldFail(ce::detail::Fault::StringLoad)) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    ce::detail::ModuleTable& t = ce::detail::Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    if (!m) {
        buffer[0] = 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    m = ce::detail::StringSource(m);
    auto it = m->strings.find(id);
    if (it == m->strings.end() || it->second.empty()) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    size_t n = it->second.size();
    if (n > static_cast<size_t>(capacity - 1))
        n = static_cast<size_t>(capacity - 1);
    std::memcpy(buffer, it->second.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // extern "C"

namespace ce {

namespace detail {
bool ParseStringTable(const char* script, std::map<UINT, std::u16string>& out, int* errorLine) {
    ScriptParser parser(script ? script : "");
    if (parser.Parse(out))
        return true;
    if (errorLine)
        *errorLine = parser.Line();
    return false;
}
}  // namespace detail

bool SetModuleStrings(HMODULE module, const char* script, int* errorLine) {
    std::map<UINT, std::u16string> strings;
    if (!detail::ParseStringTable(script, strings, errorLine))
        return false;
    detail::ModuleTable& t = detail::Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = detail::LiveModule(t, module);
    if (!m)
        return false;
    m->strings = std::move(strings);
    return true;
}

namespace testing {
bool SetMainModuleStrings(const char* script) {
    return SetModuleStrings(&detail::Modules().mainModule, script);
}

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
    return t.modules.back().get();
}
}  // namespace testing

}  // namespace ce
