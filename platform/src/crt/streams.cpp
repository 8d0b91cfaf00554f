// The device C library's file streams over host streams.
//
// A stream that only writes gathers its text and bytes in a buffer of its
// own and hands them to the host file in one write when the buffer is full,
// at a flush and at the close: a vCard of up to the buffer's size is one host
// write, and each formatted line is converted straight into the buffer.
// Streams that also read go through the host's buffered stream, converting
// in chunks through a stack buffer. A host write that fails marks the
// stream: the call reports it, and so does ce_fclose, since the data never
// reached the file.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ce/codepage.h"
#include "platform/ce/files.h"
#include "platform/ce/format.h"
#include "platform/ce/heap.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#if defined(_WIN32)
#include "platform/src/win32/streamhost.h"
#else
#include <unistd.h>

#include "platform/src/hostfs.h"

namespace ce::detail {
// The host stream of a mapped path; null with *error the platform's error.
inline FILE* OpenHostStream(const MappedPath& mapped, const char* mode, DWORD* error) {
    errno = 0;
    FILE* host = fopen(mapped.host.c_str(), mode);
    if (!host)
        *error = ErrorFromErrno(errno, mapped.host);
    return host;
}
inline void LockHost(FILE* stream) {
    flockfile(stream);
}
inline void UnlockHost(FILE* stream) {
    funlockfile(stream);
}
inline int GetLocked(FILE* stream) {
    return getc_unlocked(stream);
}
inline int ErrorLocked(FILE* stream) {
    return ferror_unlocked(stream);
}
// Writes up to `count` bytes to the stream's file itself, past its buffer:
// the count written, or -1 (errno set).
inline long WriteHost(FILE* stream, const char* bytes, size_t count) {
    return write(fileno(stream), bytes, count);
}
} // namespace ce::detail
#endif

using ce::detail::Entry;
using ce::detail::ErrorLocked;
using ce::detail::Fault;
using ce::detail::GetLocked;
using ce::detail::LockHost;
using ce::detail::UnlockHost;

struct CE_FILE {
    uint32_t magic;
    FILE* host;
    bool text; // LF goes out as CR LF, CR LF comes in as LF
    bool canRead;
    bool canWrite;
    bool error;    // the stream's error indicator (ce_ferror)
    bool lostData; // a host write failed: ce_fclose must report it
    DWORD lostError;
    int unfinished; // the file's record for the removal on a signal, or -1
    // A stream that only writes: its own buffer and how much of it is used.
    // Otherwise null, and the host stream buffers.
    char* buffer;
    size_t used;
    // Open writing streams, so that a flush of all of them reaches theirs.
    CE_FILE* previous;
    CE_FILE* next;
};

