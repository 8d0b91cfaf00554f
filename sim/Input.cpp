// What the commands take from the command line: item numbers, dates and
// times, zones, device paths. One rule for each, whichever command takes it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "sim/Commands.h"

namespace sim {
namespace {

// Up to `most` digits (at least one) at text[*at]; the value in *value.
bool Digits(const std::string& text, size_t* at, size_t most, int* value) {
    size_t start = *at;
    int v = 0;
    // A run longer than `most` is no failure here: "12345" with most 4 gives 1234 and leaves *at
    // on the 5 for the caller's next check. The small widths passed also keep v from overflowing.
    while (*at < text.size() && *at - start < most && text[*at] >= '0' && text[*at] <= '9')
        v = v * 10 + (text[(*at)++] - '0');
    *value = v;
    return *at > start;
}

// *at moves only on a match, so a caller can try a second character at the same place, as
// ParseDateTime does with 'T' and a space.
bool Char(const std::string& text, size_t* at, char c) {
    if (*at >= text.size() || text[*at] != c)
        return false;
    ++*at;
    return true;
}

// A zone's offsets are minutes within a day either way.
constexpr long kMaxBias = 24 * 60 - 1;

bool ParseInt(const std::string& text, long* value) {
    // On an empty string strtol stops at the terminator, which the *end test below would take for
    // a whole number 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != 0 || errno == ERANGE)
        return false;
    *value = v;
    return true;
}

// ParseZone tests the single biases before their sums, so adding two values within 1439 cannot
// overflow. A bias of -1400 and a daylight bias of -60 pass singly, but their sum, -1460, is
// refused.
bool InBiasRange(long minutes) {
    return minutes >= -kMaxBias && minutes <= kMaxBias;
}

// A transition: an absolute local time, or a yearly rule "M.W.D@HH:MM"
// (month, week 1..5 with 5 the last, weekday 0 = Sunday).
bool ParseTransition(const std::string& text, SYSTEMTIME* t, std::string* error) {
    int mo, w, d, h, mi;
    char tail;
    // The %c matches only when something follows the minutes and then makes the count 6, so 5
    // means the whole text was used. "10.5.0@03:00" gives month 10, week 5, weekday 0, 3 hours and
    // 0 minutes.
    if (std::sscanf(text.c_str(), "%2d.%1d.%1d@%2d:%2d%c", &mo, &w, &d, &h, &mi, &tail) == 5) {
        if (mo < 1 || mo > 12 || w < 1 || w > 5 || d < 0 || d > 6 || h < 0 || h > 23 || mi < 0 ||
            mi > 59) {
            *error = "the yearly rule '" + text + "' names no real month, week, day or time";
            return false;
        }
        *t = SYSTEMTIME{0, WORD(mo), WORD(d), WORD(w), WORD(h), WORD(mi), 0, 0};
        // Year 0 marks a yearly rule in a zone's transition date; wDay then holds the week of the
        // month, not a day.
        return true;
    }
    if (text.find('@') != std::string::npos) {
        *error = "a yearly rule is M.W.D@HH:MM";
        return false;
    }
    return ParseDateTime(text, true, t, error);
}

} // namespace

bool ParseItemNumber(const std::string& word, long* oid, std::string* error) {
    const std::string what = "'" + word + "' ";
    // Index of the first character that is not a sign: "-5" gives 1, "+-5" gives 2 and "-" gives
    // npos, and the last two are refused. With only digits left after it, strtoll needs no end
    // pointer.
    size_t digits = word.find_first_not_of("+-");
    if (word.empty() || digits > 1 || digits == std::string::npos ||
        word.find_first_not_of("0123456789", digits) != std::string::npos) {
        *error = what + "is not an item number";
        return false;
    }
    errno = 0;
    long long v = std::strtoll(word.c_str(), nullptr, 10);
    // The device's long is 32 bits wide, whatever the host's is.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        *error = what +
                 "does not fit an item number (a long on the device: " + std::to_string(INT32_MIN) +
                 " to " + std::to_string(INT32_MAX) + ")";
        return false;
    }
    *oid = static_cast<long>(v);
    return true;
}

