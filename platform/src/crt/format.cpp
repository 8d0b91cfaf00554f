// The device C library's printf family: one core over both character types,
// writing through a sink that never passes its bound.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "platform/ce/codepage.h"
#include "platform/ce/format.h"

namespace {

// Widths and precisions saturate here instead of overflowing.
constexpr uint32_t kMaxField = 0x7FFFFFFF;

// More digits than any double has in its exact decimal form (1074 after the
// point at most); what a larger precision asks for beyond this is zeros.
constexpr uint32_t kFloatPrecisionCap = 1100;

// Keeps one place for the NUL, drops what does not fit, and counts
// everything, so the same walk serves writing and measuring.
template <class CharT> class Sink {
  public:
    // Zero capacity gives a null buffer and no room, which is the measuring mode. A null buffer
    // with a nonzero capacity must not get here, as Put would write through it; Format turns that
    // case away first.
    Sink(CharT* buffer, size_t capacity)
        : buffer_(capacity > 0 ? buffer : nullptr), room_(capacity > 0 ? capacity - 1 : 0) {}

    void Put(CharT c) {
        // With capacity 1 the room is 0, so nothing is stored and Terminate still has its one
        // place.
        if (count_ < room_)
            buffer_[count_] = c;
        ++count_;
    }
    // Cost is bounded by the room left, not by n.
    void Fill(CharT c, uint64_t n) {
        // The test also keeps room_ - count_ from wrapping once the text has outgrown the buffer.
        if (count_ < room_)
            std::fill_n(buffer_ + count_, std::min<uint64_t>(n, room_ - count_), c);
        // Counts the whole run, not just the part stored, so Fitted and the measured length stay
        // exact.
        count_ += n;
    }
    uint64_t Count() const { return count_; }
    // Writes the NUL after the text, or in the last place when the text was cut: capacity 5 with 8
    // characters counted puts it at index 4.
    void Terminate() {
        if (buffer_)
            buffer_[std::min(count_, room_)] = 0;
    }
    // False for a measuring sink even when nothing was put, so Measure reads Count instead.
    bool Fitted() const { return buffer_ && count_ <= room_; }

  private:
    CharT* buffer_;
    // Characters that may be stored, the NUL's place already taken off.
    uint64_t room_;
    // 64 bits wide, because a few fields near kMaxField would overflow a 32-bit count.
    uint64_t count_ = 0;
};

using IntSize = CeIntegerSize;
using TextWidth = CeTextWidth;
using Arg = CeFormatArgument;

// A directive ready to print: Resolve has replaced the '*' fields by their argument values, so the
// Put functions never fetch a width or precision themselves.
struct Directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alt = false;
    uint32_t width = 0;
    // Separates no precision from a precision of 0: for the value 0, "%d" prints "0" and "%.0d"
    // prints nothing.
    bool hasPrecision = false;
    uint32_t precision = 0;
    IntSize size = IntSize::Int;
    TextWidth text = TextWidth::Default;
};

// Wrapped so the argument walk can be passed by reference on every ABI.
struct Args {
    va_list ap;
};

// Text from the other width goes through Windows-1252 a unit at a time.
template <class CharT> CharT Convert(char c) {
    if constexpr (std::is_same_v<CharT, char>)
        return c;
    else
        return CeWideFrom1252(static_cast<unsigned char>(c));
}

template <class CharT> CharT Convert(WCHAR c) {
    if constexpr (std::is_same_v<CharT, char>)
        return Ce1252FromWide(c, nullptr);
    else
        return c;
}

template <class CharT> bool IsDigit(CharT c) {
    return c >= '0' && c <= '9';
}

// Digits at *f, saturated at kMaxField.
template <class CharT> uint32_t ReadDigits(const CharT*& f) {
    uint32_t v = 0;
    // The 64-bit product cannot overflow, as v is at most kMaxField before each step. No digits at
    // all give 0, so "%.f" means precision 0.
    for (; IsDigit(*f); ++f)
        v = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{v} * 10 + (*f - '0'), kMaxField));
    return v;
}

