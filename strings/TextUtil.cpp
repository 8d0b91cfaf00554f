/*
 * Checks and rewrites recipient text and splits paths, with length limits and alpha tag texts read
 * from the settings at each call. NormalizeRecipientList drives the rewriting: it tidies the list,
 * then hands one entry at a time to CleanRecipient, which calls StripNumberSeparators and then
 * ReplaceAlphaTagText. Stripping leaves an entry equal to the tag or its display text unchanged,
 * so the replacement can still match it. The two checks take their text by value and answer 1 or
 * 0, while the rewriting functions change the caller's string in place.
 */
#include "strings/TextUtil.h"

#include "global/Settings.h"
#include "platform/ce/wstring.h"

namespace {

bool IsDigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

bool Equal(const CString& a, const CString& b) {
    return a.Length() == b.Length() && ce_wcscmp(a, b) == 0;
}

// Bounds from the settings, clamped to the hard limits.
bool WithinBounds(int length, int32_t minSetting, uint32_t floor, int32_t maxSetting,
                  uint32_t ceiling) {
    // A setting can narrow the hard limits but not widen them: with floor 5 and ceiling 100,
    // settings of 2 and 500 give 5 to 100, while 10 and 40 stay as they are.
    uint32_t minimum = GetDwordSetting(minSetting);
    if (minimum < floor)
        minimum = floor;
    uint32_t maximum = GetDwordSetting(maxSetting);
    if (maximum > ceiling)
        maximum = ceiling;
    auto n = static_cast<uint32_t>(length);
    return n >= minimum && n <= maximum;
}

// Wraps a text in ";": one appended unless it ends so, one in front unless
// it starts so.
void WrapInSeparators(CString& text) {
    if (text.IsEmpty() || text[text.Length() - 1] != u';')
        text += u';';
    if (text[0] != u';')
        text.Insert(0, u";");
}

// An empty setting stays empty and unwrapped, so callers can tell by IsEmpty() that nothing is
// configured.
void LoadAlphaTag(CString& target, int32_t settingId) {
    if (!target.IsEmpty())
        return;
    GetStringSetting(settingId, target);
    if (!target.IsEmpty())
        WrapInSeparators(target);
}

} // namespace

int CheckEmailAddress(CString address, bool limitLengths) {
    const int length = address.Length();
    if (limitLengths && !WithinBounds(length, ulc_setting::dword::kMinEmailChars, 5,
                                      ulc_setting::dword::kMaxEmailChars, 100))
        return 0;
    // A second "@" returns at once, so this count ends as 0 or 1 and serves as the answer.
    int ats = 0;
    for (int i = 0; i < length; ++i) {
        WCHAR c = address[i];
        if (ce_iswspace(c) || c < 0x20)
            return 0;
        switch (c) {
        case u';':
        case u',':
        case u'\'':
        case u'"':
        case u'(':
        case u')':
        case u'{':
        case u'}':
            return 0;
        case u'@':
            if (++ats > 1 || i == 0 || i == length - 1)
                return 0;
            break;
        case u'.':
            if (i == 0 || i == length - 1)
                return 0;
            if (address[i - 1] == u'@' || address[i - 1] == u'.')
                return 0;
            break;
        default:
            break;
        }
    }
    return ats;
}