bool ParseDateTime(const std::string& text, bool needTime, SYSTEMTIME* t, std::string* error) {
    const std::string form = needTime ? "YYYY-MM-DDTHH:MM[:SS]" : "YYYY-MM-DD[THH:MM[:SS]]";
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    size_t at = 0;
    // The year needs exactly four digits, the other parts one or two: "2024-3-5" passes,
    // "24-03-05" does not. Text left after the day must be a whole time, though its seconds may be
    // missing and then stay 0.
    bool ok = Digits(text, &at, 4, &y) && at == 4 && Char(text, &at, '-') &&
              Digits(text, &at, 2, &mo) && Char(text, &at, '-') && Digits(text, &at, 2, &d);
    bool timed = ok && at < text.size();
    if (timed)
        ok = (Char(text, &at, 'T') || Char(text, &at, ' ')) && Digits(text, &at, 2, &h) &&
             Char(text, &at, ':') && Digits(text, &at, 2, &mi) &&
             (at == text.size() || (Char(text, &at, ':') && Digits(text, &at, 2, &s)));
    if (!ok || at != text.size() || (needTime && !timed)) {
        *error = "'" + text + "' is not a date and time of the form " + form;
        return false;
    }
    // Built in a local so that *t keeps its old value when the conversion refuses. The weekday is
    // not worked out and stays 0.
    SYSTEMTIME parsed = {WORD(y), WORD(mo), 0, WORD(d), WORD(h), WORD(mi), WORD(s), 0};
    // The store's own conversion knows which days and times exist.
    double date;
    if (!SystemTimeToVariantTime(&parsed, &date)) {
        *error = "'" + text + "' names a day or time that does not exist";
        return false;
    }
    *t = parsed;
    return true;
}

bool ParseStringId(const std::string& word, int32_t* id) {
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    // An overflowing number needs no errno test here: strtol clamps it to LONG_MAX or LONG_MIN,
    // both outside 0 to 65535.
    if (word.empty() || *end || v < 0 || v > 0xFFFF)
        return false;
    *id = static_cast<int32_t>(v);
    return true;
}

// *n is written before the checks, so it counts only when the answer is true. The errno test
// catches a clamped LONG_MAX even if `most` is that large.
bool ParseCount(const std::string& word, long most, long* n) {
    char* end = nullptr;
    errno = 0;
    *n = std::strtol(word.c_str(), &end, 10);
    return !word.empty() && !*end && errno != ERANGE && *n >= 1 && *n <= most;
}

bool ParseSize(const std::string& text, int* w, int* h, std::string* error) {
    size_t x = text.find('x');
    // At most five characters a side keep std::stoi within an int, as 99999 is the largest it can
    // meet. The npos test comes first because npos + 1 wraps to 0. In "176x144" x is 3 and three
    // digits follow.
    bool ok = x != std::string::npos && x != 0 && x + 1 < text.size() && x <= 5 &&
              text.size() - x - 1 <= 5;
    // Only the first 'x' is let through, so "1x2x3" fails at its second one, and signs and blanks
    // fail too.
    for (size_t i = 0; ok && i < text.size(); ++i)
        ok = i == x || (text[i] >= '0' && text[i] <= '9');
    if (ok) {
        *w = std::stoi(text.substr(0, x));
        *h = std::stoi(text.substr(x + 1));
        ok = *w >= 1 && *h >= 1 && *w <= 16384 && *h <= 16384;
    }
    if (!ok)
        *error = "'" + text + "' is not a size such as 176x144 (1 to 16384 each way)";
    return ok;
}

namespace {
std::string g_namedFolder;
} // namespace

void NameDeviceFolder(const std::string& folder) {
    g_namedFolder = folder;
}

// The fallback reads what NameDeviceFolder stored, so that call must come before this one while
// ce::DeviceRoot() is empty.
std::string DeviceFilesFolder() {
    const std::string root = ce::DeviceRoot();
    return root.empty() ? g_namedFolder + "/files" : root;
}

// A leading '/' marks a host path and is refused, but slashes further in are turned round:
// "Temp/a.vcf" becomes "\Temp\a.vcf". *path is written only on success.
bool DevicePath(const std::string& word, std::u16string* path, std::string* error) {
    if (word.empty()) {
        *error = "a device path is wanted, such as \\Temp\\vCard.vcf";
        return false;
    }
    if (word[0] == '/') {
        std::string name = word.substr(word.find_last_of('/') + 1);
        if (name.empty())
            name = "file";
        *error = "'" + word + "' is a host path; a device path is wanted, such as \\Temp\\" + name +
                 ". The device's files are in " + DeviceFilesFolder() + " on the host (\\Temp\\" +
                 name + " is " + DeviceFilesFolder() + "/Temp/" + name +
                 "); a host file reaches the device by being copied there";
        return false;
    }
    // Every device path starts at the root: CE has no current folder.
    std::u16string p = ce::FromUtf8(word);
    for (char16_t& c : p)
        if (c == u'/')
            c = u'\\';
    if (p[0] != u'\\')
        p.insert(p.begin(), u'\\');
    *path = p;
    return true;
}

