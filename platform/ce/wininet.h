// The URL calls of the platform's "Wininet.Dll", as its stand-in module
// (modules/Wininet.cpp) offers them. The library only looks them up by name.
#pragma once

#include "platform/ce/types.h"

typedef WORD INTERNET_PORT;
typedef int32_t INTERNET_SCHEME;
constexpr INTERNET_SCHEME INTERNET_SCHEME_UNKNOWN = -1;
constexpr INTERNET_SCHEME INTERNET_SCHEME_FTP = 1;
constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTP = 3;
constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTPS = 4;
constexpr INTERNET_SCHEME INTERNET_SCHEME_FILE = 5;
constexpr INTERNET_SCHEME INTERNET_SCHEME_MAILTO = 7;

// Flags of InternetCanonicalizeUrlW.
constexpr DWORD ICU_ENCODE_SPACES_ONLY = 0x04000000;
constexpr DWORD ICU_NO_META = 0x08000000;   // keep "." and ".." segments
constexpr DWORD ICU_DECODE = 0x10000000;    // turn %XX back into characters
constexpr DWORD ICU_NO_ENCODE = 0x20000000; // encode nothing

constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;

// The parts of a URL. For each part, a null pointer with a non-zero length
// asks for a pointer into the URL and the part's length; a buffer asks for a
// copy (length in: its capacity in characters; out: the part's length
// without NUL); a zero length with a null pointer skips the part.
struct URL_COMPONENTSW {
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo; // "?query" and "#fragment"
    DWORD dwExtraInfoLength;
};

// The entries' types carry the platform's calling convention: the messaging
// client calls the platform's own functions through them.
// Splits scheme://user:password@host:port/path?extra (urlLength 0: up to the
// NUL). FALSE with ERROR_INTERNET_INVALID_URL, _UNRECOGNIZED_SCHEME,
// ERROR_INSUFFICIENT_BUFFER (a copy that does not fit) or
// ERROR_INVALID_PARAMETER.
typedef BOOL(CE_WINAPI* InternetCrackUrlWFn)(LPCWSTR url, DWORD urlLength, DWORD flags,
                                             URL_COMPONENTSW* components);
// Percent-encodes unsafe characters (space, controls, < > " { } | \ ^ `
// and non-ASCII as UTF-8) and resolves "." and ".." path segments, as the
// flags allow. *length in characters: in, the buffer's capacity; out, the
// length written without NUL, or (FALSE, ERROR_INSUFFICIENT_BUFFER) the
// capacity needed with the NUL.
typedef BOOL(CE_WINAPI* InternetCanonicalizeUrlWFn)(LPCWSTR url, LPWSTR buffer, DWORD* length,
                                                    DWORD flags);