// A '*' field from the arguments: its magnitude, saturated at kMaxField, and
// whether it was negative.
uint32_t ArgumentField(Args& args, bool& negative) {
    int v = va_arg(args.ap, int);
    negative = v < 0;
    // Negated as unsigned because -INT_MIN does not fit an int; its magnitude 0x80000000 is then
    // cut to kMaxField.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return std::min(magnitude, kMaxField);
}

template <class CharT>
void PadBefore(Sink<CharT>& out, const Directive& directive, uint64_t length) {
    // The comparison comes first because the difference is unsigned and would wrap for text longer
    // than the field.
    if (!directive.left && directive.width > length)
        out.Fill(' ', directive.width - length);
}

template <class CharT>
void PadAfter(Sink<CharT>& out, const Directive& directive, uint64_t length) {
    if (directive.left && directive.width > length)
        out.Fill(' ', directive.width - length);
}

template <class SrcT> size_t BoundedLength(const SrcT* s, const Directive& directive) {
    size_t limit = directive.hasPrecision ? directive.precision : SIZE_MAX;
    size_t n = 0;
    // The limit is tested before the character, so text with a precision needs no NUL: "%.3s"
    // reads at most three units.
    while (n < limit && s[n])
        ++n;
    return n;
}

// As in the device library, the '0' flag pads text with zeros too.
template <class CharT, class SrcT>
void PutText(Sink<CharT>& out, const Directive& directive, const SrcT* s, size_t n) {
    // '-' beats '0'. "%05s" with "ab" gives "000ab", and "%-05s" gives "ab" and three spaces.
    if (directive.zero && !directive.left && directive.width > n)
        out.Fill('0', directive.width - n);
    else
        PadBefore(out, directive, n);
    for (size_t i = 0; i < n; ++i)
        out.Put(Convert<CharT>(s[i]));
    PadAfter(out, directive, n);
}

// Lays the number out as spaces, prefix, padding zeros, precision zeros, digits, trailing spaces.
// For "%+8.3d" with 42 there are 2 digits, 1 precision zero and a '+', so length is 4 and 4 spaces
// go in front: "    +042".
template <class CharT>
void PutInteger(Sink<CharT>& out, const Directive& directive, uint64_t magnitude, bool negative,
                bool isSigned, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[24]; // least significant first
    size_t n = 0;
    // A magnitude of 0 produces no digits here; its "0" comes from the default minimum of one
    // digit below.
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[n++] = set[v % base];

    uint64_t minDigits = directive.hasPrecision ? directive.precision : 1;
    uint64_t zeros = minDigits > n ? minDigits - n : 0;
    // Added only when the precision has not already put a zero in front: "%#o" with 8 gives "010",
    // and "%#.0o" with 0 still gives "0".
    if (directive.alt && base == 8 && zeros == 0)
        zeros = 1; // '#' makes the first octal digit a 0

    // Two places are enough because signed conversions come only with base 10, so a sign and "0x"
    // never meet.
    char prefix[2];
    size_t p = 0;
    if (isSigned) {
        if (negative)
            prefix[p++] = '-';
        else if (directive.plus)
            prefix[p++] = '+';
        else if (directive.space)
            prefix[p++] = ' ';
    }
    // Zero gets no "0x", even with '#'.
    if (directive.alt && base == 16 && magnitude != 0) {
        prefix[p++] = '0';
        prefix[p++] = upper ? 'X' : 'x';
    }

    uint64_t length = p + zeros + n;
    // A precision switches zero padding off for integers: "%08.3d" with 5 gives five spaces and
    // "005".
    bool zeroPad = directive.zero && !directive.left && !directive.hasPrecision;
    uint64_t pad = directive.width > length ? directive.width - length : 0;
    if (!directive.left && !zeroPad)
        out.Fill(' ', pad);
    // The prefix goes out before the padding zeros but after padding spaces, so "%06d" with -42
    // gives "-00042".
    for (size_t i = 0; i < p; ++i)
        out.Put(prefix[i]);
    if (zeroPad)
        out.Fill('0', pad);
    out.Fill('0', zeros);
    while (n > 0)
        out.Put(digits[--n]);
    PadAfter(out, directive, length);
}

