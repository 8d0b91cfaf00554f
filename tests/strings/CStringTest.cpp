#include "strings/CString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ce/heap.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"

using ulctest::HeaderState;
using ulctest::StateOf;
using ulctest::Text;
using ulctest::WithCapacity;
namespace ct = ce::testing;

namespace {

class CStringTest : public ulctest::DeviceTest {};

// GetAddress returns the place of a pointer to the static header, hence the double indirection.
// The fields are copied out, so the result is a snapshot that later operations cannot alter.
HeaderState EmptyHeaderState() {
    auto* h = *static_cast<CStringHeader**>(GetAddress());
    return {h->refCount, h->length, h->allocLength};
}

TEST_F(CStringTest, EmptyStringIsTheSharedStaticRecord) {
    CString empty;
    EXPECT_EQ(empty.GetBuffer(), *static_cast<WCHAR**>(GetAddress1()));
    EXPECT_EQ(empty.Header(), *static_cast<CStringHeader**>(GetAddress()));
    // A reference count of -1 marks the static record; a heap buffer with a single owner has 1.
    EXPECT_EQ(StateOf(empty), (HeaderState{-1, 0, 0}));
    EXPECT_EQ(empty.GetBuffer()[0], 0);

    // Taken outside the inner scope, so that the comparison after it also covers the destructors
    // of the strings built inside.
    long blocks = ct::LiveHeapBlocks();
    {
        // Copying the static record must not count a share: the header is expected to hold -1
        // again at the end of the test.
        CString copy(empty);
        CString assigned;
        assigned = empty;
        assigned = u"";
        copy.Clear();
        CString fromNull(static_cast<const WCHAR*>(nullptr));
        CString fromNarrow("");
        CString repeated(u'x', 0);
        copy += u"";
        EXPECT_TRUE(copy.IsSharedEmpty());
        EXPECT_TRUE(assigned.IsSharedEmpty());
        EXPECT_TRUE(fromNull.IsSharedEmpty());
        EXPECT_TRUE(fromNarrow.IsSharedEmpty());
        EXPECT_TRUE(repeated.IsSharedEmpty());
    }
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks) << "an empty string allocated";
    // By now the inner strings have been destroyed as well. A count that had moved with copies or
    // destructors would show here, and could in the end make the static record look like a heap
    // buffer to be freed.
    EXPECT_EQ(EmptyHeaderState(), (HeaderState{-1, 0, 0}));
}

// GoogleTest prints a CString as quoted UTF-8, through the platform's encoder.
TEST_F(CStringTest, PrintsAsQuotedUtf8) {
    struct Row {
        const WCHAR* text;
        const char* printed;
    } rows[] = {
        {u"", "\"\""},
        {u"abc", "\"abc\""},
        {u"caf\u00e9", "\"caf\xC3\xA9\""},
        {u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        {u"a\xDC00"
         u"b",
         "\"a\xEF\xBF\xBD"
         "b\""}, // a lone surrogate: U+FFFD
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.printed);
        EXPECT_EQ(testing::PrintToString(CString(row.text)), row.printed);
    }
}

TEST_F(CStringTest, ConstructionAllocatesExactBuffers) {
    CString abc(u"abc");
    EXPECT_EQ(StateOf(abc), (HeaderState{1, 3, 3}));
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, abc.Header()), 20u); // (3 + 7) * 2

    CString stars(u'*', 4);
    EXPECT_EQ(Text(stars), u"****");
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, stars.Header()), 22u);

    // Narrow text is Windows-1252: one character per byte.
    CString narrow("caf\xE9 \x80");
    EXPECT_EQ(Text(narrow), u"caf\u00E9 \u20AC");
    EXPECT_EQ(StateOf(narrow), (HeaderState{1, 6, 6}));
}

TEST_F(CStringTest, CopiesShareUntilOneIsModified) {
    CString a(u"text");
    CString b(a);
    EXPECT_EQ(a.GetBuffer(), b.GetBuffer());
    EXPECT_EQ(a.Header()->refCount, 2);

    b.Append(1, u"!");
    EXPECT_NE(a.GetBuffer(), b.GetBuffer());
    EXPECT_EQ(Text(a), u"text");
    EXPECT_EQ(Text(b), u"text!");
    EXPECT_EQ(a.Header()->refCount, 1);
    EXPECT_EQ(b.Header()->refCount, 1);

    CString c;
    c = a;
    EXPECT_EQ(c.GetBuffer(), a.GetBuffer());
    EXPECT_EQ(a.Header()->refCount, 2);
    CString& same = c; // through a reference, so that no compiler objects
    c = same;          // self-assignment keeps the share count
    EXPECT_EQ(a.Header()->refCount, 2);
}

