// CString: the reference-counted, copy-on-write string of 16-bit characters
// that every module of the messaging client shares.
//
// Layout (binding across modules): a CString is one pointer to its first
// character; the 12 bytes before it are the CStringHeader. Buffers come from
// the process heap and hold exactly (allocLength + 7) * 2 bytes. The empty
// string is one static record of the library, found through GetAddress and
// GetAddress1, so that every module's copy of these operations recognises it.
//
// Nothing here throws. When memory runs out an operation leaves the string
// empty or unchanged as each function states; counts report -1.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <iosfwd>

#include "global/ULC_Export.h"
#include "platform/ce/interlocked.h"
#include "platform/ce/types.h"

struct CStringHeader {
    int32_t refCount;    // sharers; -1 for the shared empty string
    int32_t length;      // characters in use, terminator not counted
    int32_t allocLength; // characters the buffer holds, terminator not counted

    WCHAR* Data() { return reinterpret_cast<WCHAR*>(this + 1); }
    // The count, read atomically: other threads may be changing it.
    LONG Count() const { return InterlockedRead(&refCount); }
    // The states of a buffer.
    bool IsStatic() const { return Count() < 0; }   // the shared empty string
    bool IsShared() const { return Count() > 1; }   // read-only, copy before writing
    bool IsPrivate() const { return Count() == 1; } // owned by one string, writable
};
static_assert(sizeof(CStringHeader) == 12, "the header is three 32-bit integers");

extern "C" {
// The address of the static pointer to the shared empty string's header.
ULCPIM_API void* GetAddress();
// The address of the static pointer to the shared empty string's first
// character, i.e. of a CString that holds the empty string.
ULCPIM_API void* GetAddress1();
}

class CString {
  public:
    // The longest string a buffer can hold: its block must stay below 2 GiB.
    static constexpr int32_t kMaxLength = 0x3FFFFFF8;

    // The shared empty string; no allocation.
    CString();
    // Shares the source's buffer (one atomic increment).
    CString(const CString& source);
    // Null gives the empty string. A value below 0x10000 is a string-resource
    // identifier of the main program: loaded with LoadFromResource; when that
    // fails a message box "Error Load string" / "Error" is shown and the string
    // stays empty. Otherwise the characters up to the NUL are copied.
    CString(const WCHAR* text);
    // Converted from the ANSI code page (Windows-1252). Null or "" gives empty.
    explicit CString(const char* text);
    // `repeat` copies of `ch`; empty for repeat <= 0.
    CString(WCHAR ch, int repeat);
    ~CString();

    operator const WCHAR*() const { return data_; }
    const WCHAR* GetBuffer() const { return data_; }
    int Length() const { return Header()->length; }
    bool IsEmpty() const { return Header()->length == 0; }
    // The caller keeps index below Length().
    WCHAR operator[](int index) const { return data_[index]; }

    // Shares the source's buffer; failure cannot happen except when copying
    // from the shared empty string (then the target is empty).
    CString& operator=(const CString& source);
    CString& operator=(const WCHAR* text);
    // Copies `count` characters in place when the buffer is private and large
    // enough, else into a new buffer of exactly `count`. Empty on failure.
    void AssignText(int count, const WCHAR* chars);

    // Appends in place when the buffer is private and large enough, else
    // into a new buffer of exactly Length() + count. Unchanged on failure.
    void Append(int count, const WCHAR* chars);
    CString& operator+=(const CString& text);
    CString& operator+=(const WCHAR* text);
    CString& operator+=(WCHAR ch);

    // The two texts in a new buffer of exactly their lengths; empty on failure.
    friend CString operator+(const CString& a, const CString& b);
    friend CString operator+(const CString& a, const WCHAR* b);
    friend CString operator+(const WCHAR* a, const CString& b);

    // Substrings in new buffers (never shared with the source); empty when
    // nothing is taken or on failure.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first, int count) const;

    // Index of `ch` at or after `start` (before the first NUL), or -1; -1 when
    // start >= Length(). A negative start counts as 0.
    int Find(WCHAR ch, int start = 0) const;
    // Index of the last `ch` before the first NUL, or -1.
    int FindLast(WCHAR ch) const;
    // First place in `text` where all of `pattern` occurs, or null; an empty
    // pattern matches at `text` itself. Both stop at their NUL.
    static const WCHAR* FindText(const WCHAR* text, const WCHAR* pattern);

    // Inserts text at index (clamped to 0..Length()). Returns the new length;
    // Length() for a null or empty text; -1 on failure (string unchanged).
    int Insert(int index, const WCHAR* text);
    // Removes `count` characters from index (negative counts as 0; a count
    // beyond the end stops at the end). Nothing when count <= 0 or
    // index >= Length().
    void Delete(int index, int count = 1);
    // Replaces every non-overlapping occurrence of `from`, left to right, over
    // the whole stored length. Returns the number replaced: 0 for a null or
    // empty `from` or no occurrence (string untouched, not even unshared); -1
    // on failure (string keeps its text). A null `to` removes the occurrences.
    int Replace(const WCHAR* from, const WCHAR* to);
    // Removes every `ch` among the first Length() characters; returns how many.
    int Remove(WCHAR ch);
    // Length 0 stays as it is; anything else becomes the shared empty string.
    void Clear();
    // Gives a shared string a private copy of exactly Length() characters.
    // When that allocation fails the string becomes empty.
    void Unshare();

    // A private buffer with room for at least `minimum` characters and the
    // terminator, holding the current text; null when it cannot be allocated
    // (the string is then unchanged). Callers must test the result.
    WCHAR* GetWriteBuffer(int minimum);
    // Sets the length to newLength (-1: the characters before the first NUL),
    // clamped to the buffer, and terminates there.
    void ReleaseWriteBuffer(int newLength = -1);

    // Loads string resource `id` of `module` (the main program for null),
    // whatever its length. True when a non-empty string was loaded; otherwise
    // the string is empty.
    bool LoadFromResource(UINT id, HINSTANCE module);

    // printf-style formatting with the device C library's conventions (%s is
    // wide). The arguments of Format and FormatV must not point into this
    // string's own characters. The buffer reserved is the estimate below; a
    // text that outgrows it is formatted again into exactly the room it needs.
    // When the first buffer cannot be allocated the string is unchanged; when
    // only the larger one cannot, it is empty (never a cut text).
    void Format(const WCHAR* format, ...);
    void FormatV(const WCHAR* format, va_list args);
    // Formats into a temporary and appends it; unchanged on failure.
    void AppendFormat(const WCHAR* format, ...);

    // The header 12 bytes before the characters.
    CStringHeader* Header() const { return reinterpret_cast<CStringHeader*>(data_) - 1; }
    // True for the one shared empty string of the process.
    bool IsSharedEmpty() const;

  private:
    // Takes over a buffer (or the empty string when null).
    explicit CString(CStringHeader* adopted);
    void Release();
    void SetEmpty();
    static CString Concat(const WCHAR* a, int lengthA, const WCHAR* b, int lengthB);

    WCHAR* data_;
};

static_assert(sizeof(CString) == sizeof(void*), "a CString is exactly one pointer");

// The room FormatV reserves for `format` and `args` before formatting, read
// directive by directive with the formatter's own parser, so the arguments
// are walked as the formatter takes them; a string argument is read no
// further than its precision. Generous, but not always enough (FormatV then
// grows the buffer). A 64-bit count, so that an absurd format cannot wrap it.
int64_t EstimateFormatLength(const WCHAR* format, va_list args);

// Prints the text as UTF-8 (for test output).
std::ostream& operator<<(std::ostream& out, const CString& text);