namespace {

constexpr uint32_t kOpenMagic = 0x43454649; // "CEFI"
constexpr size_t kChunk = 1024;             // bytes per host write
constexpr size_t kFormatBuffer = 512;       // characters formatted on the stack
// A writing stream's own buffer: a file of up to this size reaches the host
// in one write.
constexpr size_t kWriteBuffer = 32768;

// One writing stream's buffer kept from its close for the next open: an
// export after an export takes no new block.
std::atomic<char*> g_spareBuffer{nullptr};

char* TakeBuffer() {
    char* buffer = g_spareBuffer.exchange(nullptr);
    return buffer ? buffer : static_cast<char*>(std::malloc(kWriteBuffer));
}

void GiveBack(char* buffer) {
    char* empty = nullptr;
    if (buffer && !g_spareBuffer.compare_exchange_strong(empty, buffer))
        std::free(buffer);
}

std::mutex g_writingLock;
CE_FILE* g_writing = nullptr;

bool DrainAll();

void DrainAtExit() {
    DrainAll();
}

void Enlist(CE_FILE* stream) {
    // What open streams hold reaches their files when the process exits, as
    // the host's own streams' buffers do.
    static const bool atExit = std::atexit(DrainAtExit) == 0;
    (void)atExit;
    std::lock_guard<std::mutex> lock(g_writingLock);
    stream->previous = nullptr;
    stream->next = g_writing;
    if (g_writing)
        g_writing->previous = stream;
    g_writing = stream;
}

void Delist(CE_FILE* stream) {
    std::lock_guard<std::mutex> lock(g_writingLock);
    if (stream->previous)
        stream->previous->next = stream->next;
    else
        g_writing = stream->next;
    if (stream->next)
        stream->next->previous = stream->previous;
}

bool IsOpen(const CE_FILE* stream) {
    return stream && stream->magic == kOpenMagic;
}

int Refuse(DWORD error) {
    SetLastError(error);
    return -1;
}

// Checks a stream for writing and runs the write fault point. False when the
// call must write nothing and fail.
bool StartWrite(CE_FILE* stream) {
    if (!IsOpen(stream)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!stream->canWrite) {
        stream->error = true;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (ce::detail::ShouldFail(Fault::FileWrite)) {
        stream->error = true;
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool StartRead(CE_FILE* stream) {
    if (!IsOpen(stream)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!stream->canRead) {
        stream->error = true;
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (ce::detail::ShouldFail(Fault::FileRead)) {
        stream->error = true;
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    return true;
}

void MarkLost(CE_FILE* stream) {
    DWORD error =
        errno == EIO || errno == 0 ? ERROR_WRITE_FAULT : ce::detail::ErrorFromErrno(errno, {});
    stream->error = true;
    stream->lostData = true;
    stream->lostError = error;
    SetLastError(error);
}

// Writes all of `count` bytes to the host file itself; false (errno set)
// when the host refuses.
bool WriteAll(CE_FILE* stream, const char* bytes, size_t count) {
    while (count > 0) {
        long n = ce::detail::WriteHost(stream->host, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Hands a writing stream's buffer to the host; the caller holds the host
// stream's lock.
bool Drain(CE_FILE* stream) {
    if (!stream->buffer || stream->used == 0)
        return true;
    errno = 0;
    const bool ok = WriteAll(stream, stream->buffer, stream->used);
    stream->used = 0; // written or lost: the stream is marked either way
    if (!ok)
        MarkLost(stream);
    return ok;
}

// Drains every open writing stream; false when any of them failed.
bool DrainAll() {
    bool drained = true;
    std::lock_guard<std::mutex> lock(g_writingLock);
    for (CE_FILE* s = g_writing; s; s = s->next) {
        LockHost(s->host);
        drained = Drain(s) && drained;
        UnlockHost(s->host);
    }
    return drained;
}

// The caller holds the host stream's lock when the stream has its own buffer.
bool PutBytes(CE_FILE* stream, const char* bytes, size_t count) {
    if (count == 0)
        return true;
    if (stream->buffer) {
        if (count > kWriteBuffer - stream->used && !Drain(stream))
            return false;
        if (count < kWriteBuffer) {
            std::memcpy(stream->buffer + stream->used, bytes, count);
            stream->used += count;
            return true;
        }
        errno = 0;
        if (!WriteAll(stream, bytes, count)) {
            MarkLost(stream);
            return false;
        }
        return true;
    }
    errno = 0;
    if (fwrite(bytes, 1, count, stream->host) != count) {
        MarkLost(stream);
        return false;
    }
    return true;
}

// Text on its way to the host, gathered in chunks so that a formatted line
// costs one host write. Narrow text goes as its bytes, wide text as
// Windows-1252 with '?' for what it lacks (as WideCharToMultiByte converts
// it); LF as CR LF in text mode. After a failed host write the rest is
// dropped and Finish reports it.
class TextOut {
  public:
    // A writing stream's text goes straight into its own buffer; any other's
    // through the chunk on the stack.
    // The stream's own buffer is held (the host stream's lock) until the text
    // is in.
    explicit TextOut(CE_FILE* stream)
        : stream_(stream), base_(stream->buffer ? stream->buffer : chunk_),
          room_(stream->buffer ? kWriteBuffer : kChunk) {
        if (stream->buffer) {
            LockHost(stream->host);
            used_ = stream->used;
        }
    }
    ~TextOut() {
        if (stream_->buffer)
            UnlockHost(stream_->host);
    }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void Narrow(const char* text, size_t count) { Convert(text, count); }
    void Wide(const WCHAR* text, size_t count) { Convert(text, count); }

    void Put(const char* text, size_t count) { Narrow(text, count); }
    void Put(const WCHAR* text, size_t count) { Wide(text, count); }

    // Texts one after the other, `total` characters in all: with room for all
    // of them, without a check of the room per text.
    template <class CharT>
    void PutAll(const CharT* const* texts, const size_t* counts, int n, uint64_t total) {
        if (ok_ && total <= (room_ - used_) / 2) {
            const bool crlf = stream_->text;
            char* out = base_ + used_;
            for (int i = 0; i < n; ++i)
                if (counts[i] != 0) // a format's empty runs, before and between strings
                    out = ConvertRun(texts[i], counts[i], out, crlf);
            used_ = static_cast<size_t>(out - base_);
            return;
        }
        for (int i = 0; i < n; ++i)
            Put(texts[i], counts[i]);
    }

    bool Finish() {
        if (stream_->buffer) {
            stream_->used = used_; // reaches the host when the buffer is drained
            return ok_;
        }
        return ok_ && Flush();
    }

  private:
    // One character: its byte, after a CR for an LF in text mode.
    template <class CharT> static char* One(CharT ch, char* out, bool crlf) {
        const auto c = static_cast<std::make_unsigned_t<CharT>>(ch);
        if (c == '\n' && crlf)
            *out++ = '\r';
        if constexpr (sizeof(CharT) == 1)
            *out++ = static_cast<char>(c);
        else
            *out++ = c < 0x80 ? static_cast<char>(c) : Ce1252FromWide(c, nullptr);
        return out;
    }

    // `count` characters into `out`, which has room for two bytes each.
    // Wide text goes eight (with SSE2) or four characters at a time where
    // they are ASCII without an LF: each is its own byte.
    template <class CharT>
    static char* ConvertRun(const CharT* text, size_t count, char* out, bool crlf) {
        size_t i = 0;
        if constexpr (sizeof(CharT) == 2) {
#if defined(__SSE2__)
            const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
            const __m128i lf = _mm_set1_epi16(0x000A);
            // Whether the eight at `at` are each their own byte.
            auto plain = [&](const CharT* at, __m128i* units) {
                *units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const __m128i other =
                    _mm_or_si128(_mm_cmpeq_epi16(*units, lf),
                                 _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(*units, notAscii),
                                                               _mm_setzero_si128()),
                                               _mm_set1_epi8(-1)));
                return _mm_movemask_epi8(other) == 0;
            };
            __m128i units;
            bool stopped = false;
            for (; i + 8 <= count; i += 8) {
                if (!plain(text + i, &units)) {
                    stopped = true;
                    break; // the four at a time below, then one by one
                }
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
                out += 8;
            }
            // A tail of fewer than eight after plain ones: the last eight of
            // the run, again over the ones just written (each its own byte).
            if (!stopped && i >= 8 && i < count && plain(text + count - 8, &units)) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out - (i - (count - 8))),
                                 _mm_packus_epi16(units, units));
                out += count - i;
                i = count;
            }
#endif
            while (i + 4 <= count) {
                uint64_t units;
                std::memcpy(&units, text + i, sizeof units);
                const uint64_t lf = units ^ 0x000A000A000A000Aull;
                if ((units & 0xFF80FF80FF80FF80ull) == 0 &&
                    ((lf - 0x0001000100010001ull) & ~lf & 0x8000800080008000ull) == 0) {
                    out[0] = static_cast<char>(units);
                    out[1] = static_cast<char>(units >> 16);
                    out[2] = static_cast<char>(units >> 32);
                    out[3] = static_cast<char>(units >> 48);
                    out += 4;
                    i += 4;
                    continue;
                }
                for (const size_t end = i + 4; i < end; ++i)
                    out = One(text[i], out, crlf);
            }
        }
        for (; i < count; ++i)
            out = One(text[i], out, crlf);
        return out;
    }

    // Each character takes at most two bytes (CR LF), so a stretch of half
    // the room left needs no check per character.
    template <class CharT> void Convert(const CharT* text, size_t count) {
        const bool crlf = stream_->text;
        while (count > 0 && ok_) {
            if (used_ + 2 > room_ && !Flush())
                return;
            const size_t n = std::min(count, (room_ - used_) / 2);
            used_ = static_cast<size_t>(ConvertRun(text, n, base_ + used_, crlf) - base_);
            text += n;
            count -= n;
        }
    }

    bool Flush() {
        if (stream_->buffer) {
            stream_->used = used_;
            ok_ = ok_ && Drain(stream_);
        } else {
            ok_ = ok_ && PutBytes(stream_, chunk_, used_);
        }
        used_ = 0;
        return ok_;
    }

    CE_FILE* stream_;
    char chunk_[kChunk];
    char* base_;
    size_t room_;
    size_t used_ = 0;
    bool ok_ = true;
};

// Narrow text: bytes unchanged, LF as CR LF in text mode.
bool PutNarrow(CE_FILE* stream, const char* text, size_t count) {
    if (!stream->text && !stream->buffer)
        return PutBytes(stream, text, count);
    TextOut out(stream); // binary with its own buffer: the same bytes, under its lock
    out.Narrow(text, count);
    return out.Finish();
}

bool PutWide(CE_FILE* stream, const WCHAR* text, size_t count) {
    TextOut out(stream);
    out.Wide(text, count);
    return out.Finish();
}

template <class CharT> size_t Length(const CharT* text) {
    if constexpr (std::is_same_v<CharT, WCHAR>)
        return ce_wcslen(text);
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// A format of plain text and "%s" alone (the shape of every property line
// the library writes) goes straight to the stream: the same characters the
// formatter would give, "(null)" for a null string included, without
// formatting into a buffer first. Answers the count of characters, -2 when
// the format has another directive (the formatter's turn), -1 for a text
// longer than an int counts (nothing written, as the formatter refuses it).
template <class CharT> int PutPlainStrings(CE_FILE* stream, const CharT* format, va_list args) {
    constexpr int kMostStrings = 8;
    constexpr CharT kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    // The format's runs of text and the strings between them, in order.
    const CharT* texts[2 * kMostStrings + 1];
    size_t lengths[2 * kMostStrings + 1];
    int used = 0, strings = 0;
    uint64_t total = 0;
    va_list walk;
    va_copy(walk, args);
    const CharT* run = format;
    for (const CharT* f = format;; ++f) {
        if (*f && *f != '%')
            continue;
        texts[used] = run;
        lengths[used++] = static_cast<size_t>(f - run);
        total += static_cast<size_t>(f - run);
        if (!*f)
            break;
        if (f[1] != 's' || strings == kMostStrings) {
            va_end(walk);
            return -2;
        }
        const CharT* s = va_arg(walk, const CharT*);
        if (!s)
            s = kNull;
        texts[used] = s;
        lengths[used] = Length(s);
        total += lengths[used++];
        ++strings;
        run = ++f + 1;
    }
    va_end(walk);
    if (total > INT_MAX)
        return -1;
    TextOut out(stream);
    out.PutAll(texts, lengths, used, total);
    return out.Finish() ? static_cast<int>(total) : -3;
}

// The wide and the narrow formatter and the stream's put of each, picked by
// the format's character type.
int FormatInto(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args) {
    return ce_vsnwprintf(buffer, capacity, format, args);
}
int FormatInto(char* buffer, size_t capacity, const char* format, va_list args) {
    return ce_vsnprintf(buffer, capacity, format, args);
}
int FormattedLength(const WCHAR* format, va_list args) {
    return ce_vscwprintf(format, args);
}
int FormattedLength(const char* format, va_list args) {
    return ce_vscprintf(format, args);
}
bool PutText(CE_FILE* stream, const WCHAR* text, size_t count) {
    return PutWide(stream, text, count);
}
bool PutText(CE_FILE* stream, const char* text, size_t count) {
    return PutNarrow(stream, text, count);
}

// ce_vfwprintf and ce_vfprintf: plain formats straight to the stream, others
// formatted on the stack, or on the heap when the stack buffer is too small.
template <class CharT> int PrintFormatted(CE_FILE* stream, const CharT* format, va_list args) {
    if (!format)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (!StartWrite(stream))
        return -1;
    if (int plain = PutPlainStrings(stream, format, args); plain != -2)
        return plain == -1 ? Refuse(ERROR_INVALID_PARAMETER) : plain < 0 ? -1 : plain;
    CharT onStack[kFormatBuffer];
    std::unique_ptr<CharT[]> onHeap;
    const CharT* text = onStack;
    va_list copy;
    va_copy(copy, args);
    int length = FormatInto(onStack, kFormatBuffer, format, copy);
    va_end(copy);
    if (length < 0) {
        va_copy(copy, args);
        int needed = FormattedLength(format, copy);
        va_end(copy);
        if (needed < 0)
            return Refuse(ERROR_INVALID_PARAMETER);
        onHeap.reset(new (std::nothrow) CharT[static_cast<size_t>(needed) + 1]);
        if (!onHeap)
            return Refuse(ERROR_NOT_ENOUGH_MEMORY);
        va_copy(copy, args);
        length = FormatInto(onHeap.get(), static_cast<size_t>(needed) + 1, format, copy);
        va_end(copy);
        if (length < 0)
            return Refuse(ERROR_INVALID_PARAMETER);
        text = onHeap.get();
    }
    if (!PutText(stream, text, static_cast<size_t>(length)))
        return -1;
    return length;
}

} // namespace

extern "C" {

// Modes as the device's C library takes them: r, w or a, then any of b, t, +.
// Text is the default. The host stream itself is always binary.
CE_FILE* ce_wfopen(const WCHAR* path, const WCHAR* mode) {
    if (!path || !mode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char kind = 0;
    bool plus = false, binary = false, text = false;
    switch (mode[0]) {
    case u'r':
    case u'w':
    case u'a':
        kind = static_cast<char>(mode[0]);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const WCHAR* m = mode + 1; *m; ++m) {
        if (*m == u'+')
            plus = true;
        else if (*m == u'b')
            binary = true;
        else if (*m == u't')
            text = true;
        else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    if (binary && text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    ce::detail::MappedPath mapped;
    if (DWORD error = ce::detail::MapPath(path, mapped); error != ERROR_SUCCESS) {
        SetLastError(error);
        return nullptr;
    }
    if (ce::detail::ShouldFail(Fault::FileOpen)) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    bool writes = kind != 'r' || plus;
    const Entry entry = mapped.entry;
    if (entry == Entry::Folder || (entry == Entry::File && mapped.readOnly && writes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (entry == Entry::Missing && kind == 'r') {
        SetLastError(mapped.error);
        return nullptr;
    }

    auto* stream = static_cast<CE_FILE*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CE_FILE)));
    if (!stream)
        return nullptr; // HeapAlloc has set the last error
    char hostMode[5] = {kind, 'b', 0, 0, 0};
    if (plus)
        hostMode[2] = '+';
    hostMode[plus ? 3 : 2] = 'e'; // close on exec
    // A file this open makes or empties is removed by a signal until it is
    // closed, so an interrupted export leaves no part of a file.
    const int unfinished = kind == 'w' || (kind == 'a' && entry == Entry::Missing)
                               ? ce::detail::NoteUnfinished(mapped.host)
                               : -1;
    DWORD openError = ERROR_SUCCESS;
    FILE* host = ce::detail::OpenHostStream(mapped, hostMode, &openError);
    if (!host) {
        ce::detail::NoteFinished(unfinished);
        SetLastError(openError);
        HeapFree(GetProcessHeap(), 0, stream);
        return nullptr;
    }
    if (entry == Entry::Missing) {
        const std::string& host = mapped.host;
        ce::detail::NoteEntryAdded(mapped.parent, host.substr(host.find_last_of('/') + 1));
    }
    // A stream that only writes buffers on its own (without the room, it
    // writes through the host stream's buffer).
    const bool onlyWrites = kind != 'r' && !plus;
    *stream = CE_FILE{kOpenMagic, host,
                      !binary,    kind == 'r' || plus,
                      writes,     false,
                      false,      ERROR_SUCCESS,
                      unfinished, onlyWrites ? TakeBuffer() : nullptr,
                      0,          nullptr,
                      nullptr};
    if (stream->buffer)
        Enlist(stream);
    return stream;
}

int ce_fclose(CE_FILE* stream) {
    if (!IsOpen(stream))
        return Refuse(ERROR_INVALID_PARAMETER);
    bool injected = ce::detail::ShouldFail(Fault::FileClose);
    if (stream->buffer) {
        LockHost(stream->host);
        Drain(stream);
        UnlockHost(stream->host);
        Delist(stream);
    }
    errno = 0;
    bool closed = fclose(stream->host) == 0;
    ce::detail::NoteFinished(stream->unfinished);
    DWORD hostError = closed ? ERROR_SUCCESS
                             : (errno == EIO || errno == 0 ? ERROR_WRITE_FAULT
                                                           : ce::detail::ErrorFromErrno(errno, {}));
    bool lost = stream->lostData;
    DWORD lostError = stream->lostError;
    GiveBack(stream->buffer);
    stream->magic = 0;
    HeapFree(GetProcessHeap(), 0, stream);
    if (injected)
        return Refuse(ERROR_GEN_FAILURE);
    if (!closed)
        return Refuse(hostError);
    if (lost)
        return Refuse(lostError);
    return 0;
}

int ce_fflush(CE_FILE* stream) {
    if (!stream) {
        const bool drained = DrainAll();
        return fflush(nullptr) == 0 && drained ? 0 : -1;
    }
    if (!IsOpen(stream))
        return Refuse(ERROR_INVALID_PARAMETER);
    if (!stream->canWrite)
        return 0; // nothing to write out; the host would drop read-ahead instead
    if (stream->buffer) {
        LockHost(stream->host);
        const bool drained = Drain(stream);
        UnlockHost(stream->host);
        if (!drained)
            return -1;
    }
    errno = 0;
    if (fflush(stream->host) != 0) {
        MarkLost(stream);
        return -1;
    }
    return 0;
}

int ce_fwprintf(CE_FILE* stream, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int result = ce_vfwprintf(stream, format, args);
    va_end(args);
    return result;
}

int ce_vfwprintf(CE_FILE* stream, const WCHAR* format, va_list args) {
    return PrintFormatted(stream, format, args);
}

int ce_fprintf(CE_FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = ce_vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int ce_vfprintf(CE_FILE* stream, const char* format, va_list args) {
    return PrintFormatted(stream, format, args);
}

size_t ce_fwrite(const void* data, size_t size, size_t count, CE_FILE* stream) {
    if (size == 0 || count == 0)
        return 0;
    if (!data || count > SIZE_MAX / size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!StartWrite(stream))
        return 0;
    if (stream->buffer) {
        LockHost(stream->host);
        const bool put = PutBytes(stream, static_cast<const char*>(data), size * count);
        UnlockHost(stream->host);
        return put ? count : 0;
    }
    errno = 0;
    size_t written = fwrite(data, size, count, stream->host);
    if (written != count)
        MarkLost(stream);
    return written;
}

size_t ce_fread(void* data, size_t size, size_t count, CE_FILE* stream) {
    if (size == 0 || count == 0)
        return 0;
    if (!data || count > SIZE_MAX / size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!StartRead(stream))
        return 0;
    size_t got = fread(data, size, count, stream->host);
    if (got != count && ferror(stream->host)) {
        stream->error = true;
        SetLastError(ERROR_READ_FAULT);
    }
    return got;
}

WCHAR* ce_fgetws(WCHAR* buffer, int capacity, CE_FILE* stream) {
    if (!buffer || capacity <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!StartRead(stream))
        return nullptr;
    FILE* host = stream->host;
    int used = 0;
    LockHost(host);
    while (used < capacity - 1) {
        int c = GetLocked(host);
        if (c == EOF)
            break;
        if (c == '\r' && stream->text) {
            // CR LF is one LF; a CR on its own stays.
            int next = GetLocked(host);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, host);
        }
        buffer[used++] =
            c < 0x80 ? static_cast<WCHAR>(c) : CeWideFrom1252(static_cast<unsigned char>(c));
        if (c == '\n')
            break;
    }
    bool failed = ErrorLocked(host) != 0;
    UnlockHost(host);
    if (failed) {
        stream->error = true;
        SetLastError(ERROR_READ_FAULT);
        return nullptr;
    }
    if (used == 0 && capacity > 1)
        return nullptr; // end of file
    buffer[used] = 0;
    return buffer;
}

int ce_feof(CE_FILE* stream) {
    return IsOpen(stream) && feof(stream->host) ? 1 : 0;
}

int ce_ferror(CE_FILE* stream) {
    return IsOpen(stream) && (stream->error || ferror(stream->host)) ? 1 : 0;
}

} // extern "C"
