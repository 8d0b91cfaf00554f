// WriteStringBlock on any value: the line read back as a vCard reader reads it
// (quoted-printable decoded on a marked line, then Windows-1252 or UTF-8)
// gives the value again, wherever the writer can carry it.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/codepage.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "tests/support/ULC_TestAccess.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void UseScratchDevice() {
    static const bool ready = [] {
        char folder[] = "/tmp/writestringblock_fuzz.XXXXXX";
        return mkdtemp(folder) && ce::SetDeviceRoot(folder);
    }();
    Check(ready);
}

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The writer carries every value whose characters its code page has: line
// breaks are written as escapes on a quoted-printable line, and every "=" a
// reader would decode is written "=3D".
bool Carried(const std::u16string& value, bool ansi) {
    if (!ansi)
        return true;
    for (char16_t c : value) {
        bool mapped = true;
        Ce1252FromWide(c, &mapped);
        if (!mapped)
            return false;
    }
    return true;
}

// Each unit on its own, as the writer encodes it.
bool DecodeUtf8(const std::string& bytes, std::u16string& out) {
    for (size_t i = 0; i < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[i]);
        auto next = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]) & 0x3F; };
        if (b < 0x80) {
            out += b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < bytes.size()) {
            out += static_cast<char16_t>((b & 0x1F) << 6 | next(1));
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < bytes.size()) {
            out += static_cast<char16_t>((b & 0x0F) << 12 | next(1) << 6 | next(2));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    UseScratchDevice();
    const bool quotedPrintable = data[0] & 1;
    const bool parameter = data[0] & 4;
    const bool utf8 = (data[0] & 2) && !parameter;
    // ASCII as it stands; a byte from 0x80 starts a unit of two more bytes.
    std::u16string value;
    for (size_t i = 1; i < size; ++i) {
        char16_t unit = data[i];
        if (data[i] >= 0x80) {
            unit = static_cast<char16_t>((i + 1 < size ? data[i + 1] : 0) << 8 |
                                         (i + 2 < size ? data[i + 2] : 0));
            i += 2;
        }
        if (unit != 0)
            value += unit;
    }

    const char16_t* path = u"\\line.txt";
    CE_FILE* file = ce_wfopen(path, u"w");
    Check(file != nullptr);
    ULC_Poom poom(POOM_CONTACT);
    const int result = ULC_TestAccess::WriteStringBlock(
        poom, file, u"NOTE", parameter ? u"HOME" : nullptr, value.c_str(), quotedPrintable, utf8);
    Check(ce_fclose(file) == 0);
    Check(result == 1);
    std::ifstream in(ce::HostPathOf(path), std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const std::string head = parameter ? "NOTE;HOME" : "NOTE";
    const std::string markedHead = head + ";ENCODING=QUOTED-PRINTABLE:";
    const bool marked = line.compare(0, markedHead.size(), markedHead) == 0;
    Check(marked || line.compare(0, head.size() + 1, head + ":") == 0);
    if (!Carried(value, !utf8))
        return 0;

    // The value as a reader takes it: to the line's end, soft breaks joined
    // and escapes decoded on a marked line.
    std::string rest = line.substr(marked ? markedHead.size() : head.size() + 1);
    Check(rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0);
    rest.resize(rest.size() - 2);
    std::string bytes;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (marked && rest[i] == '=') {
            if (rest.compare(i + 1, 2, "\r\n") == 0) {
                i += 2;
                continue;
            }
            // Any other "=" is kept as it stands, as lenient readers do.
            if (i + 2 < rest.size() && Hex(rest[i + 1]) >= 0 && Hex(rest[i + 2]) >= 0) {
                bytes += static_cast<char>(Hex(rest[i + 1]) << 4 | Hex(rest[i + 2]));
                i += 2;
                continue;
            }
        }
        Check(rest[i] != '\r' && rest[i] != '\n'); // one line only
        bytes += rest[i];
    }
    std::u16string decoded;
    if (utf8) {
        Check(DecodeUtf8(bytes, decoded));
    } else {
        for (char b : bytes)
            decoded += CeWideFrom1252(static_cast<unsigned char>(b));
    }
    Check(decoded == value);
    return 0;
}
