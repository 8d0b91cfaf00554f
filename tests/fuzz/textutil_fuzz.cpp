// The text utilities on any text: recipient checks, clean-ups and the path
// split never read or write beyond their strings, and keep their promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "strings/TextUtil.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::u16string Text(const CString& s) {
    return std::u16string(s.GetBuffer(), static_cast<size_t>(s.Length()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Characters from a small alphabet that the utilities treat specially,
    // with a byte from 0x80 taking the next byte as a unit of its own.
    static const char16_t kAlphabet[] = u"ab@.;,<> ()-+0123456789\\\"'{}\t:\u00FC";
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0x80 && i + 1 < size) {
            text += static_cast<char16_t>(data[i] << 8 | data[i + 1]);
            ++i;
        } else {
            text += kAlphabet[data[i] % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        }
    }
    for (char16_t& c : text)
        if (c == 0)
            c = u' ';
    const CString original(text.c_str());

    const int email = CheckEmailAddress(original, true);
    Check(email == 0 || email == 1);
    if (email == 1)
        Check(CheckEmailAddress(original, false) == 1);
    const int phone = CheckPhoneNumber(original, true);
    Check(phone == 0 || phone == 1);
    if (phone == 1)
        Check(CheckPhoneNumber(original, false) == 1);

    CString stripped(original);
    StripNumberSeparators(stripped);
    Check(stripped.Length() <= original.Length());
    CString tidy(original);
    TidyRecipientList(tidy, true);
    Check(tidy.IsEmpty() || tidy[tidy.Length() - 1] == u';');
    Check(Text(tidy).find(u";;") == std::u16string::npos);
    CString recipient(original);
    CleanRecipient(recipient);
    // (An entry that cleans to nothing after a ";" leaves that ";" last.)
    CString list(original);
    NormalizeRecipientList(list);
    Check(list.Length() <= tidy.Length());
    CString replaced(original);
    ReplaceAlphaTagText(replaced);

    CString folder(u"f"), name(u"n"), extension(u"e");
    if (SplitPath(original, &folder, &name, &extension)) {
        Check(!original.IsEmpty());
        if (Text(folder) != u"f")
            Check(Text(original).rfind(Text(folder), 0) == 0); // the folder leads
    } else {
        Check(original.IsEmpty());
    }
    Check(Text(original) == text); // the source is never changed through a share
    return 0;
}
