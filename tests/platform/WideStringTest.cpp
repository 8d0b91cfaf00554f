// The wide length, character search and span against the plain loop, for every
// start within an aligned block and every length up to a few blocks, with
// the string ending right at the end of a readable page (a read of a block
// past the terminator's would fault), and the character sought at every
// place, twice, or not at all.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ce/wstring.h"

namespace {

// Two pages, the second unreadable.
class GuardedPage {
  public:
    GuardedPage() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED && mprotect(static_cast<char*>(p) + page_, page_, PROT_NONE) == 0)
            base_ = static_cast<char*>(p);
    }
    ~GuardedPage() {
        if (base_)
            munmap(base_, 2 * page_);
    }
    bool Ok() const { return base_ != nullptr; }
    // Room for `count` characters ending at the guard.
    WCHAR* EndingAtGuard(size_t count) const {
        return reinterpret_cast<WCHAR*>(base_ + page_) - count;
    }

  private:
    char* base_ = nullptr;
    size_t page_ = 0;
};

TEST(WideStringTest, LengthAndSearchReadNoFurtherThanTheirString) {
    GuardedPage guard;
    ASSERT_TRUE(guard.Ok());
    for (size_t length = 0; length <= 40; ++length) {
        // Starts at each of the eight character places of an aligned block:
        // the string is moved back from the guard by `pad` characters of
        // other text after its terminator.
        for (size_t pad = 0; pad < 8; ++pad) {
            WCHAR* s = guard.EndingAtGuard(length + 1 + pad);
            for (size_t i = 0; i < length; ++i)
                s[i] = static_cast<WCHAR>(u'a' + i % 26);
            s[length] = 0;
            for (size_t i = 0; i < pad; ++i)
                s[length + 1 + i] = u'='; // past the end: never found
            SCOPED_TRACE("length " + std::to_string(length) + ", pad " + std::to_string(pad));
            EXPECT_EQ(ce_wcslen(s), length);
            EXPECT_EQ(ce_wcscspn(s, u"\r\n="), length);
            EXPECT_EQ(ce_wcscspn(s, u"=12345"), length) << "a set of more than four";
            EXPECT_EQ(ce_wcschr(s, u'='), nullptr);
            EXPECT_EQ(ce_wcschr(s, 0), nullptr);
            for (size_t at = 0; at < length; ++at) {
                const WCHAR kept = s[at];
                s[at] = u'=';
                EXPECT_EQ(ce_wcschr(s, u'='), s + at) << "at " << at;
                for (const char16_t* set : {u"=", u"\r\n=", u"\n=\r", u"abc=", u"12=345"}) {
                    // Letters of the text in the set end the span where they stand.
                    size_t expected = at;
                    for (size_t i = 0; i < at; ++i)
                        if (std::u16string_view(set).find(s[i]) != std::u16string_view::npos) {
                            expected = i;
                            break;
                        }
                    EXPECT_EQ(ce_wcscspn(s, set), expected) << "at " << at;
                }
                if (at + 3 < length) {
                    s[at + 3] = u'=';
                    EXPECT_EQ(ce_wcschr(s, u'='), s + at) << "the first of two, at " << at;
                    s[at + 3] = static_cast<WCHAR>(u'a' + (at + 3) % 26);
                }
                s[at] = kept;
            }
            // A character whose high byte alone matches is not found.
            EXPECT_EQ(ce_wcschr(s, static_cast<WCHAR>(0x6100)), nullptr);
        }
    }
}

} // namespace
