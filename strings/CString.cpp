// The operations of CString. Every module links its own copy of this file;
// the copies agree on the layout, the process heap and the one empty string.
#include "strings/CString.h"

#include <cstring>
#include <ostream>

#include "platform/ce/codepage.h"
#include "platform/ce/heap.h"
#include "platform/ce/interlocked.h"
#include "platform/ce/resources.h"
#include "platform/ce/ui.h"
#include "platform/ce/wstring.h"

namespace {

WCHAR* EmptyChars() {
    return *static_cast<WCHAR**>(GetAddress1());
}
CStringHeader* EmptyHeader() {
    return *static_cast<CStringHeader**>(GetAddress());
}

// A new buffer of exactly `length` characters: count 1, length = allocLength
// = length, terminated. Null when length is out of range or the heap fails.
CStringHeader* AllocBuffer(int64_t length) {
    if (length <= 0 || length > CString::kMaxLength)
        return nullptr;
    auto bytes = static_cast<SIZE_T>((length + 7) * 2);
    auto* header = static_cast<CStringHeader*>(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!header)
        return nullptr;
    header->refCount = 1;
    header->length = static_cast<int32_t>(length);
    header->allocLength = static_cast<int32_t>(length);
    header->Data()[length] = 0;
    return header;
}

void ReleaseBuffer(CStringHeader* header) {
    if (header == EmptyHeader() || header->IsStatic())
        return;
    if (InterlockedDecrement(reinterpret_cast<volatile LONG*>(&header->refCount)) <= 0)
        HeapFree(GetProcessHeap(), 0, header);
}

void CopyChars(WCHAR* to, const WCHAR* from, int64_t count) {
    // Short runs (the pieces between escapes) are cheaper by hand than
    // through a call. Copying forwards is safe wherever `to` <= `from`.
    if (count <= 8 && to <= from) {
        for (int64_t i = 0; i < count; ++i)
            to[i] = from[i];
    } else if (count > 0) {
        std::memmove(to, from, static_cast<size_t>(count) * sizeof(WCHAR));
    }
}

int TextLength(const WCHAR* text) {
    if (!text)
        return 0;
    size_t n = ce_wcslen(text);
    return n > static_cast<size_t>(CString::kMaxLength) ? CString::kMaxLength + 1
                                                        : static_cast<int>(n);
}

// A private buffer may be written in place; the empty string and shared
// buffers may not.
bool Writable(const CStringHeader* header) {
    return header->IsPrivate();
}

// Whether p points into the buffer (for arguments that alias the string).
bool Inside(const CStringHeader* h, const WCHAR* p) {
    const WCHAR* d = const_cast<CStringHeader*>(h)->Data();
    return p >= d && p <= d + h->allocLength;
}

} // namespace

// --- construction ----------------------------------------------------------

CString::CString() : data_(EmptyChars()) {}

CString::CString(CStringHeader* adopted) : data_(adopted ? adopted->Data() : EmptyChars()) {}

CString::CString(const CString& source) {
    CStringHeader* h = source.Header();
    if (!h->IsStatic()) {
        data_ = source.data_;
        InterlockedIncrement(reinterpret_cast<volatile LONG*>(&h->refCount));
    } else {
        data_ = EmptyChars();
    }
}

CString::CString(const WCHAR* text) : data_(EmptyChars()) {
    if (!text)
        return;
    if ((reinterpret_cast<uintptr_t>(text) >> 16) == 0) {
        UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(text) & 0xFFFF);
        if (!LoadFromResource(id, nullptr))
            MessageBoxW(nullptr, u"Error Load string", u"Error", MB_OK);
        return;
    }
    AssignText(TextLength(text), text);
}

CString::CString(const char* text) : data_(EmptyChars()) {
    if (!text || !*text)
        return;
    size_t bytes = std::strlen(text);
    CStringHeader* h = AllocBuffer(static_cast<int64_t>(bytes));
    if (!h)
        return;
    int converted = MultiByteToWideChar(CP_ACP, 0, text, -1, h->Data(), h->allocLength + 1);
    // The conversion reports the terminator among its characters.
    h->Data()[converted > 0 ? converted - 1 : 0] = 0;
    h->length = TextLength(h->Data());
    data_ = h->Data();
}

CString::CString(WCHAR ch, int repeat) : data_(EmptyChars()) {
    if (repeat <= 0)
        return;
    CStringHeader* h = AllocBuffer(repeat);
    if (!h)
        return;
    for (int i = 0; i < repeat; ++i)
        h->Data()[i] = ch;
    data_ = h->Data();
}

CString::~CString() {
    ReleaseBuffer(Header());
}