TEST_F(CStringTest, AssignmentReusesAPrivateBuffer) {
    CString s = WithCapacity(u"hello", 10);
    const WCHAR* buffer = s.GetBuffer();
    s = u"hey";
    EXPECT_EQ(s.GetBuffer(), buffer);
    EXPECT_EQ(StateOf(s), (HeaderState{1, 3, 10}));
    s = u"";
    EXPECT_EQ(s.GetBuffer(), buffer) << "empty text keeps the private buffer";
    EXPECT_EQ(StateOf(s), (HeaderState{1, 0, 10}));
    s = u"eleven char"; // longer than the buffer: a new one of exactly 11
    EXPECT_EQ(StateOf(s), (HeaderState{1, 11, 11}));

    // A shared target is never written in place.
    CString t(u"abcdef");
    CString share(t);
    share = u"x";
    EXPECT_EQ(Text(t), u"abcdef");
    EXPECT_EQ(StateOf(share), (HeaderState{1, 1, 1}));

    // Text taken from the string's own buffer.
    CString own(u"abcdef");
    own = own.GetBuffer() + 2;
    EXPECT_EQ(Text(own), u"cdef");
}

TEST_F(CStringTest, AppendGrowsExactlyOrInPlace) {
    CString s(u"ab");
    // 2 + 2 characters exceed the capacity of 2; the new buffer holds exactly 4, with no spare
    // room for later appends.
    s += u"cd";
    EXPECT_EQ(StateOf(s), (HeaderState{1, 4, 4}));
    s += u'e';
    s += CString(u"fg");
    EXPECT_EQ(Text(s), u"abcdefg");
    // The two appends needed 5 and then 7 characters, and the capacity follows the length exactly.
    EXPECT_EQ(StateOf(s), (HeaderState{1, 7, 7}));

    CString roomy = WithCapacity(u"ab", 8);
    const WCHAR* buffer = roomy.GetBuffer();
    // 2 + 4 = 6 fits into 8, so neither the buffer nor its capacity changes.
    roomy += u"cdef";
    EXPECT_EQ(roomy.GetBuffer(), buffer);
    EXPECT_EQ(StateOf(roomy), (HeaderState{1, 6, 8}));

    CString self(u"xy");
    // Source and target are one buffer, and it is too small for four characters. The old buffer
    // must stay readable until its text has been copied into the new one.
    self += self;
    EXPECT_EQ(Text(self), u"xyxy");
}

TEST_F(CStringTest, Concatenation) {
    struct Row {
        const char* label;
        std::function<CString()> make;
        std::u16string expected;
    };
    CString ab(u"ab"), empty;
    std::vector<Row> rows = {
        {"string + string", [&] { return ab + CString(u"cd"); }, u"abcd"},
        {"string + text", [&] { return ab + u"c"; }, u"abc"},
        {"text + string", [&] { return u"z" + ab; }, u"zab"},
        {"string + null", [&] { return ab + static_cast<const WCHAR*>(nullptr); }, u"ab"},
        {"empty + empty", [&] { return empty + u""; }, u""},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString r = row.make();
        EXPECT_EQ(Text(r), row.expected);
        if (row.expected.empty())
            EXPECT_TRUE(r.IsSharedEmpty());
        else
            EXPECT_EQ(StateOf(r),
                      (HeaderState{1, int(row.expected.size()), int(row.expected.size())}));
    }
}

