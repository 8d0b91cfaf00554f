// ResourceModule: where the library's user-visible texts come from. One per
// process, made by the module start-up and reached through
// ULC_Global::resourceModule; either the library's own module (whose string
// loads the platform sends to the language file) or the language file itself,
// loaded as a data module on first use.
#pragma once

#include <cstdint>

#include "platform/ce/types.h"
#include "strings/CString.h"

class ULC_TestAccess;

class ResourceModule {
  public:
    // No module, no file.
    ResourceModule();
    // Unload, then the strings go.
    ~ResourceModule();

    // Stores both names (null stores an empty one); a module already held
    // stays held. Returns 1.
    int SetFile(const WCHAR* fileName, const WCHAR* resourceDllName);
    // Unload, then serves strings from `module`, which the holder never
    // releases. Returns 1.
    int SetModule(HMODULE module, const WCHAR* resourceDllName);
    // The module, loading the file as a data module on first use; null while
    // it cannot be loaded (each call tries again).
    HMODULE GetHandle();
    // String `id` into out; true when a non-empty string was loaded (else out
    // is empty). With the voice-mail message type installed, 40269 reads 40253.
    bool LoadText(CString& out, int32_t id);
    // A message box of two string ids; a text that cannot be loaded becomes
    // "Load text failed!", a caption that cannot be loaded adds the line
    // "Load caption failed!" to the text. The box's answer.
    int ShowMessage(HWND owner, int32_t textId, int32_t captionId, UINT style);
    // Releases a module that GetHandle loaded, forgets the module and both
    // names. Returns 1.
    int Unload();

    HMODULE Module() const { return module; }
    bool OwnsModule() const { return ownsModule != 0; }
    const CString& FileName() const { return fileName; }
    // The client's resource DLL; kept for the client, not used here.
    const CString& ResourceDllName() const { return resourceDllName; }

  private:
    friend class ULC_TestAccess;

    HMODULE module;
    uint32_t ownsModule; // 1 only for a module that GetHandle loaded
    CString fileName;
    CString resourceDllName;
};

// True when, as the formatter reads the format, every conversion is %% or a
// wide text (%s, %ls, %ws, with flags, width and precision in digits) and
// there are at most maxStrings texts: a format from a file that may be given
// that many texts. An unfinished or unknown conversion makes it false.
bool FormatTakesOnlyStrings(const WCHAR* format, int maxStrings);

// The string `formatId` of `module` applied to the string `argumentId` (or to
// "0409" when that one cannot be loaded). A format that takes anything but
// one text counts as one that cannot be loaded. 1 when the argument was there and
// the result is not empty; 0 otherwise. out is unchanged when the format
// cannot be loaded.
int FormatResourceString(HMODULE module, int32_t formatId, int32_t argumentId, CString& out);

// The string ids the library loads, and the names around its texts.
namespace ulc_text {
constexpr int32_t kVoiceMailMenu = 40253;    // caption 40269 when voice mail is installed
constexpr int32_t kSendMenu = 40269;         // the caption of the library's messages
constexpr int32_t kContactPhoneMenu = 40456; // contacts menu items
constexpr int32_t kContactEmailMenu = 40457;
constexpr int32_t kContactVcardMenu = 40458;
constexpr int32_t kVoicePhoneMenu = 40459; // "%s": the voice-mail type's name
constexpr int32_t kVoiceEmailMenu = 40460; // "%s": likewise
constexpr int32_t kCalendarMenu = 40461;   // calendar and tasks menu item
constexpr int32_t kComposerFailed = 40462;
constexpr int32_t kBadEmailAddress = 40940;
constexpr int32_t kBadPhoneNumber = 40941;
constexpr int32_t kInsertPicture = 41136; // the composer's insert items
constexpr int32_t kInsertSound = 40255;
constexpr int32_t kInsertVideo = 40340;
constexpr int32_t kRecordVideo = 40341;
constexpr int32_t kInsertAttachment = 41137;
constexpr int32_t kLanguageFormat = 40791; // formatted with kLanguageArgument at start-up
constexpr int32_t kLanguageArgument = 40920;

// Every id above: the language file holds them all.
inline constexpr int32_t kLoadedIds[] = {
    kVoiceMailMenu,    kSendMenu,       kContactPhoneMenu, kContactEmailMenu, kContactVcardMenu,
    kVoicePhoneMenu,   kVoiceEmailMenu, kCalendarMenu,     kComposerFailed,   kBadEmailAddress,
    kBadPhoneNumber,   kInsertPicture,  kInsertSound,      kInsertVideo,      kRecordVideo,
    kInsertAttachment, kLanguageFormat, kLanguageArgument,
};
inline constexpr const char16_t* kLanguageFileName = u"Tavistra.dll.0409.mui";
inline constexpr const char16_t* kResourceDllName = u"Orbelle.dll";
} // namespace ulc_text