void CString::Release() {
    ReleaseBuffer(Header());
    data_ = EmptyChars();
}

void CString::SetEmpty() {
    Release();
}

bool CString::IsSharedEmpty() const {
    return Header() == EmptyHeader();
}

// --- assignment and appending ------------------------------------------------

CString& CString::operator=(const CString& source) {
    if (data_ == source.data_)
        return *this;
    CStringHeader* h = source.Header();
    if (h->IsStatic()) {
        AssignText(h->length, source.data_);
        return *this;
    }
    Release();
    data_ = source.data_;
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&h->refCount));
    return *this;
}

CString& CString::operator=(const WCHAR* text) {
    AssignText(TextLength(text), text);
    return *this;
}

void CString::AssignText(int count, const WCHAR* chars) {
    if (count < 0 || !chars)
        count = 0;
    CStringHeader* h = Header();
    if (Writable(h) && h->allocLength >= count) {
        CopyChars(h->Data(), chars, count);
        h->length = count;
        h->Data()[count] = 0;
        return;
    }
    if (count == 0) {
        Release();
        return;
    }
    // Allocate before releasing, so that chars may lie in the old buffer.
    CStringHeader* fresh = AllocBuffer(count);
    if (fresh)
        CopyChars(fresh->Data(), chars, count);
    Release();
    if (fresh)
        data_ = fresh->Data();
}

void CString::Append(int count, const WCHAR* chars) {
    if (count <= 0 || !chars)
        return;
    CStringHeader* h = Header();
    int64_t total = static_cast<int64_t>(h->length) + count;
    if (Writable(h) && total <= h->allocLength) {
        CopyChars(h->Data() + h->length, chars, count);
        h->length = static_cast<int32_t>(total);
        h->Data()[total] = 0;
        return;
    }
    CStringHeader* fresh = AllocBuffer(total);
    if (!fresh)
        return;
    CopyChars(fresh->Data(), h->Data(), h->length);
    CopyChars(fresh->Data() + h->length, chars, count);
    ReleaseBuffer(h);
    data_ = fresh->Data();
}

CString& CString::operator+=(const CString& text) {
    Append(text.Length(), text.data_);
    return *this;
}

CString& CString::operator+=(const WCHAR* text) {
    Append(TextLength(text), text);
    return *this;
}

CString& CString::operator+=(WCHAR ch) {
    Append(1, &ch);
    return *this;
}

CString CString::Concat(const WCHAR* a, int lengthA, const WCHAR* b, int lengthB) {
    CStringHeader* h = AllocBuffer(static_cast<int64_t>(lengthA) + lengthB);
    if (h) {
        CopyChars(h->Data(), a, lengthA);
        CopyChars(h->Data() + lengthA, b, lengthB);
    }
    return CString(h);
}

CString operator+(const CString& a, const CString& b) {
    return CString::Concat(a.data_, a.Length(), b.data_, b.Length());
}

CString operator+(const CString& a, const WCHAR* b) {
    return CString::Concat(a.data_, a.Length(), b, TextLength(b));
}

CString operator+(const WCHAR* a, const CString& b) {
    return CString::Concat(a, TextLength(a), b.data_, b.Length());
}

// --- substrings and searching -----------------------------------------------

CString CString::Left(int count) const {
    int length = Length();
    if (count < 0)
        count = 0;
    if (count > length)
        count = length;
    return Concat(data_, count, nullptr, 0);
}

CString CString::Right(int count) const {
    int length = Length();
    if (count < 0)
        count = 0;
    if (count > length)
        count = length;
    return Concat(data_ + (length - count), count, nullptr, 0);
}

CString CString::Mid(int first, int count) const {
    int length = Length();
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    int taken;
    if (length < first)
        taken = 0;
    else if (static_cast<int64_t>(length) < static_cast<int64_t>(first) + count)
        taken = length - first;
    else
        taken = count;
    return Concat(data_ + (taken ? first : 0), taken, nullptr, 0);
}

int CString::Find(WCHAR ch, int start) const {
    if (start < 0)
        start = 0;
    if (start >= Length() || ch == 0)
        return -1;
    const WCHAR* hit = ce_wcschr(data_ + start, ch);
    return hit ? static_cast<int>(hit - data_) : -1;
}

int CString::FindLast(WCHAR ch) const {
    if (ch == 0)
        return -1;
    const WCHAR* hit = ce_wcsrchr(data_, ch);
    return hit ? static_cast<int>(hit - data_) : -1;
}

const WCHAR* CString::FindText(const WCHAR* text, const WCHAR* pattern) {
    if (!text || !pattern)
        return nullptr;
    return ce_wcsstr(text, pattern);
}