// The host formats the number without width and with at most
// kFloatPrecisionCap digits; width and the zeros beyond the cap are added
// here, so no field size costs more than the room it is written into.
template <class CharT>
void PutFloat(Sink<CharT>& out, const Directive& directive, char conversion, double value) {
    // Exactly large enough for '%', three flags, ".*", the conversion and the NUL; another flag
    // needs a larger array. '-' and '0' are left out because the padding is done below.
    char format[8];
    size_t k = 0;
    format[k++] = '%';
    if (directive.plus)
        format[k++] = '+';
    if (directive.space)
        format[k++] = ' ';
    if (directive.alt)
        format[k++] = '#';
    if (directive.hasPrecision) {
        format[k++] = '.';
        format[k++] = '*';
    }
    format[k++] = conversion;
    format[k] = 0;

    char text[1600]; // the longest: sign, 309 integer digits, point, the cap
    int written =
        directive.hasPrecision
            ? std::snprintf(text, sizeof text, format,
                            static_cast<int>(std::min(directive.precision, kFloatPrecisionCap)),
                            value)
            : std::snprintf(text, sizeof text, format, value);
    // If the host fails to format, the directive prints nothing, not even its padding; the
    // argument has already been taken.
    if (written < 0)
        return;
    size_t n = std::min(static_cast<size_t>(written), sizeof text - 1);

    bool finite = std::isfinite(value);
    // 'g' and 'G' strip trailing zeros unless '#' is given, so a precision beyond the cap must add
    // none for them.
    bool keepsZeros = conversion == 'e' || conversion == 'E' || conversion == 'f' || directive.alt;
    uint64_t extra =
        directive.hasPrecision && directive.precision > kFloatPrecisionCap && finite && keepsZeros
            ? directive.precision - kFloatPrecisionCap
            : 0;
    // For "%.1102e" with 1.5 the host writes 1100 decimals and extra is 2; the two zeros must land
    // before "e+00". Without an exponent they go at the end.
    size_t insertAt = n; // the extra zeros go before the exponent
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == 'e' || text[i] == 'E') {
            insertAt = i;
            break;
        }
    }

    uint64_t length = n + extra;
    // Infinity and NaN are padded with spaces despite '0'. Unlike in PutInteger, a precision does
    // not switch zero padding off.
    bool zeroPad = directive.zero && !directive.left && finite;
    uint64_t pad = directive.width > length ? directive.width - length : 0;
    if (!directive.left && !zeroPad)
        out.Fill(' ', pad);
    size_t i = 0;
    // The sign has to precede the zeros: "%08.2f" with -3.5 has the text "-3.50" and a pad of 3,
    // giving "-0003.50". The next loop goes on from i, so the sign is not repeated.
    if (zeroPad) {
        if (n > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' '))
            out.Put(text[i++]);
        out.Fill('0', pad);
    }
    for (; i < insertAt; ++i)
        out.Put(text[i]);
    out.Fill('0', extra);
    for (; i < n; ++i)
        out.Put(text[i]);
    PadAfter(out, directive, length);
}

// An explicit prefix decides for both letter cases. Without one, the lower-case conversion takes
// the format's own width and the upper-case one the other, so "%S" in a wide format reads narrow
// text.
template <class CharT> bool IsWideText(TextWidth text, bool upperCase) {
    if (text != TextWidth::Default)
        return text == TextWidth::Wide;
    constexpr bool formatIsWide = std::is_same_v<CharT, WCHAR>;
    return upperCase ? !formatIsWide : formatIsWide;
}

