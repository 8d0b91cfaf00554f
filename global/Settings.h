// The registry-backed settings of the messaging client: seven static tables
// and the readers that turn a row into a value. Settings are read on every
// use and never written; reading a setting whose key is missing creates the
// (empty) key, except for the voice-mail message type's key (string setting
// 39), whose presence is itself a setting (167).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ce/registry.h"
#include "strings/CString.h"

struct DwordSetting {
    int32_t id;
    CString keyPath;
    CString valueName;
    uint32_t defaultValue;
    HKEY rootKey;
};

struct StringSetting {
    int32_t id;
    CString keyPath;
    CString valueName;
    HKEY rootKey;
};

struct PathSetting {
    int32_t id;
    CString valueName;
    CString defaultPath;
    uint32_t ensureFolder;
};

struct CustomizationKey {
    int32_t id;
    CString keyPath;
};

struct CurrentPathEntry {
    int32_t id;
    CString valueName;
    uint32_t pathId;
};

struct DefaultSizeEntry {
    int32_t id;
    CString valueName;
    uint32_t flag;
};

struct LimitSetting {
    int32_t id;
    CString valueName;
    CString keyPath;
    uint32_t defaultValue;
};

constexpr int kDwordSettingCount = 187;
constexpr int kStringSettingCount = 42;
constexpr int kPathSettingCount = 19;
constexpr int kCustomizationKeyCount = 11;
constexpr int kCurrentPathCount = 5;
constexpr int kDefaultSizeCount = 6;
constexpr int kLimitSettingCount = 7;

// The setting numbers the code reads by name, one home for each table's ids
// (a number names a row of its own table only: string 14 and path 14 differ).
namespace ulc_setting {
namespace dword {
constexpr int32_t kIsSupportDrm = 97;
constexpr int32_t kEnableCdmaTimeStamp = 105;
constexpr int32_t kMaxSubject = 139;
constexpr int32_t kMaxPhoneChars = 140;
constexpr int32_t kMinPhoneChars = 141;
constexpr int32_t kMaxEmailChars = 143;
constexpr int32_t kMinEmailChars = 144;
constexpr int32_t kVoiceMailInstalled = 167; // the voice-mail message type's key exists
constexpr int32_t kMenuPolicy = 181;         // 0: the menu items are grayed
constexpr int32_t kThreadingDisabled = 184;
} // namespace dword
namespace string {
constexpr int32_t kAccountName = 5;
constexpr int32_t kMessageClass = 8;
constexpr int32_t kFilterForGenericObjPickerHide = 14;
constexpr int32_t kAlphaTagDisplayText = 18;
constexpr int32_t kAlphaTag = 19;
constexpr int32_t kVoiceMailTypeName = 39; // read from the voice-mail type's own key
} // namespace string
namespace path {
constexpr int32_t kBlackList = 8;
constexpr int32_t kImageDecoders = 12;
constexpr int32_t kVideoDecoders = 13;
constexpr int32_t kAudioDecoders = 14;
constexpr int32_t kDebugLog = 17;
} // namespace path

// The registry keys the rows share, each spelled once (a key only one row
// names is spelled in that row). `text` is the key's path.
namespace key {
template <size_t N> struct KeyPath { WCHAR text[N]; };
template <size_t N> KeyPath(const WCHAR (&)[N]) -> KeyPath<N>;
// `head` then `tail`, at compile time.
template <size_t A, size_t B>
consteval KeyPath<A + B - 1> Join(const WCHAR (&head)[A], const WCHAR (&tail)[B]) {
    KeyPath<A + B - 1> path{};
    for (size_t i = 0; i + 1 < A; ++i)
        path.text[i] = head[i];
    for (size_t i = 0; i < B; ++i)
        path.text[A - 1 + i] = tail[i];
    return path;
}
inline constexpr KeyPath kConfig{u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config"};
inline constexpr auto kUi = Join(kConfig.text, u"\\UI");
inline constexpr auto kMm1 = Join(kConfig.text, u"\\mm1");
// Where every path setting but the debug log's is read.
inline constexpr auto kFolder = Join(kConfig.text, u"\\Folder");
inline constexpr auto kCapture = Join(kConfig.text, u"\\Capture");
inline constexpr auto kEntryId = Join(kConfig.text, u"\\EntryID");
inline constexpr auto kFdnTest = Join(kConfig.text, u"\\FdnTest");
inline constexpr auto kUiSendOption = Join(kUi.text, u"\\SendOption");
inline constexpr auto kUiSizeLimit = Join(kUi.text, u"\\SizeLimit");
inline constexpr auto kUiTryLimit = Join(kUi.text, u"\\TryLimit");
// The customization keys' parent, spelled as the device's set-up has it.
inline constexpr KeyPath kCustomization{
    u"\\Software\\Corvane\\CorVane MMS UA\\Config\\UI\\Customization\\"};
// The device's notification classes, each under "\ControlPanel\Notifications".
inline constexpr KeyPath kNotifications{u"\\ControlPanel\\Notifications\\"};
inline constexpr auto kNotification1 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1001}");
inline constexpr auto kNotification2 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1002}");
inline constexpr auto kNotification3 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1003}");
inline constexpr auto kNotification4 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1004}");
inline constexpr auto kNotification5 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1005}");
inline constexpr auto kNotification6 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1006}");
inline constexpr auto kNotification7 =
    Join(kNotifications.text, u"{A3F6C8E1-4B2D-4E6A-9C1F-0D5B7E2A1007}");
} // namespace key
} // namespace ulc_setting