// --- modifying ----------------------------------------------------------------

int CString::Insert(int index, const WCHAR* text) {
    int length = Length();
    if (index < 0)
        index = 0;
    if (index > length)
        index = length;
    int count = TextLength(text);
    if (count == 0)
        return length;
    int64_t total = static_cast<int64_t>(length) + count;
    CStringHeader* h = Header();
    const bool textInside = Inside(h, text);
    if (Writable(h) && total <= h->allocLength && !textInside) {
        WCHAR* d = h->Data();
        CopyChars(d + index + count, d + index, length - index + 1);
        CopyChars(d + index, text, count);
        h->length = static_cast<int32_t>(total);
        return h->length;
    }
    // A shared or too small buffer goes straight to one of exactly the new
    // length (what unsharing and growing would end with); the old one stays
    // alive until the copy is done, in case text lies inside it.
    int64_t alloc = total;
    if (Writable(h) && h->allocLength > alloc)
        alloc = h->allocLength;
    CStringHeader* fresh = AllocBuffer(alloc);
    if (!fresh)
        return -1;
    WCHAR* d = fresh->Data();
    CopyChars(d, h->Data(), index);
    CopyChars(d + index, text, count);
    CopyChars(d + index + count, h->Data() + index, length - index);
    fresh->length = static_cast<int32_t>(total);
    d[total] = 0;
    ReleaseBuffer(h);
    data_ = d;
    return fresh->length;
}

void CString::Delete(int index, int count) {
    int length = Length();
    if (index < 0)
        index = 0;
    if (count <= 0 || index >= length)
        return;
    if (count > length - index)
        count = length - index;
    Unshare();
    CStringHeader* h = Header();
    if (!Writable(h))
        return; // unsharing failed; the string is empty
    WCHAR* d = h->Data();
    CopyChars(d + index, d + index + count, length - index - count + 1);
    h->length = length - count;
}

namespace {

// The first occurrence of pattern (length n >= 1) in [from, end), or null.
// Equivalent to FindText over the NUL-separated pieces, since the pattern
// holds no NUL; the scan for the first character goes four units a time.
const WCHAR* Search(const WCHAR* from, const WCHAR* end, const WCHAR* pattern, int n) {
    const size_t avail = static_cast<size_t>(end - from);
    if (avail < static_cast<size_t>(n))
        return nullptr;
    const size_t starts = avail - static_cast<size_t>(n) + 1;
    const WCHAR first = pattern[0];
    const uint64_t ones = 0x0001000100010001ull;
    const uint64_t highs = 0x8000800080008000ull;
    const uint64_t spread = ones * first;
    size_t i = 0;
    while (i < starts) {
        // Skip blocks of four starts that cannot hold the first character.
        while (i + 4 <= starts) {
            uint64_t word;
            std::memcpy(&word, from + i, sizeof word);
            uint64_t x = word ^ spread;
            if (((x - ones) & ~x & highs) != 0)
                break;
            i += 4;
        }
        const size_t stop = i + 4 <= starts ? i + 4 : starts;
        for (; i < stop; ++i) {
            if (from[i] != first)
                continue;
            // Patterns are short: compare in place rather than through a call.
            int k = 1;
            while (k < n && from[i + k] == pattern[k])
                ++k;
            if (k == n)
                return from + i;
        }
    }
    return nullptr;
}

} // namespace

int CString::Replace(const WCHAR* from, const WCHAR* to) {
    int fromLength = TextLength(from);
    if (fromLength == 0)
        return 0;
    int toLength = TextLength(to);
    CStringHeader* h = Header();
    const int length = h->length;
    const WCHAR* begin = h->Data();
    const WCHAR* end = begin + length;

    int64_t count = 0;
    for (const WCHAR* p = Search(begin, end, from, fromLength); p;
         p = Search(p + fromLength, end, from, fromLength))
        ++count;
    if (count == 0)
        return 0;

    const int64_t total = length + (static_cast<int64_t>(toLength) - fromLength) * count;
    if (total > kMaxLength)
        return -1;
    // A private buffer keeps its size when the result fits; a shared one gets
    // a private copy of its length first (as unsharing does), grown when the
    // result needs more.
    int64_t alloc;
    WCHAR* target;
    CStringHeader* fresh = nullptr;
    // Patterns inside the buffer itself are read from the old buffer, which
    // stays alive until the new one is filled.
    const bool aliased = Inside(h, from) || (to && Inside(h, to));
    if (Writable(h) && h->allocLength >= total && !aliased) {
        target = h->Data();
    } else {
        if (Writable(h))
            alloc = h->allocLength >= total ? h->allocLength : total;
        else
            alloc = total > length ? total : length;
        fresh = AllocBuffer(alloc);
        if (!fresh)
            return -1;
        target = fresh->Data();
    }

    // One pass, left to right. When growing in place the text first moves to
    // the end of the buffer, so the writer never overtakes the reader.
    const WCHAR* src = begin;
    if (!fresh && total > length) {
        WCHAR* moved = h->Data() + (h->allocLength - length);
        CopyChars(moved, begin, length);
        src = moved;
    }
    const WCHAR* srcEnd = src + length;
    WCHAR* out = target;
    for (const WCHAR* hit = Search(src, srcEnd, from, fromLength); hit;
         hit = Search(src, srcEnd, from, fromLength)) {
        CopyChars(out, src, hit - src);
        out += hit - src;
        CopyChars(out, to, toLength);
        out += toLength;
        src = hit + fromLength;
    }
    CopyChars(out, src, srcEnd - src);
    out += srcEnd - src;
    *out = 0;

    if (fresh) {
        fresh->length = static_cast<int32_t>(total);
        ReleaseBuffer(h);
        data_ = fresh->Data();
    } else {
        h->length = static_cast<int32_t>(total);
    }
    return static_cast<int>(count);
}

