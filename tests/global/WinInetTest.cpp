// The stand-in "Wininet.Dll" through the entries LoadWinINet looks up: the
// URL forms the simulator shows, the two ways of handing parts out, and the
// canonical form.
#include <gtest/gtest.h>

#include <string>

#include "global/ULC_Global.h"
#include "platform/ce/device.h"
#include "platform/ce/wininet.h"
#include "tests/global/EngineFixture.h"

namespace {

// Runs every test through the pointers that LoadWinINet leaves in the ULC_Global object. The base
// SetUp has to run first, and a failed ASSERT in SetUp keeps the test body from calling a null
// pointer.
class WinInetTest : public ulctest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_EQ(ULC_Global::LoadWinINet(), 1);
        ULC_Global* g = ULC_Global::GetGlobal();
        // A function must be called through a pointer of its own type, so both stored pointers are
        // cast to the typed declarations here.
        crack_ = reinterpret_cast<InternetCrackUrlWFn>(reinterpret_cast<void*>(g->crackUrl));
        canonicalize_ = reinterpret_cast<InternetCanonicalizeUrlWFn>(
            reinterpret_cast<void*>(g->canonicalizeUrl));
        ASSERT_TRUE(crack_ && canonicalize_);
    }

    // Holds copies of the parts, because the pointers the call returns lead into the URL and end
    // with it.
    struct Parts {
        bool ok;
        std::u16string scheme, host, user, password, path, extra;
        INTERNET_SCHEME nScheme;
        INTERNET_PORT port;
    };
    // Every part asked for as a pointer into the URL.
    Parts Crack(const std::u16string& url) {
        URL_COMPONENTSW c{};
        c.dwStructSize = sizeof c;
        // A null pointer with a non-zero length asks for a pointer into the URL; the 1 is a
        // request, not a size. The pointers are null because the record was zeroed.
        c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength =
            c.dwUrlPathLength = c.dwExtraInfoLength = 1;
        Parts p{};
        p.ok = crack_(url.c_str(), 0, 0, &c) != 0;
        if (!p.ok)
            return p;
        // The parts are not NUL-terminated, so the returned length has to be used. A null pointer
        // becomes "<null>", which keeps a part that was not handed out distinct from an empty one.
        auto part = [](LPWSTR s, DWORD n) { return s ? std::u16string(s, n) : u"<null>"; };
        p.scheme = part(c.lpszScheme, c.dwSchemeLength);
        p.host = part(c.lpszHostName, c.dwHostNameLength);
        p.user = part(c.lpszUserName, c.dwUserNameLength);
        p.password = part(c.lpszPassword, c.dwPasswordLength);
        p.path = part(c.lpszUrlPath, c.dwUrlPathLength);
        p.extra = part(c.lpszExtraInfo, c.dwExtraInfoLength);
        p.nScheme = c.nScheme;
        p.port = c.nPort;
        return p;
    }

    InternetCrackUrlWFn crack_ = nullptr;
    InternetCanonicalizeUrlWFn canonicalize_ = nullptr;
};

TEST_F(WinInetTest, CrackUrlForms) {
    // The rows fix these rules: a port left out comes from the scheme (80, 443, 21, or 0 for file
    // and mailto), the extra part starts at the first ? or #, and the last @ ends the user name,
    // so "a@b@host" gives user "a@b". Colons inside brackets do not start a port, and the host
    // keeps its case.
    struct Row {
        const char16_t* url;
        INTERNET_SCHEME scheme;
        const char16_t *host, *user, *password;
        INTERNET_PORT port;
        const char16_t *path, *extra;
    } rows[] = {
        {u"http://example.com/a/b.html", INTERNET_SCHEME_HTTP, u"example.com", u"", u"", 80,
         u"/a/b.html", u""},
        {u"HTTPS://Example.com", INTERNET_SCHEME_HTTPS, u"Example.com", u"", u"", 443, u"", u""},
        {u"https://joe:pw@mms.example.net:8443/p?x=1#top", INTERNET_SCHEME_HTTPS,
         u"mms.example.net", u"joe", u"pw", 8443, u"/p", u"?x=1#top"},
        {u"ftp://anon@files.example.org/pub", INTERNET_SCHEME_FTP, u"files.example.org", u"anon",
         u"", 21, u"/pub", u""},
        {u"http://[2001:db8::1]:8080/", INTERNET_SCHEME_HTTP, u"[2001:db8::1]", u"", u"", 8080,
         u"/", u""},
        {u"http://host?q", INTERNET_SCHEME_HTTP, u"host", u"", u"", 80, u"", u"?q"},
        {u"http://a@b@host/", INTERNET_SCHEME_HTTP, u"host", u"a@b", u"", 80, u"/", u""},
        {u"file:///Temp/a.txt", INTERNET_SCHEME_FILE, u"", u"", u"", 0, u"/Temp/a.txt", u""},
        {u"mailto:ann@example.com", INTERNET_SCHEME_MAILTO, u"", u"", u"", 0, u"ann@example.com",
         u""},
        {u"rtsp://stream.example.com:554/live", INTERNET_SCHEME_UNKNOWN, u"stream.example.com", u"",
         u"", 554, u"/live", u""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(ce::ToUtf8(r.url));
        Parts p = Crack(r.url);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.nScheme, r.scheme);
        EXPECT_EQ(p.host, r.host);
        EXPECT_EQ(p.user, r.user);
        EXPECT_EQ(p.password, r.password);
        EXPECT_EQ(p.port, r.port);
        EXPECT_EQ(p.path, r.path);
        EXPECT_EQ(p.extra, r.extra);
    }
    // A port must be all digits and lie in 1 to 65535, a scheme cannot start with a digit, and a
    // bracket has to close. Without "//", mailto is accepted above but news is not.
    for (const char16_t* bad :
         {u"", u"no scheme", u"1http://x/", u"http://h:0/", u"http://h:65536/", u"http://h:8a/",
          u"http://[::1/", u"news:comp.lang"}) {
        SCOPED_TRACE(ce::ToUtf8(bad));
        EXPECT_FALSE(Crack(bad).ok);
    }
}

