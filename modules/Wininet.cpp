// The stand-in "Wininet.Dll": the two URL calls the library looks up.
#include <string>

#include "platform/ce/device.h"
#include "platform/ce/wininet.h"

// Splits a URL into its parts, or rewrites it in canonical form, on UTF-16 text. Both entries rely
// on Crack, which notes each part as an offset and length instead of copying it. InternetCrackUrlW
// passes those parts to the caller through Give; InternetCanonicalizeUrlW runs Decode, Crack,
// ResolveDots and Encode in that order, with flags choosing the steps around Crack. No state is
// kept between calls, and a failure is told by FALSE with the reason in SetLastError.
#define WININET_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Text = std::u16string;

bool IsAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

Text LowerText(Text t) {
    for (auto& c : t)
        c = Lower(c);
    return t;
}

// An offset pair, valid only for the text it was cut from or an equal copy.
struct Part {
    size_t start = 0, length = 0;
};

struct Cracked {
    Part scheme, user, password, host, path, extra;
    bool hasAuthority = false;
    bool hasPort = false;
    unsigned port = 0;
};

bool Crack(const Text& url, Cracked* out) {
    size_t colon = url.find(u':');
    if (colon == Text::npos || colon == 0 || !IsAlpha(url[0]))
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = url[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    out->scheme = {0, colon};
    size_t at = colon + 1;
    if (url.compare(at, 2, u"//") == 0) {
        out->hasAuthority = true;
        at += 2;
        size_t end = url.find_first_of(u"/?#", at);
        if (end == Text::npos)
            end = url.size();
        size_t hostStart = at;
        size_t atSign = url.rfind(u'@', end == 0 ? 0 : end - 1);
        if (atSign != Text::npos && atSign >= at && atSign < end) {
            size_t sep = url.find(u':', at);
            if (sep != Text::npos && sep < atSign) {
                out->user = {at, sep - at};
                out->password = {sep + 1, atSign - sep - 1};
            } else {
                out->user = {at, atSign - at};
            }
            hostStart = atSign + 1;
        }
        size_t hostEnd = end;
        if (hostStart < end && url[hostStart] == u'[') { // an IPv6 address
            size_t close = url.find(u']', hostStart);
            if (close == Text::npos || close >= end)
                return false;
            hostEnd = close + 1;
            if (hostEnd < end && url[hostEnd] != u':')
                return false;
        } else {
            size_t sep = url.find(u':', hostStart);
            if (sep != Text::npos && sep < end)
                hostEnd = sep;
        }
        out->host = {hostStart, hostEnd - hostStart};
        if (hostEnd < end) { // ":port"
            size_t digits = end - hostEnd - 1;
            if (digits == 0 || digits > 5)
                return false;
            unsigned port = 0;
            for (size_t i = hostEnd + 1; i < end; ++i) {
                if (!IsDigit(url[i]))
                    return false;
                port = port * 10 + (url[i] - u'0');
            }
            if (port == 0 || port > 65535)
                return false;
            out->hasPort = true;
            out->port = port;
        }
        at = end;
    }
    size_t extra = url.find_first_of(u"?#", at);
    if (extra == Text::npos)
        extra = url.size();
    out->path = {at, extra - at};
    out->extra = {extra, url.size() - extra};
    return true;
}

INTERNET_SCHEME SchemeOf(const Text& scheme, unsigned* defaultPort) {
    struct Row {
        const char16_t* name;
        INTERNET_SCHEME scheme;
        unsigned port;
    } rows[] = {{u"http", INTERNET_SCHEME_HTTP, 80},
                {u"https", INTERNET_SCHEME_HTTPS, 443},
                {u"ftp", INTERNET_SCHEME_FTP, 21},
                {u"file", INTERNET_SCHEME_FILE, 0},
                {u"mailto", INTERNET_SCHEME_MAILTO, 0}};
    Text lower = LowerText(scheme);
    for (const Row& r : rows)
        if (lower == r.name) {
            *defaultPort = r.port;
            return r.scheme;
        }
    *defaultPort = 0;
    return INTERNET_SCHEME_UNKNOWN;
}

// Hands a part out as the caller asked; false when its buffer is too small.
bool Give(const Text& url, const char16_t* base, const Part& part, LPWSTR* pointer, DWORD* length) {
    // A null pointer with a nonzero length asks for a pointer into the caller's own URL, with no
    // terminator after the part; a zero length means the part is not wanted.
    if (!*pointer) {
        if (*length != 0) {
            *pointer = const_cast<LPWSTR>(base + part.start);
            *length = static_cast<DWORD>(part.length);
        }
        return true;
    }
    // The length counts the terminator on failure but not on success: "http" asks for 5 and
    // reports 4.
    if (*length < part.length + 1) {
        *length = static_cast<DWORD>(part.length + 1);
        return false;
    }
    url.copy(*pointer, part.length, part.start);
    (*pointer)[part.length] = 0;
    *length = static_cast<DWORD>(part.length);
    return true;
}

int HexValue(char16_t c) {
    if (IsDigit(c))
        return c - u'0';
    c = Lower(c);
    return c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
}

// Appends one code point as UTF-16.
void AppendCodePoint(Text& out, char32_t cp) {
    // U+1F600 leaves 0xF600 after the subtraction, giving the surrogates D83D and DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Turns a run of %XX bytes into characters: UTF-8 where it is, each other
// byte as the Latin-1 character of its value.
void AppendBytes(Text& out, const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        // The lead byte tells how many bytes follow; -1 marks one that can't lead. For C3 A9 extra
        // is 1, the mask leaves 3, and (3 << 6) | 0x29 gives U+00E9.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        bool ok = extra >= 0 && i + extra < bytes.size();
        char32_t cp = b & (0x7F >> (extra > 0 ? extra + 1 : 0));
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            ok = (c >> 6) == 2;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Gives up one byte only, so the next is tried as a lead byte of its own.
        if (!ok) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        AppendCodePoint(out, cp);
        i += extra + 1;
    }
}

// Gathers neighbouring escapes before converting them, because one character may span several, as
// in "%C3%A9". A plain character or the end of the text closes the run, and a "%" without two hex
// digits stays as it is.
Text Decode(const Text& s) {
    Text out;
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = -1, lo = -1;
        if (s[i] == u'%' && i + 2 < s.size()) {
            hi = HexValue(s[i + 1]);
            lo = HexValue(s[i + 2]);
        }
        if (hi >= 0 && lo >= 0) {
            bytes += static_cast<char>(hi * 16 + lo);
            i += 2;
            continue;
        }
        AppendBytes(out, bytes);
        bytes.clear();
        out += s[i];
    }
    AppendBytes(out, bytes);
    return out;
}

