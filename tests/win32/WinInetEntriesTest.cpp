// What the messaging client does with the entries LoadWinINet looks up, in
// the Windows build: it calls the platform's own InternetCrackUrlW and
// InternetCanonicalizeUrlW through the types of platform/ce/wininet.h. With
// a convention other than the platform's the program falls over.
#include <gtest/gtest.h>

#include <string>

#include "global/ULC_Global.h"
#include "platform/ce/wininet.h"
#include "tests/global/EngineFixture.h"

namespace {

class WinInetEntriesTest : public ulctest::EngineTest {};

TEST_F(WinInetEntriesTest, ThePlatformsEntriesAnswerThroughOurTypes) {
    ASSERT_EQ(ULC_Global::LoadWinINet(), 1);
    ULC_Global* g = ULC_Global::GetGlobal();
    ASSERT_TRUE(g->wininetModule);
    EXPECT_EQ(g->wininetModule, GetModuleHandleW(u"wininet.dll")) << "the platform's own";
    auto crack = reinterpret_cast<InternetCrackUrlWFn>(reinterpret_cast<void*>(g->crackUrl));
    auto canonicalize =
        reinterpret_cast<InternetCanonicalizeUrlWFn>(reinterpret_cast<void*>(g->canonicalizeUrl));
    ASSERT_TRUE(crack && canonicalize);

    const std::u16string url = u"https://joe:pw@mms.example.net:8443/p?x=1";
    URL_COMPONENTSW c{};
    c.dwStructSize = sizeof c;
    c.dwHostNameLength = c.dwUserNameLength = c.dwUrlPathLength = 1;
    ASSERT_TRUE(crack(url.c_str(), 0, 0, &c));
    EXPECT_EQ(c.nScheme, INTERNET_SCHEME_HTTPS);
    EXPECT_EQ(c.nPort, 8443);
    EXPECT_EQ(std::u16string(c.lpszHostName, c.dwHostNameLength), u"mms.example.net");
    EXPECT_EQ(std::u16string(c.lpszUserName, c.dwUserNameLength), u"joe");
    // No extra part asked for: the path keeps it, as the platform answers.
    EXPECT_EQ(std::u16string(c.lpszUrlPath, c.dwUrlPathLength), u"/p?x=1");

    WCHAR out[64];
    DWORD length = 64;
    ASSERT_TRUE(canonicalize(u"http://h/a b/./c", out, &length, 0));
    EXPECT_EQ(std::u16string(out, length), u"http://h/a%20b/c");
    EXPECT_EQ(ULC_Global::UnloadWinINet(), 1);
}

} // namespace