// Built when the library is loaded, before any other static object of it,
// in this order; released in the reverse order, each from its last row.
extern DwordSetting DwordSettingTable[kDwordSettingCount];
extern StringSetting StringSettingTable[kStringSettingCount];
extern CustomizationKey CustomizationKeyTable[kCustomizationKeyCount];
extern CurrentPathEntry CurrentPathTable[kCurrentPathCount];
extern PathSetting PathSettingTable[kPathSettingCount];
extern DefaultSizeEntry DefaultSizeTable[kDefaultSizeCount];
extern LimitSetting LimitSettingTable[kLimitSettingCount];

// The value of numeric setting `id` or its default; 0 for an unknown id.
// Id 167 answers whether the voice-mail message type is installed.
uint32_t GetDwordSetting(int32_t id);
// Empties `out`, then reads string setting `id` (at most 259 characters) into
// it; `out` stays empty for an unknown id or an unreadable value. Id 39 opens
// its key without creating it.
CString& GetStringSetting(int32_t id, CString& out);
// The key path setting `id` reads its value from (the debug log's is mm1's).
const WCHAR* PathSettingKey(int32_t id);
// Empties `out`, then reads path setting `id`, or its default. Folder rows end
// with a backslash and their folders are created where missing.
CString& GetPathSetting(int32_t id, CString& out);

// The primitives. Keys are opened with the open-or-create call (all access).
// The registry value as a 4-byte number, or the default when the key cannot
// be opened or the value cannot be read into 4 bytes.
uint32_t ReadRegistryDword(const WCHAR* keyPath, const WCHAR* valueName, uint32_t defaultValue,
                           HKEY rootKey);
// The value's bytes into buffer; *size in bytes, in and out. True when read.
bool ReadRegistryValue(const WCHAR* keyPath, const WCHAR* valueName, void* buffer, DWORD* size,
                       HKEY rootKey);
// Empties out, then reads a string of fewer than `limit` characters into it.
CString& ReadRegistryString(const WCHAR* keyPath, const WCHAR* valueName, CString& out,
                            int32_t limit, HKEY rootKey);
// Whether the key exists, asked of its parent (plain open, no create).
bool RegistrySubkeyExists(const CString& keyPath, HKEY rootKey);
// Creates every missing folder of a path that starts with a backslash.
bool EnsureFolderPath(const WCHAR* path);
