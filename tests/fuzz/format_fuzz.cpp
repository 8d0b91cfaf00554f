// CString::Format on formats made of the formatter's alphabet, with arguments
// that match what the formatter takes, each pointed-to argument in a heap
// block of exactly its size. The result must be the formatter's own text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ce/format.h"
#include "strings/CString.h"

namespace {

// The input, read a byte at a time; zeros once it runs out.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool Done() const { return at >= size; }
    // N counts the literal's terminating NUL, so the modulus N - 1 keeps it from being picked.
    template <size_t N> char Pick(const char (&set)[N]) { return set[Byte() % (N - 1)]; }
};

// How an argument travels through the variadic call. Texts, plain pointers and count pointers all
// go as void*, so one kind serves them.
enum class Kind { Int, LongLong, Double, Pointer };
struct Arg {
    Kind kind;
    int i = 0;
    long long ll = 0;
    double d = 0;
    void* p = nullptr;
};

// Bounds the template recursion in WithArgs: four kinds in up to four places make 1 + 4 + 16 + 64
// + 256 = 341 argument lists for each callable.
constexpr size_t kMaxArgs = 4;

// Calls `call` with the arguments as their own types (each a compile-time
// list, built one argument at a time).
template <class Call, class... A>
void WithArgs(const std::vector<Arg>& args, size_t i, Call& call, A... a) {
    // Stops the compile-time recursion. Arguments past the fourth would be dropped silently, so
    // the caller must keep args within kMaxArgs.
    if constexpr (sizeof...(A) < kMaxArgs) {
        if (i < args.size()) {
            switch (args[i].kind) {
            case Kind::Int:
                return WithArgs(args, i + 1, call, a..., args[i].i);
            case Kind::LongLong:
                return WithArgs(args, i + 1, call, a..., args[i].ll);
            case Kind::Double:
                return WithArgs(args, i + 1, call, a..., args[i].d);
            case Kind::Pointer:
                return WithArgs(args, i + 1, call, a..., args[i].p);
            }
        }
    }
    call(a...);
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

// One input feeds both stages: its bytes first build the format, and what is left after about 200
// units supplies argument values. If the format uses up the input, the values come from zero
// bytes. The finished call is then made through the formatter directly and through
// CString::Format, and the two texts are compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    std::u16string format;
    std::vector<Arg> args;
    std::vector<void*> blocks;
    auto block = [&](size_t bytes) {
        // malloc(0) may return null, which would turn an empty unterminated text into a null
        // argument.
        void* b = std::malloc(bytes ? bytes : 1);
        blocks.push_back(b);
        return b;
    };
    auto field = [&](bool star) {
        if (star) {
            Arg a{Kind::Int};
            a.i = static_cast<int8_t>(in.Byte()) * 4; // -512 .. 508
            args.push_back(a);
        }
    };

    while (!in.Done() && format.size() < 200) {
        uint8_t choice = in.Byte();
        if (choice % 4 == 0) { // literal text, a '%%' now and then
            format += choice % 64 == 0 ? u"%%" : std::u16string(1, u'a' + choice % 26);
            continue;
        }
        format += u"%";
        for (int n = in.Byte() % 4; n > 0; --n)
            format += in.Pick("-+ 0#");
        // No width, a star, 1 to 9, or 100 to 190 in tens: a last byte of 7 gives "170".
        switch (in.Byte() % 4) {
        case 1:
            format += u"*";
            break;
        case 2:
            format += std::u16string(1, u'1' + in.Byte() % 9);
            break;
        case 3:
            format += u"1" + std::u16string(1, u'0' + in.Byte() % 10) + u"0";
            break;
        }
        switch (in.Byte() % 4) {
        case 1:
            format += u".*";
            break;
        case 2:
            format += u"." + std::u16string(1, u'0' + in.Byte() % 10);
            break;
        case 3:
            format += u".1" + std::u16string(1, u'0' + in.Byte() % 10) + u"0";
            break;
        }
        // The empty prefix is listed twice to make it likelier; the modulus below must match the
        // twelve entries.
        static const char16_t* const kPrefixes[] = {u"",    u"",  u"h",  u"l", u"w", u"I64",
                                                    u"I32", u"I", u"ll", u"F", u"L", u"N"};
        format += kPrefixes[in.Byte() % 12];
        // When the conversion is left out, whatever is appended next is parsed as part of this
        // directive, so the arguments can't be worked out while building.
        if (in.Byte() % 8) // now and then the format ends inside a directive
            format += static_cast<char16_t>(in.Pick("diuxXopcCsSneEfgG%y*"));
    }

    // The formatter's own reading of the whole format says what it takes; the
    // format is cut before the directive that would take too many.
    for (size_t at = format.find(u'%'); at != std::u16string::npos;) {
        CeFormatDirective d;
        const WCHAR* next = ce_wparse_directive(format.c_str() + at + 1, &d);
        if (!d.conversion)
            break;
        // "%*.*s" wants three: with two arguments already held, 2 + 3 exceeds 4 and the format is
        // cut at this '%'.
        const size_t wanted = size_t{d.widthFromArgument} + size_t{d.precisionFromArgument} +
                              (d.argument == CeFormatArgument::None ? 0 : 1);
        if (args.size() + wanted > kMaxArgs) {
            format.resize(at);
            break;
        }
        // Arguments are pushed in the order printf takes them: width, precision, then the value.
        field(d.widthFromArgument);
        field(d.precisionFromArgument);
        // Moves on before the switch, because the None case continues the loop from inside it.
        at = format.find(u'%', static_cast<size_t>(next - format.c_str()));
        // A star precision doesn't count as a bound, so its text is always terminated.
        const bool bounded = d.precisionGiven && !d.precisionFromArgument;
        Arg a{Kind::Int};
        switch (d.argument) {
        case CeFormatArgument::None:
            continue;
        case CeFormatArgument::Int32:
        case CeFormatArgument::Char:
            // Repeats the byte: 0x80 becomes 0x80808080, a negative int, and 0xFF becomes -1.
            a.i = static_cast<int>(in.Byte() * 0x01010101u);
            break;
        case CeFormatArgument::Int64:
            a.kind = Kind::LongLong;
            // Byte 1 gives -0x0101010101010101, while byte 255 wraps round to 1.
            a.ll = static_cast<long long>(0ull - in.Byte() * 0x0101010101010101ull);
            break;
        case CeFormatArgument::Double: {
            a.kind = Kind::Double;
            // Raw bits reach infinities and NaNs too: 0x7F, 0xF0 and six zeros make +infinity.
            uint64_t bits = 0;
            for (int k = 0; k < 8; ++k)
                bits = bits << 8 | in.Byte();
            std::memcpy(&a.d, &bits, sizeof a.d);
            break;
        }
        case CeFormatArgument::Pointer:
            a.kind = Kind::Pointer;
            a.p = in.Byte() % 2 ? block(1) : nullptr;
            break;
        case CeFormatArgument::WideText:
        case CeFormatArgument::NarrowText: {
            a.kind = Kind::Pointer;
            size_t length = in.Byte() % 24;
            if (length == 23)
                break; // a null pointer
            // Given a precision the text may stop there, unterminated.
            const bool terminated = !bounded || d.precision > length || in.Byte() % 2;
            // No slack is left, so reading one unit too many leaves the block. With length 5,
            // precision 6 forces a terminator, while precision 5 lets the next byte decide.
            const size_t units = length + (terminated ? 1 : 0);
            if (d.argument == CeFormatArgument::WideText) {
                auto* s = static_cast<WCHAR*>(block(units * sizeof(WCHAR)));
                for (size_t k = 0; k < length; ++k)
                    s[k] = static_cast<WCHAR>(1 + in.Byte() * 0x101);
                if (terminated)
                    s[length] = 0;
                a.p = s;
            } else {
                auto* s = static_cast<char*>(block(units));
                // The modulus keeps each char between 1 and 255 before the cast, so no NUL
                // shortens the text.
                for (size_t k = 0; k < length; ++k)
                    s[k] = static_cast<char>(1 + in.Byte() % 255);
                if (terminated)
                    s[length] = 0;
                a.p = s;
            }
            break;
        }
        case CeFormatArgument::CountPointer:
            a.kind = Kind::Pointer;
            // Sized by the integer the directive stores through the pointer, so a wider store
            // would overrun the block.
            a.p = block(d.integerSize == CeIntegerSize::Short    ? sizeof(short)
                        : d.integerSize == CeIntegerSize::Long64 ? sizeof(long long)
                                                                 : sizeof(int));
            break;
        }
        args.push_back(a);
    }

    std::u16string expected;
    auto reference = [&](auto... a) {
        // The measuring call sets the buffer size, and the writing call must then return the same
        // count. The extra unit passed as room is the string's own terminator.
        int n = ce_scwprintf(format.c_str(), a...);
        Check(n >= 0);
        expected.assign(static_cast<size_t>(n), u'\0');
        Check(ce_snwprintf(expected.data(), expected.size() + 1, format.c_str(), a...) == n);
    };
    WithArgs(args, 0, reference);
    expected = expected.substr(0, expected.find(u'\0')); // the string ends at its first NUL

    // Starts non-empty, so old text that Format failed to replace would show in the comparison.
    CString s(u"previous");
    auto formatted = [&](auto... a) { s.Format(format.c_str(), a...); };
    WithArgs(args, 0, formatted);
    // Compares by Length() rather than up to a NUL, so a wrong stored length fails as well.
    Check(std::u16string(s.GetBuffer(), static_cast<size_t>(s.Length())) == expected);
    Check(s.Length() <= s.Header()->allocLength && s.GetBuffer()[s.Length()] == 0);

    // Both passes use the same pointers, so the blocks are freed only after the second.
    for (void* b : blocks)
        std::free(b);
    return 0;
}