int CheckPhoneNumber(CString number, bool limitLengths) {
    // The stripped copy is for counting; the form is checked on the original, where the separators
    // still stand.
    CString stripped(number);
    StripNumberSeparators(stripped);
    const int n = stripped.Length();
    if (limitLengths && !WithinBounds(n, ulc_setting::dword::kMinPhoneChars, 3,
                                      ulc_setting::dword::kMaxPhoneChars, 100))
        return 0;

    const int length = number.Length();
    int i = 0;
    int open = 0;
    if (length > 0 && number[0] == u'+') {
        // The plus counts in n, with or without limitLengths: "+1234" has n = 5 and goes on,
        // "+123" has 4 and is refused.
        if (n < 5 || length < 2)
            return 0;
        if (number[1] == u'(')
            open = 1;
        else if (!IsDigit(number[1]))
            return 0;
        i = 2;
    }
    for (; i < length; ++i) {
        WCHAR c = number[i];
        WCHAR before = i > 0 ? number[i - 1] : 0;
        if (IsDigit(c))
            continue;
        if (c == u'(') {
            if (open)
                return 0;
            open = 1;
        } else if (c == u')') {
            if (open != 1 || before == u'(' || before == u'-')
                return 0;
            open = 0;
        } else if (c == u'-') {
            if (i == length - 1 || i == 0 || before == u'(' || before == u'-')
                return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

void StripNumberSeparators(CString& text) {
    if (text.IsEmpty() || text.Find(u'@') >= 0)
        return;
    CString displayText, tag;
    GetStringSetting(ulc_setting::string::kAlphaTagDisplayText, displayText);
    // The setting is compared unwrapped and as a whole; otherwise a display text such as "My-Op"
    // would lose its "-".
    if (!displayText.IsEmpty() && Equal(text, displayText))
        return;
    GetStringSetting(ulc_setting::string::kAlphaTag, tag);
    if (!tag.IsEmpty() && Equal(text, tag))
        return;
    text.Remove(u'(');
    text.Remove(u')');
    text.Remove(u'-');
    text.Remove(u' ');
}

void TidyRecipientList(CString& list, bool ensureFinalSeparator) {
    if (list.IsEmpty())
        return;
    while (list.Replace(u";;", u";") > 0) {
    }
    while (!list.IsEmpty() && list[0] == u';')
        list.Delete(0, 1);
    if (ensureFinalSeparator && (list.IsEmpty() || list[list.Length() - 1] != u';'))
        list += u';';
}

void LoadAlphaTags(CString& tag, CString& displayText) {
    LoadAlphaTag(tag, ulc_setting::string::kAlphaTag);
    if (tag.IsEmpty())
        return;
    LoadAlphaTag(displayText, ulc_setting::string::kAlphaTagDisplayText);
}

void ReplaceAlphaTagText(CString& text) {
    CString tag, displayText;
    LoadAlphaTags(tag, displayText);
    if (displayText.IsEmpty())
        return;
    WrapInSeparators(text);
    // Doubling the separators lets each entry carry its own ";" on both sides.
    text.Replace(u";", u";;");
    // With display text "Op" and tag "123", the entry "Op" has become ";;Op;;" here, turns into
    // ";;123;;", and leaves as "123;" after the last two steps.
    text.Replace(displayText, tag);
    text.Replace(u";;", u";");
    text.Delete(0, 1);
}

void CleanRecipient(CString& entry) {
    int open = entry.Find(u'<');
    int close = entry.FindLast(u'>');
    if (open >= 0 && close > open) {
        // The tail goes first so that `open` stays valid: "Bo <12-34>" has open 3 and close 9, is
        // cut to "Bo <12-34" and then to "12-34".
        entry.Delete(close, entry.Length() - close);
        entry.Delete(0, open + 1);
    }
    StripNumberSeparators(entry);
    ReplaceAlphaTagText(entry);
    if (!entry.IsEmpty() && entry[entry.Length() - 1] == u';')
        entry.Delete(entry.Length() - 1, 1);
}

void NormalizeRecipientList(CString& list) {
    // The final ";" is needed: the loop takes an entry up to its ";", so an unterminated last one
    // would be left unread.
    TidyRecipientList(list, true);
    CString result;
    for (int at; (at = list.Find(u';')) >= 0;) {
        CString entry = list.Left(at);
        CleanRecipient(entry);
        list.Delete(0, at + 1);
        if (!entry.IsEmpty()) {
            result += entry;
            if (list.Find(u';') >= 0)
                result += u';';
        }
    }
    if (!result.IsEmpty())
        list = result;
    else
        CleanRecipient(list);
}

bool SplitPath(const WCHAR* path, CString* folder, CString* name, CString* extension) {
    if (!path || !*path)
        return false;
    CString copy(path);
    // "\a\b.txt" gives extension ".txt"; the copy is then cut to "\a\b", so the name comes out as
    // "b" without it.
    int dot = copy.FindLast(u'.');
    if (dot >= 0) {
        if (extension)
            *extension = copy.Mid(dot, copy.Length() - dot);
        copy = copy.Left(dot);
    }
    int slash = copy.FindLast(u'\\');
    if (slash >= 0) {
        if (name)
            *name = copy.Mid(slash + 1, copy.Length() - slash - 1);
        copy = copy.Left(slash + 1);
    }
    if (folder)
        *folder = copy;
    return true;
}
