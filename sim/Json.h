// The simulator's machine-readable output (--json): one small writer of
// RFC 8259 text, so that every command escapes the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Builds one JSON document into a string. Members and elements are separated
// as they come; the caller opens and closes objects and arrays in pairs and
// gives a Key before each member of an object. Strings are written as UTF-8
// with quotes, backslashes and control characters escaped; text that is not
// valid UTF-8 (or UTF-16, a lone surrogate) gets U+FFFD in its place, so the
// document is always valid JSON.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::string_view utf8);
    JsonWriter& String(std::u16string_view utf16);
    JsonWriter& Number(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // Key and value in one step.
    template <typename T> JsonWriter& Member(std::string_view name, const T& value) {
        Key(name);
        return Value(value);
    }

    // The document so far.
    const std::string& Text() const { return text_; }
    // Writes the document and a line end to stdout.
    void Print() const;

  private:
    JsonWriter& Value(std::string_view s) { return String(s); }
    JsonWriter& Value(const std::string& s) { return String(std::string_view(s)); }
    JsonWriter& Value(const char* s) { return String(std::string_view(s)); }
    JsonWriter& Value(std::u16string_view s) { return String(s); }
    JsonWriter& Value(const std::u16string& s) { return String(std::u16string_view(s)); }
    JsonWriter& Value(bool b) { return Bool(b); }
    JsonWriter& Value(int v) { return Number(v); }
    JsonWriter& Value(long v) { return Number(v); }
    JsonWriter& Value(long long v) { return Number(v); }
    JsonWriter& Value(unsigned v) { return Number(v); }
    JsonWriter& Value(unsigned long v) { return Number(static_cast<int64_t>(v)); }
    JsonWriter& Value(unsigned long long v) { return Number(static_cast<int64_t>(v)); }
    void Separate();

    std::string text_;
    bool needComma_ = false;
    bool afterKey_ = false;
};

// The display strings of an item as 'contact|calendar|task fields --json'
// print them: {"kind": K, "oid": N, "fields": [{"number": I, "label": L,
// "value": TEXT}, ...]}, on stdout.
void PrintDisplayStringsJson(std::string_view kind, long oid, const char* const* labels,
                             const std::u16string* values, int count);

// `text` (valid UTF-8) as a JSON string, quotes included, appended to *out.
void AppendJsonString(std::string_view text, std::string* out);

} // namespace sim