TEST_F(WinInetTest, CrackCopiesIntoBuffersThatFit) {
    const char16_t* url = u"http://example.com/abc";
    WCHAR host[12], path[8];
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof c;
    c.lpszHostName = host;
    // "example.com" has 11 characters, so 12 is the smallest buffer that fits with the NUL. On
    // success the length comes back as 11, without it.
    c.dwHostNameLength = 12;
    c.lpszUrlPath = path;
    c.dwUrlPathLength = 8;
    ASSERT_TRUE(crack_(url, 0, 0, &c));
    EXPECT_EQ(std::u16string(host), u"example.com");
    EXPECT_EQ(c.dwHostNameLength, 11u);
    EXPECT_EQ(std::u16string(path), u"/abc");
    EXPECT_EQ(c.lpszScheme, nullptr) << "a part not asked for stays untouched";

    // The first call overwrote both lengths with the sizes it used, so they must be set again
    // before the record is reused.
    c.dwUrlPathLength = 8;
    c.lpszUrlPath = path;
    c.dwHostNameLength = 11; // no room for the NUL
    EXPECT_FALSE(crack_(url, 0, 0, &c));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(c.dwHostNameLength, 12u) << "the size needed";

    // The extra part, when not asked for, stays in the path.
    c = URL_COMPONENTSW{};
    // The record was cleared, so the path is now asked for as a pointer and no longer copied into
    // the buffer.
    c.dwStructSize = sizeof c;
    c.dwUrlPathLength = 1;
    ASSERT_TRUE(crack_(u"http://example.com/abc?x=1#top", 0, 0, &c));
    EXPECT_EQ(std::u16string(c.lpszUrlPath, c.dwUrlPathLength), u"/abc?x=1#top");
    EXPECT_EQ(c.lpszExtraInfo, nullptr);

    // A length cuts the URL; a wrong record size is refused.
    URL_COMPONENTSW d{};
    d.dwStructSize = sizeof d;
    d.dwUrlPathLength = 1;
    ASSERT_TRUE(crack_(url, 20, 0, &d));
    EXPECT_EQ(std::u16string(d.lpszUrlPath, d.dwUrlPathLength), u"/a");
    d.dwStructSize = 4;
    EXPECT_FALSE(crack_(url, 0, 0, &d));
    // Here the record itself is valid, so the refusal is due to the null URL.
    EXPECT_FALSE(crack_(nullptr, 0, 0, &c));
}

TEST_F(WinInetTest, CanonicalForms) {
    // Dot segments are resolved unless ICU_NO_META is given, and ".." at the root is dropped.
    // Characters outside ASCII are encoded as their UTF-8 bytes, so U+00E9 becomes %C3%A9. A
    // percent sign with no digits after it stays as it is.
    struct Row {
        const char16_t* url;
        DWORD flags;
        const char16_t* canonical;
    } rows[] = {
        {u"http://h/a/./b/../c", 0, u"http://h/a/c"},
        {u"http://h/../../x", 0, u"http://h/x"},
        {u"http://h/a b?q=1 2", 0, u"http://h/a%20b?q=1%202"},
        {u"http://h/a b", ICU_NO_ENCODE, u"http://h/a b"},
        {u"http://h/a/../b c<d>", ICU_ENCODE_SPACES_ONLY, u"http://h/b%20c<d>"},
        {u"http://h/a/./b", ICU_NO_META, u"http://h/a/./b"},
        {u"http://h/%41%20b", ICU_DECODE | ICU_NO_ENCODE, u"http://h/A b"},
        {u"http://h/caf\u00e9", 0, u"http://h/caf%C3%A9"},
        {u"http://h/\U0001F600", 0, u"http://h/%F0%9F%98%80"}, // a pair is one character
        {u"http://h/a\xD800"
         u"b",
         0, u"http://h/a%EF%BF%BDb"}, // a lone surrogate: U+FFFD
        {u"http://h/%C3%A9", ICU_DECODE | ICU_NO_ENCODE, u"http://h/\u00e9"},
        {u"http://h/100%", 0, u"http://h/100%"},
        {u"mailto:a b@example.com", 0, u"mailto:a%20b@example.com"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(ce::ToUtf8(r.url));
        WCHAR out[64];
        // Goes in as the room in characters and comes back as the length without the NUL, which is
        // why out[length] must be the terminator.
        DWORD length = 64;
        ASSERT_TRUE(canonicalize_(r.url, out, &length, r.flags));
        EXPECT_EQ(std::u16string(out, length), r.canonical);
        EXPECT_EQ(out[length], 0);
    }
    // Too small: the size needed with its NUL, nothing written.
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    DWORD length = 4;
    EXPECT_FALSE(canonicalize_(u"http://h/a", small, &length, 0));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(small[0], u'x');
    // With ample room given, the failure can be due only to the text not being a URL.
    length = 64;
    WCHAR out[64];
    EXPECT_FALSE(canonicalize_(u"not a url", out, &length, 0));
}

} // namespace