TEST_F(CStringTest, SubstringsClampTheirLimitsAndNeverShare) {
    struct Row {
        const char* label;
        std::function<CString(const CString&)> take;
        std::u16string source, expected;
    };
    // A negative start moves to 0 and leaves the count alone, so Mid(-3, 2) gives "ab" and not an
    // empty string. In Mid(1, 0x7FFFFFFF) start plus count would overflow an int; the count has to
    // be limited to the 3 characters that remain.
    std::vector<Row> rows = {
        {"Left -5", [](auto& s) { return s.Left(-5); }, u"abc", u""},
        {"Left 2", [](auto& s) { return s.Left(2); }, u"abc", u"ab"},
        {"Left 100", [](auto& s) { return s.Left(100); }, u"abc", u"abc"},
        {"Right 0", [](auto& s) { return s.Right(0); }, u"abc", u""},
        {"Right 2", [](auto& s) { return s.Right(2); }, u"abc", u"bc"},
        {"Right 9", [](auto& s) { return s.Right(9); }, u"abc", u"abc"},
        {"Mid 2,10", [](auto& s) { return s.Mid(2, 10); }, u"abcd", u"cd"},
        {"Mid 5,1", [](auto& s) { return s.Mid(5, 1); }, u"abcd", u""},
        {"Mid 4,1", [](auto& s) { return s.Mid(4, 1); }, u"abcd", u""},
        {"Mid -3,2", [](auto& s) { return s.Mid(-3, 2); }, u"abcd", u"ab"},
        {"Mid 1,-2", [](auto& s) { return s.Mid(1, -2); }, u"abcd", u""},
        {"Mid 1,2", [](auto& s) { return s.Mid(1, 2); }, u"abcd", u"bc"},
        {"Mid 1,max", [](auto& s) { return s.Mid(1, 0x7FFFFFFF); }, u"abcd", u"bcd"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString source(row.source.c_str());
        CString part = row.take(source);
        EXPECT_EQ(Text(part), row.expected);
        // This holds also where the whole text is taken, as in Left(100): equal text is still
        // copied into a buffer of its own.
        EXPECT_EQ(source.Header()->refCount, 1) << "the source was shared";
        if (row.expected.empty())
            EXPECT_TRUE(part.IsSharedEmpty());
        else
            EXPECT_EQ(part.Header()->allocLength, int(row.expected.size()));
    }
}

TEST_F(CStringTest, Searching) {
    CString abca(u"abca");
    EXPECT_EQ(abca.Find(u'b'), 1);
    // The result counts from the beginning of the string, not from the start position: the second
    // "a" is at 3.
    EXPECT_EQ(abca.Find(u'a', 1), 3);
    EXPECT_EQ(abca.Find(u'b', 3), -1);
    EXPECT_EQ(abca.Find(u'b', 4), -1) << "start at the length";
    EXPECT_EQ(abca.Find(u'z'), -1);
    // A negative start searches from the beginning.
    EXPECT_EQ(abca.Find(u'a', -2), 0);
    EXPECT_EQ(abca.FindLast(u'a'), 3);
    EXPECT_EQ(abca.FindLast(u'z'), -1);
    EXPECT_EQ(CString().Find(u'a'), -1);

    const WCHAR* text = u"hello world";
    // An empty pattern matches at once, at the first character; a pattern that is absent gives
    // null rather than the end of the text.
    EXPECT_EQ(CString::FindText(text, u""), text);
    EXPECT_EQ(CString::FindText(text, u"o w"), text + 4);
    EXPECT_EQ(CString::FindText(text, u"worlds"), nullptr);
    EXPECT_EQ(CString::FindText(u"", u"a"), nullptr);
}

TEST_F(CStringTest, InsertDeleteRemove) {
    struct Row {
        const char* label;
        std::u16string source;
        std::function<int(CString&)> edit;
        std::u16string expected;
        int result;
    };
    std::vector<Row> rows = {
        {"insert past the end", u"ab", [](CString& s) { return s.Insert(99, u"z"); }, u"abz", 3},
        {"insert before start", u"ab", [](CString& s) { return s.Insert(-1, u"z"); }, u"zab", 3},
        {"insert in the middle", u"ad", [](CString& s) { return s.Insert(1, u"bc"); }, u"abcd", 4},
        {"insert null", u"ab", [](CString& s) { return s.Insert(1, nullptr); }, u"ab", 2},
        {"insert empty", u"ab", [](CString& s) { return s.Insert(1, u""); }, u"ab", 2},
        {"insert into empty", u"", [](CString& s) { return s.Insert(0, u"q"); }, u"q", 1},
        {"delete 1,2", u"abcd",
         [](CString& s) {
             s.Delete(1, 2);
             return 0;
         },
         u"ad", 0},
        {"delete at length", u"abcd",
         [](CString& s) {
             s.Delete(4, 1);
             return 0;
         },
         u"abcd", 0},
        {"delete count 0", u"abcd",
         [](CString& s) {
             s.Delete(1, 0);
             return 0;
         },
         u"abcd", 0},
        {"delete from -1", u"abcd",
         [](CString& s) {
             s.Delete(-1, 1);
             return 0;
         },
         u"bcd", 0},
        {"delete past the end", u"abcd",
         [](CString& s) {
             s.Delete(2, 50);
             return 0;
         },
         u"ab", 0},
        {"remove spaces", u"a b c", [](CString& s) { return s.Remove(u' '); }, u"abc", 2},
        {"remove none", u"abc", [](CString& s) { return s.Remove(u'x'); }, u"abc", 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString s(row.source.c_str());
        CString other(s); // every edit must leave a sharer untouched
        EXPECT_EQ(row.edit(s), row.result);
        EXPECT_EQ(Text(s), row.expected);
        EXPECT_EQ(Text(other), row.source);
    }

    CString grown = WithCapacity(u"ab", 10);
    const WCHAR* buffer = grown.GetBuffer();
    EXPECT_EQ(grown.Insert(1, u"xy"), 4);
    EXPECT_EQ(grown.GetBuffer(), buffer) << "an insert that fits is done in place";
    EXPECT_EQ(Text(grown), u"axyb");

    CString self(u"abc");
    EXPECT_EQ(self.Insert(1, self.GetBuffer()), 6);
    EXPECT_EQ(Text(self), u"aabcbc");
}

TEST_F(CStringTest, ReplaceTable) {
    struct Row {
        const char* label;
        std::u16string source;
        const char16_t* from;
        const char16_t* to;
        std::u16string expected;
        int result;
    };
    // The scan runs from left to right and goes on behind each replacement: "aaa" gives one "b"
    // and a leftover "a", and the "aa" put in for "a" is not matched again. The end is set by the
    // stored length and not by a NUL, so "x", NUL, "x" grows from 3 to 5 characters.
    std::vector<Row> rows = {
        {"no overlap", u"aaaa", u"aa", u"b", u"bb", 2},
        {"odd count", u"aaa", u"aa", u"b", u"ba", 1},
        {"empty old", u"abc", u"", u"x", u"abc", 0},
        {"null old", u"abc", nullptr, u"x", u"abc", 0},
        {"null new removes", u"xaxbx", u"x", nullptr, u"ab", 3},
        {"grows", u"a-b-c", u"-", u"--", u"a--b--c", 2},
        {"replaced text not searched again", u"ab", u"a", u"aa", u"aab", 1},
        {"whole string", u"abc", u"abc", u"", u"", 1},
        {"absent", u"abc", u"x", u"y", u"abc", 0},
        {"longer than the text", u"ab", u"abc", u"y", u"ab", 0},
        {"continues after an embedded NUL", std::u16string(u"x\0x", 3), u"x", u"yy",
         std::u16string(u"yy\0yy", 5), 2},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString s;
        // The length is passed explicitly because a construction from a pointer alone would end at
        // the embedded NUL.
        s.AssignText(int(row.source.size()), row.source.data());
        EXPECT_EQ(s.Replace(row.from, row.to), row.result);
        EXPECT_EQ(Text(s), row.expected);
    }
}

TEST_F(CStringTest, ReplaceKeepsTheBufferRules) {
    // No occurrence: not even unshared.
    CString a(u"abc");
    CString share(a);
    EXPECT_EQ(a.Replace(u"x", u"y"), 0);
    EXPECT_EQ(a.GetBuffer(), share.GetBuffer());

    // Shrinking a private buffer works in place and keeps its size.
    CString b(u"a--b--c");
    const WCHAR* buffer = b.GetBuffer();
    // Two replacements, each one character shorter, bring the length from 7 to 5 while the
    // capacity stays 7.
    EXPECT_EQ(b.Replace(u"--", u"-"), 2);
    EXPECT_EQ(b.GetBuffer(), buffer);
    EXPECT_EQ(StateOf(b), (HeaderState{1, 5, 7}));

    // Growing beyond the buffer takes one of exactly the new length.
    CString c(u"a-b");
    // 3 - 1 + 3 = 5 characters, more than the 3 available.
    EXPECT_EQ(c.Replace(u"-", u"---"), 1);
    EXPECT_EQ(StateOf(c), (HeaderState{1, 5, 5}));

    // Growing inside a roomy private buffer works in place.
    CString d = WithCapacity(u"x=y=z", 20);
    buffer = d.GetBuffer();
    // The result needs 5 + 2 * 2 = 9 of the 20 characters. Growing where the text lies means that
    // the parts not yet handled must be moved before they are overwritten.
    EXPECT_EQ(d.Replace(u"=", u"=3D"), 2);
    EXPECT_EQ(d.GetBuffer(), buffer);
    EXPECT_EQ(Text(d), u"x=3Dy=3Dz");
    EXPECT_EQ(StateOf(d), (HeaderState{1, 9, 20}));

    // A shared buffer: a private copy of its own length when the result fits.
    CString e(u"aXbXc");
    CString other(e);
    // The result has 3 characters, but the private copy was made with the 5 of the shared text and
    // is then shortened in place.
    EXPECT_EQ(e.Replace(u"X", nullptr), 2);
    EXPECT_EQ(Text(other), u"aXbXc");
    EXPECT_EQ(StateOf(e), (HeaderState{1, 3, 5}));

    // Patterns that lie in the string itself.
    CString f(u"abab");
    // The pattern is "ab" at index 2 and the replacement is the whole "abab", both in the buffer
    // being replaced. They have to stay readable until the 8 characters of the result are
    // complete.
    EXPECT_EQ(f.Replace(f.GetBuffer() + 2, f.GetBuffer()), 2);
    EXPECT_EQ(Text(f), u"abababab");
}

TEST_F(CStringTest, WriteBuffer) {
    CString s(u"abc");
    CString share(s);
    WCHAR* w = s.GetWriteBuffer(10);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(StateOf(s), (HeaderState{1, 3, 10})) << "keeps the old length";
    EXPECT_EQ(Text(share), u"abc");
    w[3] = u'd';
    w[4] = 0;
    s.ReleaseWriteBuffer(-1);
    EXPECT_EQ(Text(s), u"abcd");
    s.ReleaseWriteBuffer(2);
    EXPECT_EQ(Text(s), u"ab");
    s.ReleaseWriteBuffer(99); // beyond the buffer: cut to it
    EXPECT_EQ(s.Length(), 10);

    CString small(u"abcdef");
    EXPECT_EQ(small.GetWriteBuffer(2), small.GetBuffer()) << "a private buffer large enough";
    EXPECT_EQ(small.Header()->allocLength, 6);

    CString empty;
    WCHAR* e = empty.GetWriteBuffer(0);
    ASSERT_NE(e, nullptr);
    empty.ReleaseWriteBuffer(-1);
    EXPECT_TRUE(empty.IsSharedEmpty());
    EXPECT_EQ(EmptyHeaderState(), (HeaderState{-1, 0, 0}));
}

TEST_F(CStringTest, ClearAndUnshare) {
    CString s(u"abc");
    CString share(s);
    // The string leaves the shared buffer for a copy of the same text, so both counts end at 1.
    s.Unshare();
    EXPECT_NE(s.GetBuffer(), share.GetBuffer());
    EXPECT_EQ(StateOf(s), (HeaderState{1, 3, 3}));
    EXPECT_EQ(share.Header()->refCount, 1);

    // A private buffer that holds text is given up and the string returns to the static record,
    // unlike the private buffer of length 0 further down.
    s.Clear();
    EXPECT_TRUE(s.IsSharedEmpty());

    CString zero = WithCapacity(u"", 4);
    const WCHAR* buffer = zero.GetBuffer();
    zero.Clear();
    EXPECT_EQ(zero.GetBuffer(), buffer) << "a length-0 private buffer stays";
}

TEST_F(CStringTest, LoadFromResource) {
    std::string long300(300, 'x');
    std::string script = "STRINGTABLE\nBEGIN\n  1234, \"Send via MMS\"\n  77, \"" + long300 +
                         "\"\n  78, \"" + std::string(255, 'y') + "\"\nEND\n";
    ASSERT_TRUE(ct::SetMainModuleStrings(script.c_str()));

    CString s;
    EXPECT_TRUE(s.LoadFromResource(1234, nullptr));
    EXPECT_EQ(Text(s), u"Send via MMS");

    EXPECT_TRUE(s.LoadFromResource(77, nullptr));
    EXPECT_EQ(s.Length(), 300);
    // 511 characters and the terminator make up the 512.
    EXPECT_EQ(s.Header()->allocLength, 511) << "loaded whole into a 512-character buffer";

    // A result of exactly 255 characters looks the same as a longer text that was cut off, so it
    // cannot be accepted from the first attempt.
    EXPECT_TRUE(s.LoadFromResource(78, nullptr));
    EXPECT_EQ(s.Length(), 255) << "a string that fills the scratch buffer is loaded again";

    // The string still held 255 characters from the load before; a failed load empties it instead
    // of leaving the old text.
    EXPECT_FALSE(s.LoadFromResource(999, nullptr));
    EXPECT_TRUE(s.IsEmpty());

    // The identifier form of construction.
    CString byId(reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(1234)));
    EXPECT_EQ(Text(byId), u"Send via MMS");
    // The failed LoadFromResource(999) came before this, so that call reports through its return
    // value and shows no box.
    EXPECT_TRUE(ct::MessageBoxes().empty());

    // A constructor has no result to return, so an unknown identifier is reported in a message box
    // and leaves the string empty.
    CString missing(reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(4321)));
    EXPECT_TRUE(missing.IsEmpty());
    auto boxes = ct::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Error Load string");
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].type, 0u);
    EXPECT_EQ(boxes[0].owner, nullptr);
}