// A null pointer of either width falls through to "(null)", which obeys width and precision like
// any text: "%.3s" gives "(nu".
template <class CharT>
void PutString(Sink<CharT>& out, const Directive& directive, bool wide, Args& args) {
    static const char kNull[] = "(null)";
    if (wide) {
        const WCHAR* s = va_arg(args.ap, const WCHAR*);
        if (s) {
            PutText(out, directive, s, BoundedLength(s, directive));
            return;
        }
    } else {
        const char* s = va_arg(args.ap, const char*);
        if (s) {
            PutText(out, directive, s, BoundedLength(s, directive));
            return;
        }
    }
    PutText(out, directive, kNull, BoundedLength(kNull, directive));
}

// Stores the characters produced so far, including those that did not fit. A null pointer is still
// taken from the arguments, so later directives stay in step. Run calls this when measuring too.
void StoreCount(const Directive& directive, uint64_t count, Args& args) {
    int value = static_cast<int>(std::min<uint64_t>(count, INT_MAX));
    switch (directive.size) {
    case IntSize::Short:
        // Only the low 16 bits are kept: a count of 70000 is stored as 4464.
        if (short* p = va_arg(args.ap, short*))
            *p = static_cast<short>(value);
        break;
    case IntSize::Long64:
        if (long long* p = va_arg(args.ap, long long*))
            *p = static_cast<long long>(std::min<uint64_t>(count, LLONG_MAX));
        break;
    case IntSize::Int:
        if (int* p = va_arg(args.ap, int*))
            *p = value;
        break;
    }
}

// Sets the flag `c` names; false when it names none.
template <class CharT> bool ReadFlag(CharT c, CeFormatDirective& directive) {
    switch (c) {
    case '-':
        directive.left = true;
        return true;
    case '+':
        directive.plus = true;
        return true;
    case ' ':
        directive.space = true;
        return true;
    // A leading zero is taken as a flag before the width is read, so "%010d" is the zero flag and
    // width 10.
    case '0':
        directive.zero = true;
        return true;
    case '#':
        directive.alt = true;
        return true;
    default:
        return false;
    }
}

// Reads the prefixes between precision and conversion. Last one wins; "ll"
// is read as l, which changes nothing for integers.
template <class CharT> void ReadPrefixes(const CharT*& f, CeFormatDirective& directive) {
    // Each prefix sets the integer size, the text width or both, because the conversion that picks
    // between them has not been read yet.
    for (;;) {
        switch (*f) {
        case 'h':
            directive.integerSize = IntSize::Short;
            directive.textWidth = TextWidth::Narrow;
            ++f;
            break;
        // Integers with 'l' are 32 bits, whatever the size of the host's long; the argument must
        // be passed to match.
        case 'l':
        case 'w':
            directive.integerSize = IntSize::Int;
            directive.textWidth = TextWidth::Wide;
            ++f;
            break;
        case 'I':
            if (f[1] == '6' && f[2] == '4') {
                directive.integerSize = IntSize::Long64;
                f += 3;
            } else if (f[1] == '3' && f[2] == '2') {
                directive.integerSize = IntSize::Int;
                f += 3;
            } else {
                // A bare I is pointer-sized, as in the device library.
                directive.integerSize = sizeof(void*) == 8 ? IntSize::Long64 : IntSize::Int;
                ++f;
            }
            break;
        // Skipped without effect; floating-point arguments are read as double in any case.
        case 'F':
        case 'N':
        case 'L':
            ++f;
            break;
        default:
            return;
        }
    }
}

// Tells a caller which argument to step over. It has to agree with what Run fetches for the same
// conversion, or a walk based on it loses its place.
template <class CharT> Arg ArgumentOf(const CeFormatDirective& d) {
    switch (d.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return d.integerSize == IntSize::Long64 ? Arg::Int64 : Arg::Int32;
    case 'p':
        return Arg::Pointer;
    case 'c':
    case 'C':
        return Arg::Char;
    case 's':
    case 'S':
        return IsWideText<CharT>(d.textWidth, d.conversion == 'S') ? Arg::WideText
                                                                   : Arg::NarrowText;
    case 'n':
        return Arg::CountPointer;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
        return Arg::Double;
    // '%' and unknown characters take no argument of their own, though '*' fields before them
    // still do.
    default:
        return Arg::None;
    }
}