int CString::Remove(WCHAR ch) {
    Unshare();
    CStringHeader* h = Header();
    if (!Writable(h))
        return 0;
    WCHAR* d = h->Data();
    int kept = 0;
    for (int i = 0; i < h->length; ++i)
        if (d[i] != ch)
            d[kept++] = d[i];
    int removed = h->length - kept;
    d[kept] = 0;
    h->length = kept;
    return removed;
}

void CString::Clear() {
    if (Length() != 0)
        Release();
}

void CString::Unshare() {
    CStringHeader* h = Header();
    if (!h->IsShared())
        return;
    // Copy before giving up the share, so another owner cannot free the
    // buffer while it is read.
    CStringHeader* fresh = AllocBuffer(h->length);
    if (fresh)
        CopyChars(fresh->Data(), h->Data(), h->length + 1);
    Release();
    if (fresh)
        data_ = fresh->Data();
}

// --- raw buffer access ----------------------------------------------------------

WCHAR* CString::GetWriteBuffer(int minimum) {
    if (minimum < 0)
        minimum = 0;
    CStringHeader* h = Header();
    if (h->IsStatic() && minimum == 0)
        return data_; // room for the terminator, which is already there
    if (Writable(h) && h->allocLength >= minimum)
        return data_;
    int64_t size = minimum > h->length ? minimum : h->length;
    CStringHeader* fresh = AllocBuffer(size);
    if (!fresh)
        return nullptr;
    CopyChars(fresh->Data(), h->Data(), h->length + 1);
    fresh->length = h->length;
    ReleaseBuffer(h);
    data_ = fresh->Data();
    return data_;
}

void CString::ReleaseWriteBuffer(int newLength) {
    Unshare();
    CStringHeader* h = Header();
    if (!Writable(h))
        return; // the empty string has nothing to release
    if (newLength == -1)
        newLength = static_cast<int>(ce_wcsnlen(h->Data(), static_cast<size_t>(h->allocLength)));
    if (newLength < 0)
        newLength = 0;
    if (newLength > h->allocLength)
        newLength = h->allocLength;
    h->length = newLength;
    h->Data()[newLength] = 0;
}

// --- resources ----------------------------------------------------------------------

bool CString::LoadFromResource(UINT id, HINSTANCE module) {
    WCHAR scratch[256];
    int loaded = LoadStringW(module, id, scratch, 256);
    if (loaded <= 0)
        scratch[0] = 0;
    if (256 - loaded > 1) {
        AssignText(TextLength(scratch), scratch);
        return loaded > 0;
    }
    // The text may have been cut: load again into ever larger buffers.
    for (int size = 512;; size += 256) {
        WCHAR* buffer = GetWriteBuffer(size - 1);
        if (!buffer) {
            Clear();
            return false;
        }
        loaded = LoadStringW(module, id, buffer, size);
        if (loaded <= 0)
            buffer[0] = 0;
        if (size - loaded > 1)
            break;
    }
    ReleaseWriteBuffer(-1);
    return loaded > 0;
}

// --- printing -------------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const CString& text) {
    // The platform's UTF-8 (a lone surrogate prints as U+FFFD).
    std::string bytes;
    if (text.Length() > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text.GetBuffer(), text.Length(), nullptr,
                                             0, nullptr, nullptr);
        bytes.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, text.GetBuffer(), text.Length(), bytes.data(), size,
                                nullptr, nullptr);
    }
    return out << '"' << bytes << '"';
}
