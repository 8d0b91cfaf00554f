// Basic types of the device platform (Windows CE, ILP32 on the device).
// Widths follow the device; pointer-sized types follow the build.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CE_API
#elif defined(__GNUC__)
#define CE_API __attribute__((visibility("default")))
#else
#define CE_API
#endif

// The platform's own functions: in the Windows build imported from the
// platform's libraries (Wine's, in the test command) with its calling
// convention; on Linux our stand-in's. What the device has and Wine lacks is
// declared CE_API alone, and is ours in every build.
#if defined(_WIN32)
#define CE_PLATFORM_API __declspec(dllimport)
#define CE_WINAPI __stdcall
#else
#define CE_PLATFORM_API CE_API
#define CE_WINAPI
#endif

// The calling convention of every COM interface method: the platform's
// (stdcall) in the Windows build, so that its COM and ours call each other's
// objects; the compiler's own on Linux. ULC_CHECK_METHOD_CONVENTION gives a
// 32-bit x86 Linux build the platform's convention, for a build that only
// checks that no override or member pointer lacks it (GCC refuses an
// override whose convention differs from its interface's).
#if defined(_WIN32)
#define CE_STDMETHODCALLTYPE __stdcall
#elif defined(ULC_CHECK_METHOD_CONVENTION) && defined(__i386__)
#define CE_STDMETHODCALLTYPE __attribute__((stdcall))
#else
#define CE_STDMETHODCALLTYPE
#endif

typedef char16_t WCHAR; // one UTF-16 code unit, as the device's wide character
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef const char* LPCSTR;

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG; // 32 bits on the device, unlike the host's long
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef size_t SIZE_T;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef int32_t HRESULT;

typedef void* HANDLE;
typedef struct CeModule* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct CeWindow* HWND;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)))

// Error numbers (GetLastError) with the platform's values.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

extern "C" {
CE_PLATFORM_API DWORD CE_WINAPI GetLastError();
CE_PLATFORM_API void CE_WINAPI SetLastError(DWORD error);
}