// The one reading of a directive, after its '%': flags, width, precision,
// prefixes, conversion. The formatter and the string type's estimate both
// walk the arguments by it.
template <class CharT> const CharT* Parse(const CharT* f, CeFormatDirective& d) {
    // Clears whatever the caller's structure held, so one can be reused for directive after
    // directive.
    d = CeFormatDirective{};
    while (ReadFlag(*f, d))
        ++f;
    if (*f == '*') {
        d.widthFromArgument = true;
        ++f;
    } else {
        d.width = ReadDigits(f);
    }
    if (*f == '.') {
        ++f;
        // Set even when no digits follow, which makes a lone '.' a precision of 0.
        d.precisionGiven = true;
        if (*f == '*') {
            d.precisionFromArgument = true;
            ++f;
        } else {
            d.precision = ReadDigits(f);
        }
    }
    ReadPrefixes(f, d);
    if (!*f)
        return f; // an unfinished directive ends the format
    // Going through the unsigned type stops sign extension: the narrow byte 0xE9 becomes 0x00E9,
    // not 0xFFE9.
    d.conversion = static_cast<WCHAR>(static_cast<std::make_unsigned_t<CharT>>(*f++));
    d.argument = ArgumentOf<CharT>(d);
    return f;
}

// The directive with its '*' fields taken from the arguments, width first.
Directive Resolve(const CeFormatDirective& parsed, Args& args) {
    Directive directive;
    directive.left = parsed.left;
    directive.plus = parsed.plus;
    directive.space = parsed.space;
    directive.zero = parsed.zero;
    directive.alt = parsed.alt;
    directive.width = parsed.width;
    directive.size = parsed.integerSize;
    directive.text = parsed.textWidth;
    bool negative = false;
    // The order of these two blocks is the order in which arguments are fetched, and the value
    // itself comes after both. A negative width means left-aligned: "%*d" with -5 is the same as
    // "%-5d".
    if (parsed.widthFromArgument) {
        directive.width = ArgumentField(args, negative);
        if (negative)
            directive.left = true;
    }
    directive.hasPrecision = parsed.precisionGiven;
    directive.precision = parsed.precision;
    if (parsed.precisionFromArgument) {
        directive.precision = ArgumentField(args, negative);
        // A negative precision counts as none given, so the conversion's default applies.
        if (negative) {
            directive.hasPrecision = false;
            directive.precision = 0;
        }
    }
    return directive;
}

// Walks the format once, copying plain characters and taking arguments strictly in order. It moves
// args along, so callers hand it a copy of their list.
template <class CharT> void Run(Sink<CharT>& out, const CharT* f, Args& args) {
    while (*f) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        CeFormatDirective parsed;
        f = Parse(f + 1, parsed);
        if (!parsed.conversion)
            return; // an unfinished directive ends the format
        // Must come before the switch: the '*' values precede the directive's own value in the
        // argument list.
        const Directive directive = Resolve(parsed, args);
        const CharT conversion = static_cast<CharT>(parsed.conversion);

        switch (conversion) {
        case 'd':
        case 'i': {
            int64_t v;
            if (directive.size == IntSize::Long64)
                v = va_arg(args.ap, long long);
            else if (directive.size == IntSize::Short)
                v = static_cast<short>(va_arg(args.ap, int));
            else
                v = static_cast<int32_t>(va_arg(args.ap, int));
            // Negating as unsigned gives the most negative 64-bit value its correct magnitude,
            // 2^63.
            uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            PutInteger(out, directive, magnitude, v < 0, true, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v;
            if (directive.size == IntSize::Long64)
                v = va_arg(args.ap, unsigned long long);
            else if (directive.size == IntSize::Short)
                v = static_cast<unsigned short>(va_arg(args.ap, unsigned));
            else
                v = static_cast<uint32_t>(va_arg(args.ap, unsigned));
            unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            PutInteger(out, directive, v, false, false, base, conversion == 'X');
            break;
        }
        case 'p': {
            // Starts from a fresh directive, so only '-' and the width are honoured. The precision
            // gives two upper-case digits per byte without "0x": with 8-byte pointers, 0x1A prints
            // as 14 zeros and "1A".
            Directive pointer;
            pointer.left = directive.left;
            pointer.width = directive.width;
            pointer.hasPrecision = true;
            pointer.precision = 2 * sizeof(void*);
            uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
            PutInteger(out, pointer, v, false, false, 16, true);
            break;
        }
        case 'c':
        case 'C': {
            int v = va_arg(args.ap, int);
            if (IsWideText<CharT>(directive.text, conversion == 'C')) {
                WCHAR c = static_cast<WCHAR>(v);
                // The length is fixed at 1 rather than measured, so a NUL character is put out
                // like any other and a precision has no effect.
                PutText(out, directive, &c, 1);
            } else {
                char c = static_cast<char>(v);
                PutText(out, directive, &c, 1);
            }
            break;
        }
        case 's':
        case 'S':
            PutString(out, directive, IsWideText<CharT>(directive.text, conversion == 'S'), args);
            break;
        case 'n':
            StoreCount(directive, out.Count(), args);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            PutFloat(out, directive, static_cast<char>(conversion), va_arg(args.ap, double));
            break;
        default:
            // '%' itself, and any character the library does not know
            out.Put(conversion);
            break;
        }
    }
}