// "%" is not listed, so escapes already in the URL pass through Encode unchanged.
bool IsUnsafe(char16_t c) {
    return c <= 0x20 || c >= 0x7F || c == u'<' || c == u'>' || c == u'"' || c == u'{' ||
           c == u'}' || c == u'|' || c == u'\\' || c == u'^' || c == u'`';
}

void AppendEscapedByte(Text& out, unsigned char b) {
    const char16_t* hex = u"0123456789ABCDEF";
    out += u'%';
    out += hex[b >> 4];
    out += hex[b & 15];
}

Text Encode(const Text& s, bool spacesOnly) {
    Text out;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (spacesOnly ? c != u' ' : !IsUnsafe(c)) {
            out += c;
            continue;
        }
        // The character's UTF-8 bytes (a pair is one character; a lone
        // surrogate is U+FFFD), each escaped.
        size_t units = 1;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000)
            units = 2;
        for (char b : ce::ToUtf8(std::u16string(s, i, units)))
            AppendEscapedByte(out, static_cast<unsigned char>(b));
        i += units - 1;
    }
    return out;
}

// Drops "." segments and a ".." with the segment before it (never above the
// root).
Text ResolveDots(const Text& path) {
    bool rooted = !path.empty() && path[0] == u'/';
    Text rest = rooted ? path.substr(1) : path;
    Text kept;
    std::basic_string<size_t> starts; // where each kept segment begins
    size_t pos = 0;
    for (;;) {
        size_t slash = rest.find(u'/', pos);
        bool last = slash == Text::npos;
        Text segment = rest.substr(pos, (last ? rest.size() : slash) - pos);
        if (segment == u"..") {
            if (!starts.empty()) {
                kept.resize(starts.back());
                starts.pop_back();
            }
        } else if (segment != u".") {
            starts.push_back(kept.size());
            kept += segment;
            if (!last)
                kept += u'/';
        }
        if (last)
            break;
        pos = slash + 1;
    }
    return (rooted ? Text(u"/") : Text()) + kept;
}

} // namespace

WININET_EXPORT BOOL CE_WINAPI DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}

WININET_EXPORT BOOL CE_WINAPI InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD,
                                                URL_COMPONENTSW* c) {
    if (!url || !c || c->dwStructSize != sizeof(URL_COMPONENTSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Text text = urlLength ? Text(url, urlLength) : Text(url);
    Cracked parts;
    if (!Crack(text, &parts)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    unsigned defaultPort = 0;
    c->nScheme = SchemeOf(text.substr(parts.scheme.start, parts.scheme.length), &defaultPort);
    if (c->nScheme == INTERNET_SCHEME_UNKNOWN && !parts.hasAuthority) {
        SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        return FALSE;
    }
    c->nPort = static_cast<INTERNET_PORT>(parts.hasPort ? parts.port : defaultPort);
    bool fits = true;
    fits &= Give(text, url, parts.scheme, &c->lpszScheme, &c->dwSchemeLength);
    fits &= Give(text, url, parts.host, &c->lpszHostName, &c->dwHostNameLength);
    fits &= Give(text, url, parts.user, &c->lpszUserName, &c->dwUserNameLength);
    fits &= Give(text, url, parts.password, &c->lpszPassword, &c->dwPasswordLength);
    // The extra part not asked for stays in the path, as the platform's
    // wininet answers.
    Part path = parts.path;
    if (!c->lpszExtraInfo && c->dwExtraInfoLength == 0)
        path.length += parts.extra.length;
    fits &= Give(text, url, path, &c->lpszUrlPath, &c->dwUrlPathLength);
    fits &= Give(text, url, parts.extra, &c->lpszExtraInfo, &c->dwExtraInfoLength);
    if (!fits) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    return TRUE;
}

WININET_EXPORT BOOL CE_WINAPI InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, DWORD* length,
                                                       DWORD flags) {
    if (!url || !length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Text text = url;
    if (flags & ICU_DECODE)
        text = Decode(text);
    Cracked parts;
    if (!Crack(text, &parts)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    if (!(flags & ICU_NO_META) && parts.hasAuthority) {
        Text path = text.substr(parts.path.start, parts.path.length);
        text =
            text.substr(0, parts.path.start) + ResolveDots(path) + text.substr(parts.extra.start);
    }
    if (!(flags & ICU_NO_ENCODE))
        text = Encode(text, (flags & ICU_ENCODE_SPACES_ONLY) != 0);
    if (!buffer || *length < text.size() + 1) {
        *length = static_cast<DWORD>(text.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    *length = static_cast<DWORD>(text.size());
    return TRUE;
}
