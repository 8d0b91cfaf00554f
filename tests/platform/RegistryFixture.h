// The registry tests' fixture: keys created and opened through the registry
// calls are closed at the end of each test, values set and read as bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ce/registry.h"
#include "tests/support/DeviceFixture.h"

namespace ulctest {

// Gives the registry tests short helpers over the registry calls, together with marker values that
// show whether a call wrote to its outputs. Create and Open put the handles they get into one
// list, which is closed after each test; Set and Get move values as raw bytes, so type and length
// can be compared exactly.
constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr BYTE kCanary = 0xCC;
// A handle value that no call gave out; finding it afterwards means that the output was never
// written.
const auto kUntouchedHandle = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x5EED));

// The bytes a REG_SZ holds for text: UTF-16LE with the terminating NUL.
inline std::string Sz(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        // Low byte first: the euro sign U+20AC becomes AC 20.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out + std::string(2, '\0');
}

struct Stored {
    DWORD type;
    std::string bytes;
    bool operator==(const Stored&) const = default;
};

class RegistryTest : public DeviceTest {
  protected:
    void TearDown() override {
        // Runs before the base class takes the device down, while the handles can still be closed.
        for (HKEY key : open_)
            RegCloseKey(key);
        DeviceTest::TearDown();
    }

    HKEY Create(HKEY root, const char16_t* path) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        open_.push_back(key);
        return key;
    }

    // The key, or null when it cannot be opened.
    HKEY Open(HKEY root, const char16_t* path) {
        HKEY key = kUntouchedHandle;
        LSTATUS status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(key, nullptr) << "a failed open leaves a null handle";
            return nullptr;
        }
        open_.push_back(key);
        return key;
    }

    static void Set(HKEY key, const char16_t* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    static std::optional<Stored> Get(HKEY key, const char16_t* name) {
        DWORD type = kUntouched, size = 0;
        // Asks for the size alone first; any failure here counts as a missing value. The second
        // call then fills a buffer of exactly that size.
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        std::string bytes(size, '\0');
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()),
                                   &size),
                  ERROR_SUCCESS);
        return Stored{type, bytes};
    }

    static std::vector<std::u16string> Subkeys(HKEY key) {
        std::vector<std::u16string> names;
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // Set again for each key, because the call replaces it with the length of the name.
            DWORD length = 256;
            LSTATUS status =
                RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) {
                EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
                return names;
            }
            names.emplace_back(name, length);
        }
    }

    // A test that closes one of these itself must also take it off the list.
    std::vector<HKEY> open_;
};

} // namespace ulctest