// Returns the length without the NUL, or -1 when the text was cut, in which case the buffer still
// holds the terminated beginning. Capacity 0 always gives -1; Measure is the way to ask for a
// length.
template <class CharT>
int Format(CharT* buffer, size_t capacity, const CharT* format, va_list args) {
    if (capacity > 0 && !buffer)
        return -1;
    Sink<CharT> out(buffer, capacity);
    if (format) {
        Args walk;
        // The walk uses a copy, so the caller's list stays where it was and can serve a second
        // pass.
        va_copy(walk.ap, args);
        Run(out, format, walk);
        va_end(walk.ap);
    }
    // Done before the failure checks, so a null format leaves an empty string in a buffer with
    // room.
    out.Terminate();
    if (!format || !out.Fitted() || out.Count() > INT_MAX)
        return -1;
    return static_cast<int>(out.Count());
}

// Runs the same walk as Format over a sink without storage, so both agree on the length. The
// result leaves out the NUL: a buffer needs one character more.
template <class CharT> int Measure(const CharT* format, va_list args) {
    if (!format)
        return -1;
    Sink<CharT> out(nullptr, 0);
    Args walk;
    va_copy(walk.ap, args);
    Run(out, format, walk);
    va_end(walk.ap);
    return out.Count() > INT_MAX ? -1 : static_cast<int>(out.Count());
}

} // namespace

extern "C" {

int ce_vsnwprintf(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args) {
    return Format(buffer, capacity, format, args);
}

int ce_snwprintf(WCHAR* buffer, size_t capacity, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = Format(buffer, capacity, format, args);
    va_end(args);
    return n;
}

// The caller may pass the same list to ce_vsnwprintf afterwards, as measuring does not advance it.
int ce_vscwprintf(const WCHAR* format, va_list args) {
    return Measure(format, args);
}

int ce_scwprintf(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = Measure(format, args);
    va_end(args);
    return n;
}

// The format must point just after the '%', and directive must not be null. Returns the position
// after the conversion, or the NUL when the directive is unfinished.
const WCHAR* ce_wparse_directive(const WCHAR* format, CeFormatDirective* directive) {
    return Parse(format, *directive);
}

// In this narrow form "%s" reads narrow text, and "%S" reads wide text converted through
// Windows-1252.
int ce_vsnprintf(char* buffer, size_t capacity, const char* format, va_list args) {
    return Format(buffer, capacity, format, args);
}

int ce_snprintf(char* buffer, size_t capacity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = Format(buffer, capacity, format, args);
    va_end(args);
    return n;
}

int ce_vscprintf(const char* format, va_list args) {
    return Measure(format, args);
}

} // extern "C"