// Looks only at what stands before the last backslash, so the file itself need not exist: for
// "\Temp\a.vcf" it asks about "\Temp".
bool FolderThere(const std::u16string& path, std::string* error) {
    size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos || slash == 0)
        return true; // the root
    std::u16string folder = path.substr(0, slash);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    std::string host = ce::HostPathOf(folder.c_str());
    *error = attributes == INVALID_FILE_ATTRIBUTES
                 ? "no folder " + ce::ToUtf8(folder) + " on the device" +
                       (host.empty() ? std::string() : " (" + host + ")")
                 : ce::ToUtf8(folder) + " on the device is a file, not a folder";
    return false;
}

bool MakeDeviceFolder(const std::u16string& folder) {
    // Each backslash, and the end, closes a longer prefix, so parents are made before their
    // children: "\A\B" gives "\A" at 2 and "\A\B" at 4. Starting at 1 passes over the root's
    // backslash. Folders already made stay when a later one fails.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != u'\\')
            continue;
        std::u16string part = folder.substr(0, at);
        DWORD attributes = GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryW(part.c_str(), nullptr))
                return false;
        } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return false;
        }
    }
    return true;
}

// Appends to *bytes without clearing it; after a failed read the chunks already taken remain
// there.
bool ReadDeviceFile(const std::u16string& path, std::string* bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    char chunk[65536];
    DWORD got = 0;
    bool ok;
    // A successful read of 0 bytes is the end of the file, so after the loop `ok` is false only if
    // a read failed.
    while ((ok = ReadFile(f, chunk, sizeof chunk, &got, nullptr)) && got > 0)
        bytes->append(chunk, got);
    CloseHandle(f);
    return ok;
}

// "BIAS" or "BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN".
bool ParseZone(const std::string& text, TIME_ZONE_INFORMATION* zone, std::string* error) {
    // Every part, an empty one after a last comma too ("300," is no zone).
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        size_t comma = text.find(',', at);
        parts.push_back(text.substr(at, comma == std::string::npos ? comma : comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    *zone = TIME_ZONE_INFORMATION{};
    long bias = 0, standardBias = 0, daylightBias = 0;
    const bool biasOnly = parts.size() == 1 && ParseInt(parts[0], &bias);
    // The count is tested first, so parts[1] and parts[2] are read only when they exist.
    if (!biasOnly && (parts.size() != 5 || !ParseInt(parts[0], &bias) ||
                      !ParseInt(parts[1], &standardBias) || !ParseInt(parts[2], &daylightBias))) {
        *error = "a zone is BIAS or BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN";
        return false;
    }
    // UTC = local + bias: each bias, and each time's whole offset, within a day.
    if (!InBiasRange(bias) || !InBiasRange(standardBias) || !InBiasRange(daylightBias) ||
        !InBiasRange(bias + standardBias) || !InBiasRange(bias + daylightBias)) {
        *error = "'" + text +
                 "': a zone's biases, and its offsets from UTC, are minutes within a day (" +
                 std::to_string(-kMaxBias) + " to " + std::to_string(kMaxBias) + ")";
        return false;
    }
    if (biasOnly) {
        zone->Bias = bias;
        return true;
    }
    // A transition is a local time or a yearly rule M.W.D@HH:MM.
    if (!ParseTransition(parts[3], &zone->StandardDate, error) ||
        !ParseTransition(parts[4], &zone->DaylightDate, error))
        return false;
    // Set only once both transitions have parsed. *zone was cleared earlier, so a refused zone
    // does not keep the caller's old contents.
    zone->Bias = bias;
    zone->StandardBias = standardBias;
    zone->DaylightBias = daylightBias;
    return true;
}

} // namespace sim

namespace sim {
namespace {

// Optimal string alignment distance, without regard to ASCII case: an
// insertion, a deletion, a change or two neighbours swapped cost one each.
size_t EditDistance(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i characters of a and the first j of b. Against an
    // empty string that is the other's length, which fills the first row and column.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap continues from the state before both characters. For "lsit" and "list" at i =
            // j = 3 it takes d[1][1] + 1 = 1, where two changes would cost 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

} // namespace

std::string DidYouMean(const std::string& word, const std::vector<std::string>& known) {
    // Close enough to be a slip: at most a third of the word, and at most 2.
    const size_t most = std::min<size_t>(2, std::max<size_t>(1, word.size() / 3));
    std::string best;
    size_t bestDistance = most + 1;
    for (const std::string& k : known) {
        // Lengths further apart than a slip are no slip (and cost nothing).
        if (std::max(word.size(), k.size()) - std::min(word.size(), k.size()) > most)
            continue;
        const size_t d = EditDistance(word, k);
        // The strict comparison keeps the earlier of two equally close words, so the order of
        // `known` decides ties.
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best.empty() ? std::string() : " (did you mean '" + best + "'?)";
}

} // namespace sim
