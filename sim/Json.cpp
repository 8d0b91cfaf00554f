/*
 * Builds JSON text by appending to one string, with two flags deciding where commas go. Keys and
 * values first pass through Separate, which writes a comma when something already stands before
 * them at the same level. Text is then made valid UTF-8 and escaped by AppendJsonString. Nothing
 * checks the nesting, so the calls must come in document order, and Print writes whatever has been
 * built so far.
 */
#include "sim/Json.h"

#include <cstdio>
#include <iostream>

#include "platform/ce/device.h"

namespace sim {

void AppendJsonString(std::string_view text, std::string* out) {
    static const char kHex[] = "0123456789abcdef";
    *out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a byte of 0x80 or more would be negative and pass
        // the c < 0x20 test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"':
            *out += "\\\"";
            continue;
        case '\\':
            *out += "\\\\";
            continue;
        case '\b':
            *out += "\\b";
            continue;
        case '\f':
            *out += "\\f";
            continue;
        case '\n':
            *out += "\\n";
            continue;
        case '\r':
            *out += "\\r";
            continue;
        case '\t':
            *out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            *out += "\\u00";
            *out += kHex[c >> 4];
            *out += kHex[c & 0xF];
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
            // U+2028 and U+2029 are valid in JSON but end a line in JavaScript.
            *out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Together with the loop's own step this passes over all three bytes of the character.
            i += 2;
        } else {
            *out += static_cast<char>(c);
        }
    }
    *out += '"';
}

void JsonWriter::Separate() {
    // The comma went out before the key, so the value after it takes none. needComma_ is still
    // true from the key, which gives the next member its comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (needComma_)
        text_ += ',';
    needComma_ = true;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    text_ += '{';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text_ += '}';
    // The closed object is itself an element of what encloses it, so whatever follows there needs
    // a comma, even if the object was empty.
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    text_ += '[';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text_ += ']';
    needComma_ = true;
    return *this;
}

namespace {

// Valid UTF-8 for the text: what is not (a stray byte, a cut sequence)
// becomes U+FFFD on the way through UTF-16 and back.
std::string ValidUtf8(std::string_view text) {
    // Pure ASCII is already valid UTF-8 and skips the two conversions.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return ce::ToUtf8(ce::FromUtf8(std::string(text)));
    return std::string(text);
}

} // namespace

JsonWriter& JsonWriter::Key(std::string_view name) {
    Separate();
    AppendJsonString(ValidUtf8(name), &text_);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    Separate();
    AppendJsonString(ValidUtf8(utf8), &text_);
    return *this;
}

JsonWriter& JsonWriter::String(std::u16string_view utf16) {
    // The platform's conversion joins surrogate pairs and makes a lone
    // surrogate U+FFFD.
    const std::string utf8 = ce::ToUtf8(std::u16string(utf16));
    return String(std::string_view(utf8));
}

JsonWriter& JsonWriter::Number(int64_t value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    text_ += "null";
    return *this;
}

void JsonWriter::Print() const {
    std::cout << text_ << "\n";
}

void PrintDisplayStringsJson(std::string_view kind, long oid, const char* const* labels,
                             const std::u16string* values, int count) {
    // `labels` and `values` must both hold `count` entries. Numbers start at 0, and a count of 0
    // prints an empty array.
    JsonWriter json;
    json.BeginObject().Member("kind", kind).Member("oid", oid).Key("fields").BeginArray();
    for (int i = 0; i < count; ++i)
        json.BeginObject()
            .Member("number", i)
            .Member("label", labels[i])
            .Member("value", values[i])
            .EndObject();
    json.EndArray().EndObject().Print();
}

} // namespace sim