// Every operation that allocates, with the Nth allocation failing: the string
// ends empty or unchanged as documented, nothing leaks (the fixture checks).
TEST_F(CStringTest, AllocationFailures) {
    enum class After { Empty, Unchanged };
    struct Row {
        const char* label;
        std::function<int(CString&)> op; // returns the operation's count, or 0
        After after;
        int failedResult;
    };
    std::vector<Row> rows = {
        {"copy of text",
         [](CString& s) {
             s = CString(u"zz");
             return 0;
         },
         After::Empty, 0},
        {"assign text",
         [](CString& s) {
             s = u"longer text";
             return 0;
         },
         After::Empty, 0},
        {"append",
         [](CString& s) {
             s += u"more";
             return 0;
         },
         After::Unchanged, 0},
        {"insert", [](CString& s) { return s.Insert(0, u">"); }, After::Unchanged, -1},
        {"replace", [](CString& s) { return s.Replace(u"b", u"bbb"); }, After::Unchanged, -1},
        {"concat",
         [](CString& s) {
             s = s + u"!";
             return 0;
         },
         After::Empty, 0},
        {"left",
         [](CString& s) {
             s = s.Left(2);
             return 0;
         },
         After::Empty, 0},
        {"unshare",
         [](CString& s) {
             s.Unshare();
             return 0;
         },
         After::Empty, 0},
        {"write buffer", [](CString& s) { return s.GetWriteBuffer(50) ? 1 : 0; }, After::Unchanged,
         0},
        {"format",
         [](CString& s) {
             s.Format(u"%d", 5);
             return 0;
         },
         After::Unchanged, 0},
        {"append format",
         [](CString& s) {
             s.AppendFormat(u"%d", 5);
             return 0;
         },
         After::Unchanged, 0},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        CString s(u"abc");
        CString share(s); // forces every modification to allocate
        long blocks = ct::LiveHeapBlocks();
        ct::ArmFault(ct::kHeapAlloc, 1);
        int result = row.op(s);
        EXPECT_EQ(ct::FaultsInjected(ct::kHeapAlloc), 1);
        ct::ResetPlatform();
        EXPECT_EQ(result, row.failedResult);
        if (row.after == After::Empty)
            EXPECT_TRUE(s.IsSharedEmpty());
        else
            EXPECT_EQ(Text(s), u"abc");
        EXPECT_EQ(Text(share), u"abc");
        EXPECT_LE(ct::LiveHeapBlocks(), blocks);
    }
}

} // namespace
