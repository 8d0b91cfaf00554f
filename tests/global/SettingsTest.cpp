/*
 * Checks the settings tables and the functions that read them, against a simulated device registry
 * and folder tree. The table tests compare rows with literal keys, names and defaults. The others
 * store registry values with the ulctest helpers, call GetDwordSetting, GetStringSetting,
 * GetPathSetting or EnsureFolderPath, and then look at both the answer and the keys or folders the
 * call left behind. Values written by one step stay for the next within a test, so the order of
 * steps matters. Fault tests arm a failing allocation or registry call after their own setup is
 * done, so that the fault lands in the read under test.
 */
#include "global/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/ce/files.h"
#include "platform/ce/ui.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/HostHeap.h"
#include "tests/support/RegistryHelpers.h"
#include "tests/support/StringHelpers.h"

using ulctest::Text;
namespace ct = ce::testing;

namespace {

// The key used to override number and string settings. The registry ignores case, so this spelling
// also reaches rows that write the path differently.
const char16_t* const kUi = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI";
// Path settings are overridden here, except DebugPath, which is read from the mm1 key.
const char16_t* const kFolder = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Folder";

// Read while the test program's own static objects are built: the tables
// must be ready by then.
const uint32_t kDefaultSeenAtLoad = DwordSettingTable[139].defaultValue;
// C++ leaves the order of dynamic initialization across source files open. These two copies come
// out right in every link order only if the tables need no such initialization themselves.
const int kPathLengthSeenAtLoad = PathSettingTable[12].defaultPath.Length();

class SettingsTest : public ulctest::DeviceTest {};

// Both values were copied before main ran. A table filled in later would still have been zeroed
// memory at that moment, so the copies would not hold 40 and 9.
TEST_F(SettingsTest, TablesAreBuiltBeforeOtherStaticObjects) {
    EXPECT_EQ(kDefaultSeenAtLoad, 40u);
    EXPECT_EQ(kPathLengthSeenAtLoad, 9); // "\windows\"
}

// In these three tables a row's id equals its index, which is what lets a setting number pick its
// row directly. ASSERT stops at the first row out of step, because the checks below index by id
// and would otherwise report the wrong rows.
TEST_F(SettingsTest, RowsCarryTheirIdsAndKeys) {
    for (int i = 0; i < kDwordSettingCount; ++i)
        ASSERT_EQ(DwordSettingTable[i].id, i);
    for (int i = 0; i < kStringSettingCount; ++i)
        ASSERT_EQ(StringSettingTable[i].id, i);
    for (int i = 0; i < kPathSettingCount; ++i)
        ASSERT_EQ(PathSettingTable[i].id, i);

    // The root is compared as well as the path, since the same path can exist under both
    // HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
    struct Row {
        int id;
        std::u16string key, name;
        uint32_t defaultValue;
        HKEY root;
    };
    const std::u16string config = u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config";
    // The samples are spread over the whole table, so a row added or lost in the middle, with the
    // ids renumbered to match, still shows up as a wrong name further down.
    std::vector<Row> rows = {
        {0, config + u"\\EntryID", u"Inbox", 0, HKEY_LOCAL_MACHINE},
        {6, config + u"\\Capture", u"PhotoLandscape", 0xFFFFFFFF, HKEY_LOCAL_MACHINE},
        {36, config + u"\\UI\\TryLimit", u"TryDefault", 0xFFFFFFFF, HKEY_LOCAL_MACHINE},
        {41, config + u"\\mm1", u"WAP1DefaultPort", 9201, HKEY_LOCAL_MACHINE},
        {139, config + u"\\UI", u"MaxSubject", 40, HKEY_LOCAL_MACHINE},
        {142, config + u"\\UI", u"MaxRecipientsChars", 312, HKEY_LOCAL_MACHINE},
        {148, u"\\Software\\Microsoft\\Pictures\\Camera\\OEM\\VideoProfile", u"OptionNum", 1,
         HKEY_LOCAL_MACHINE},
        {150, u"\\ControlPanel\\Sounds\\RingTone0", u"Sound", 0, HKEY_CURRENT_USER},
        {162, config + u"\\UI", u"Transparency", 1, HKEY_LOCAL_MACHINE},
        {169, config + u"\\FdnTest", u"Count", 10, HKEY_LOCAL_MACHINE},
        {180, u"\\Comm\\Cellular\\Ril", u"NetworkContexts", 0xFFFFFFFF, HKEY_LOCAL_MACHINE},
        {181, u"\\Security\\Policies\\Policies", u"00001033", 1, HKEY_LOCAL_MACHINE},
        {184, u"\\Software\\Microsoft\\Inbox\\Settings\\OEM", u"SMSInboxThreadingDisabled", 0,
         HKEY_CURRENT_USER},
        {186, config + u"\\UI", u"PlayVoiceMailWithSpeaker", 1, HKEY_LOCAL_MACHINE},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.id);
        const DwordSetting& s = DwordSettingTable[row.id];
        EXPECT_EQ(Text(s.keyPath), row.key);
        EXPECT_EQ(Text(s.valueName), row.name);
        EXPECT_EQ(s.defaultValue, row.defaultValue);
        EXPECT_EQ(s.rootKey, row.root);
    }
    // The notification rows name six different classes under one key.
    std::vector<std::u16string> classes;
    // rfind with position 0 can match at the very start and nowhere else, so it works as a "starts
    // with" test. The brace in the prefix makes sure a class id follows.
    for (int id : {154, 155, 156, 157, 158, 173}) {
        std::u16string key = Text(DwordSettingTable[id].keyPath);
        EXPECT_EQ(key.rfind(u"\\ControlPanel\\Notifications\\{", 0), 0u) << id;
        classes.push_back(key);
    }
    // String setting 32 joins the six number rows, so seven keys in all have to differ from one
    // another.
    classes.push_back(Text(StringSettingTable[32].keyPath));
    std::sort(classes.begin(), classes.end());
    // unique drops equal neighbours only, hence the sort before it. It returns the old end exactly
    // when no key occurs twice.
    EXPECT_EQ(std::unique(classes.begin(), classes.end()), classes.end());

    // The comparison is case-sensitive, so the spelling "SoftWare" is pinned as it stands in the
    // table, even though a registry lookup would accept any case.
    EXPECT_EQ(Text(StringSettingTable[28].keyPath),
              u"\\SoftWare\\Corvane\\CorVane MMS UA\\Config\\mm1\\WspHeader");
    // Here the id is not the index: row 3 carries id 4. Code that has an id for this table cannot
    // use it as a subscript.
    EXPECT_EQ(CustomizationKeyTable[3].id, 4);
    EXPECT_EQ(
        Text(CustomizationKeyTable[3].keyPath),
        u"\\Software\\Corvane\\CorVane MMS UA\\Config\\UI\\Customization\\Picker\\CaptureVideo");
    EXPECT_EQ(LimitSettingTable[6].defaultValue, 60u);
}

// The named setting numbers the code reads by must name the rows they mean:
// a number moved to the wrong table or mistyped shows as another value name.
TEST(SettingsTablesTest, NamedNumbersNameTheirRows) {
    namespace sd = ulc_setting::dword;
    namespace ss = ulc_setting::string;
    namespace sp = ulc_setting::path;
    // One unnamed row type serves all three lists. The test needs no device, because it reads the
    // tables and never the registry.
    const struct {
        int id;
        const char16_t* name;
    } dwords[] = {{sd::kIsSupportDrm, u"IsSupportDrm"},
                  {sd::kEnableCdmaTimeStamp, u"EnableCDMATimeStamp"},
                  {sd::kMaxSubject, u"MaxSubject"},
                  {sd::kMaxPhoneChars, u"MaxPhoneChars"},
                  {sd::kMinPhoneChars, u"MinPhoneChars"},
                  {sd::kMaxEmailChars, u"MaxEmailChars"},
                  {sd::kMinEmailChars, u"MinEmailChars"},
                  {sd::kVoiceMailInstalled, u"IPM.VoiceMail"},
                  {sd::kMenuPolicy, u"00001033"},
                  {sd::kThreadingDisabled, u"SMSInboxThreadingDisabled"}},
      strings[] = {{ss::kAccountName, u"MMSAccountName"},
                   {ss::kMessageClass, u"MMSClassName"},
                   {ss::kFilterForGenericObjPickerHide, u"FilterForGenericObjPickerHide"},
                   {ss::kAlphaTagDisplayText, u"AlphaTagDispTxt"},
                   {ss::kAlphaTag, u"AlphaTag"},
                   {ss::kVoiceMailTypeName, u"Name"}},
      paths[] = {{sp::kBlackList, u"BlackListPath"},
                 {sp::kImageDecoders, u"ImageDecPath"},
                 {sp::kVideoDecoders, u"VideoDecPath"},
                 {sp::kAudioDecoders, u"AudioDecPath"},
                 {sp::kDebugLog, u"DebugPath"}};
    // The lambda is generic because the three tables have different row types. The bound is
    // asserted before the row is read, and a failed ASSERT leaves just this lambda, so the
    // remaining kinds are still checked.
    auto expectNames = [](const char* kind, const auto& rows, const auto& table, int count) {
        for (const auto& row : rows) {
            ASSERT_LT(row.id, count) << kind;
            EXPECT_EQ(Text(table[row.id].valueName), row.name) << kind << " " << row.id;
        }
    };
    expectNames("dword", dwords, DwordSettingTable, kDwordSettingCount);
    expectNames("string", strings, StringSettingTable, kStringSettingCount);
    expectNames("path", paths, PathSettingTable, kPathSettingCount);
}

TEST_F(SettingsTest, NumbersComeFromTheRegistryOrTheDefault) {
    // Nothing is stored yet, so the answer is the table's default.
    EXPECT_EQ(GetDwordSetting(139), 40u);
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"MaxSubject", 25));
    EXPECT_EQ(GetDwordSetting(139), 25u);
    // Never cached: a change shows at the next call.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"maxsubject", 30));
    // The value was written as "maxsubject" over the "MaxSubject" of 25. Names match without
    // regard to case, so there is one value and it now holds 30; two separate values would still
    // give 25.
    EXPECT_EQ(GetDwordSetting(139), 30u);

    // A default with all bits set comes back whole, so callers of this setting have to expect
    // 0xFFFFFFFF as an answer.
    EXPECT_EQ(GetDwordSetting(6), 0xFFFFFFFFu);
    // Numbers without a row, negative ones included, answer 0 instead of indexing outside the
    // table.
    for (int id : {187, -1, 1000})
        EXPECT_EQ(GetDwordSetting(id), 0u) << id;
}

TEST_F(SettingsTest, ValuesOfTheWrongSizeOrFailedReadsFallBack) {
    struct Row {
        const char* label;
        std::string bytes;
        uint32_t expected;
    };
    // The size decides, not the registry type. Eight bytes do not fit a 32-bit number, so the
    // default 40 is used. Bytes 05 01 are read low byte first with the missing upper half as zero,
    // giving 0x105. The explicit lengths keep the NUL bytes, which would otherwise end the literal
    // early.
    std::vector<Row> rows = {
        {"eight bytes", std::string(8, '\x01'), 40},
        {"four bytes of any type", std::string("\x07\0\0\0", 4), 7},
        {"two bytes", std::string("\x05\x01", 2), 0x105},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(ulctest::SetBinary(HKEY_LOCAL_MACHINE, kUi, u"MaxSubject", row.bytes));
        EXPECT_EQ(GetDwordSetting(139), row.expected);
    }
    // With 25 stored, an answer of 40 can come from nothing but the default, so the two faults
    // below are seen to take effect.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"MaxSubject", 25));
    // Fails the first open, so the value is never reached.
    ct::ArmFault(ct::kRegistryOpen, 1);
    EXPECT_EQ(GetDwordSetting(139), 40u);
    // This time the key opens and the query fails; the caller gets the default in the same way and
    // cannot tell the two cases apart.
    ct::ArmFault(ct::kRegistryQuery, 1);
    EXPECT_EQ(GetDwordSetting(139), 40u);
}

TEST_F(SettingsTest, ReadingCreatesTheMissingKey) {
    ASSERT_FALSE(ulctest::KeyExists(HKEY_LOCAL_MACHINE, kUi));
    // Clears the record of opens, so the single entry expected below belongs to the read that
    // follows.
    ct::ResetPlatform();
    GetDwordSetting(139);
    auto opens = ct::RegistryOpens();
    // One call both opens and creates the key; there is no plain open first with a create after
    // it.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(opens[0].create);
    EXPECT_TRUE(opens[0].created);
    EXPECT_EQ(opens[0].access, 0xF003Fu);
    EXPECT_TRUE(ulctest::KeyExists(HKEY_LOCAL_MACHINE, kUi));

    CString s;
    // The row's own root decides where the key is made, so this read adds one under
    // HKEY_CURRENT_USER.
    GetStringSetting(33, s); // a HKEY_CURRENT_USER row
    EXPECT_TRUE(ulctest::KeyExists(HKEY_CURRENT_USER, u"\\ControlPanel\\Owner"));
}

using ulctest::HostHeapInUse;

// A program records nothing of what it asks the platform, so reading settings
// over and over keeps its memory; a test turns the records on again.
TEST_F(SettingsTest, AMillionReadsKeepNoMemory) {
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE, kUi, u"MaxSubject", 25));
    ASSERT_TRUE(ct::RecordingObservations()); // the fixture's reset turned it on
    const size_t opensBefore = ct::RegistryOpens().size();
    const size_t keysBefore = ct::KeysCreated().size();
    ct::RecordObservations(false);
    // These two reads and the debug line come before the baselines, so whatever a first use
    // allocates or creates is not counted as growth. Setting 139 takes the path of a stored value,
    // and 140 that of the default.
    ASSERT_EQ(GetDwordSetting(139), 25u);
    ASSERT_EQ(GetDwordSetting(140), DwordSettingTable[140].defaultValue); // makes no key twice
    OutputDebugStringW(u"warm");
    const size_t hostBefore = HostHeapInUse();
    const long long platformBefore = ct::LiveHeapBytes();
    uint32_t sum = 0;
    for (int i = 0; i < 1000000; ++i)
        sum += GetDwordSetting(i % 2 ? 139 : 140);
    OutputDebugStringW(u"unrecorded");
    // Measured before the checks below, since a check may itself allocate.
    const size_t hostAfter = HostHeapInUse();
    // Odd rounds read 139 and even rounds 140, half a million each. Both sides are unsigned 32-bit
    // sums, so they would wrap alike.
    EXPECT_EQ(sum, 500000u * (25 + DwordSettingTable[140].defaultValue));
    // Even one byte kept per read would be a megabyte.
    EXPECT_LT(hostAfter, hostBefore + 4096) << hostAfter - hostBefore << " bytes more";
    EXPECT_EQ(ct::LiveHeapBytes(), platformBefore);
    // The counts match the ones taken before recording went off, although a million reads have
    // passed in between.
    EXPECT_EQ(ct::RegistryOpens().size(), opensBefore);
    EXPECT_EQ(ct::KeysCreated().size(), keysBefore);
    EXPECT_TRUE(ct::DebugLines().empty());

    ct::RecordObservations(true);
    GetDwordSetting(139);
    OutputDebugStringW(u"recorded");
    // Recording resumes with the next call and does not catch up: one more open, and below one
    // debug line, not the two written while it was off.
    ASSERT_EQ(ct::RegistryOpens().size(), opensBefore + 1);
    EXPECT_TRUE(ct::RegistryOpens().back().path ==
                u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI");
    EXPECT_EQ(ct::DebugLines().size(), 1u);
}

TEST_F(SettingsTest, VoiceMailIsTheSubkeyNotTheValue) {
    const char16_t* ipm = u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM";
    // The value that the setting's name suggests is present and set to 1, yet the answer below
    // stays 0.
    ASSERT_TRUE(ulctest::SetDword(HKEY_LOCAL_MACHINE,
                                  u"\\SOFTWARE\\Microsoft\\Inbox\\Svc\\SMS\\MsgClasses",
                                  u"IPM.VoiceMail", 1));
    EXPECT_EQ(GetDwordSetting(167), 0u);
    EXPECT_FALSE(ulctest::KeyExists(HKEY_CURRENT_USER, ipm)) << "a plain open creates nothing";

    // The parent key alone does not count, and neither does a sibling such as SMS. The answer
    // turns to 1 once the VoiceMail subkey exists, in whatever case it was written.
    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, ipm, u"x", 1));
    ASSERT_TRUE(
        ulctest::SetDword(HKEY_CURRENT_USER, (std::u16string(ipm) + u"\\SMS").c_str(), u"x", 1));
    EXPECT_EQ(GetDwordSetting(167), 0u);
    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, (std::u16string(ipm) + u"\\VOICEMAIL").c_str(),
                                  u"x", 1));
    EXPECT_EQ(GetDwordSetting(167), 1u);
}

// The voice-mail type's name (string setting 39) lives in the very key whose
// presence setting 167 answers: reading the name must not install the type.
TEST_F(SettingsTest, ReadingTheVoiceMailNameInstallsNothing) {
    const char16_t* key = u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail";
    // The stale text shows that a missing key empties the caller's string.
    CString name(u"stale");
    EXPECT_TRUE(GetStringSetting(39, name).IsEmpty());
    EXPECT_FALSE(ulctest::KeyExists(HKEY_CURRENT_USER, key));
    EXPECT_EQ(GetDwordSetting(167), 0u);

    // Storing the name creates its key, so setting 167 changes to 1 as a side effect of this
    // write.
    ASSERT_TRUE(ulctest::SetString(HKEY_CURRENT_USER, key, u"Name", u"Voice Mail"));
    EXPECT_EQ(Text(GetStringSetting(39, name)), u"Voice Mail");
    EXPECT_EQ(GetDwordSetting(167), 1u);
    // The other string settings still create their keys.
    GetStringSetting(33, name);
    EXPECT_TRUE(ulctest::KeyExists(HKEY_CURRENT_USER, u"\\ControlPanel\\Owner"));
}

// Out of memory the answer may be "not installed", never "installed" for a
// key that is not there (a parent copy that failed would ask the root).
TEST_F(SettingsTest, VoiceMailFaultLoop) {
    const std::u16string ipm = u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM";
    for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
        // Each round fails a later allocation, the first, then the second and so on. When a round
        // ends with no fault injected, nth has passed the last allocation and the mode is done.
        // The limit of 100 keeps a reader that never stops allocating from looping forever.
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE("allocation #" + std::to_string(nth) +
                         (mode == ct::FaultMode::Persistent ? " persistent" : ""));
            ASSERT_LT(nth, 100);
            ct::ResetPlatform();
            // This key at the root is the bait: a path that lost its parent would become
            // "\VoiceMail" and find it. Both keys are written before arming, so their own
            // allocations do not use up the count.
            ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, u"\\VoiceMail", u"x", 1));
            ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, ipm.c_str(), u"x", 1));
            ASSERT_TRUE(ct::ArmFault(ct::kHeapAlloc, nth, mode));
            uint32_t installed = GetDwordSetting(167);
            bool faulted = ct::FaultsInjected(ct::kHeapAlloc) > 0;
            ct::DisarmAllFaults();
            EXPECT_EQ(installed, 0u);
            if (!faulted)
                break;
        }
    }
    // With the real subkey in place the answer is 1, so the zeros above did not come from a read
    // that always says no.
    ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER, (ipm + u"\\VoiceMail").c_str(), u"x", 1));
    EXPECT_EQ(GetDwordSetting(167), 1u);
}

TEST_F(SettingsTest, Strings) {
    CString s(u"stale");
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUi, u"MMSAccountName", u"MMS"));
    EXPECT_EQ(Text(GetStringSetting(5, s)), u"MMS");

    // 259 characters and the terminator fill 260 units, or 520 bytes, which still fits. One
    // character more needs 522 bytes and reads as empty instead of being cut short.
    std::u16string longest(259, u'x');
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUi, u"MMSClassName", longest));
    EXPECT_EQ(Text(GetStringSetting(8, s)), longest);
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kUi, u"MMSClassName", longest + u"y"));
    EXPECT_TRUE(GetStringSetting(8, s).IsEmpty()) << "a value that does not fit reads as empty";

    // 520 bytes without a terminator stop at the buffer's end.
    ASSERT_TRUE(ulctest::SetBinary(HKEY_LOCAL_MACHINE, kUi, u"Domain", std::string(520, 'a')));
    // The 520 bytes make 260 two-byte characters. All of them are kept, and the length must come
    // from the buffer's size because no terminator marks the end.
    EXPECT_EQ(GetStringSetting(20, s).Length(), 260);

    // Both reads begin with old text, which has to be cleared when there is nothing to return, or
    // a caller reusing its string would take it for the setting.
    s = u"stale";
    EXPECT_TRUE(GetStringSetting(42, s).IsEmpty());
    s = u"stale";
    EXPECT_TRUE(GetStringSetting(6, s).IsEmpty()) << "missing value";
}

TEST_F(SettingsTest, Paths) {
    CString s;
    // Asking for a folder setting also creates the folder; the returned text ends in a backslash,
    // so a file name can be appended directly.
    EXPECT_EQ(Text(GetPathSetting(0, s)), u"\\My Documents\\My Pictures\\");
    EXPECT_TRUE(DeviceFileExists(u"\\My Documents\\My Pictures"));

    // This setting names a file, so it gets no trailing backslash and its parent folder is not
    // created.
    EXPECT_EQ(Text(GetPathSetting(8, s)), u"\\My Documents\\UAContents\\Blacklist.txt");
    EXPECT_FALSE(DeviceFileExists(u"\\My Documents\\UAContents"));

    // UAContents was just seen to be missing, so this call has to make both levels.
    EXPECT_EQ(Text(GetPathSetting(10, s)), u"\\My Documents\\UAContents\\Templates\\");
    EXPECT_TRUE(DeviceFileExists(u"\\My Documents\\UAContents\\Templates"));

    // A stored folder without its final backslash is given one, and the folder is created under
    // the stored name.
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kFolder, u"VideoPath", u"\\Clips"));
    EXPECT_EQ(Text(GetPathSetting(1, s)), u"\\Clips\\");
    EXPECT_TRUE(DeviceFileExists(u"\\Clips"));

    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kFolder, u"SoundPath", u"Sounds"));
    EXPECT_EQ(Text(GetPathSetting(2, s)), u"Sounds\\");
    EXPECT_FALSE(DeviceFileExists(u"\\Sounds")) << "a relative path creates nothing";

    // DebugPath comes from the mm1 key, not from Folder.
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE, kFolder, u"DebugPath", u"\\Wrong\\"));
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE,
                                   u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\mm1",
                                   u"DebugPath", u"\\Logs\\"));
    EXPECT_EQ(Text(GetPathSetting(17, s)), u"\\Logs\\");

    s = u"stale";
    // Setting 19 yields no path, and the old text is cleared.
    EXPECT_TRUE(GetPathSetting(19, s).IsEmpty());
}

// A failed allocation may leave folders missing, but never makes one under a
// wrong name (such as "\\UAContents" at the root or "\\My DocumentsUAContents").
TEST_F(SettingsTest, FolderCreationFaultLoop) {
    // The complete set of folders for setting 10, parents included, relative to the host directory
    // that stands for the device's root.
    const std::set<std::string> expected = {"My Documents", "My Documents/UAContents",
                                            "My Documents/UAContents/Templates"};
    auto foldersOnDevice = [this] {
        std::set<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(root_))
            out.insert(std::filesystem::relative(e.path(), root_).string());
        return out;
    };
    for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE("allocation #" + std::to_string(nth) +
                         (mode == ct::FaultMode::Persistent ? " persistent" : ""));
            ASSERT_LT(nth, 100);
            // Folders left by the round before would hide the ones this round fails to make.
            std::filesystem::remove_all(root_ + "/My Documents");
            ct::ResetPlatform();
            // Counted before s exists and compared after its scope has closed, so the string's own
            // memory must be back as well.
            long blocks = ct::LiveHeapBlocks();
            ASSERT_TRUE(ct::ArmFault(ct::kHeapAlloc, nth, mode));
            bool faulted;
            {
                CString s;
                GetPathSetting(10, s);
                faulted = ct::FaultsInjected(ct::kHeapAlloc) > 0;
                ct::DisarmAllFaults();
                // The text is checked only in a round without a fault, since a string that could
                // not get its memory cannot be relied on to hold the path.
                if (!faulted) {
                    EXPECT_EQ(Text(s), u"\\My Documents\\UAContents\\Templates\\");
                }
            }
            EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
            std::set<std::string> made = foldersOnDevice();
            // A faulted round may make fewer folders, so each one found is looked up in the
            // expected set instead of comparing the sets.
            for (const std::string& folder : made)
                EXPECT_TRUE(expected.count(folder)) << "made " << folder;
            if (!faulted) {
                EXPECT_EQ(made, expected);
                break;
            }
            // A half-made tree must not block a later call, which fills in the missing levels with
            // no fault armed.
            CString again;
            EXPECT_EQ(Text(GetPathSetting(10, again)), u"\\My Documents\\UAContents\\Templates\\");
            EXPECT_EQ(foldersOnDevice(), expected) << "the next call works";
        }
    }
}

TEST_F(SettingsTest, EnsureFolderPath) {
    // Null, empty and relative paths are refused; a path has to start at the device's root.
    EXPECT_FALSE(EnsureFolderPath(nullptr));
    EXPECT_FALSE(EnsureFolderPath(u""));
    EXPECT_FALSE(EnsureFolderPath(u"a\\b"));
    EXPECT_TRUE(EnsureFolderPath(u"\\a\\b\\c"));
    EXPECT_TRUE(DeviceFileExists(u"\\a\\b\\c"));
    // Folders that already exist count as success, and a trailing backslash does not stand for
    // another, nameless level.
    EXPECT_TRUE(EnsureFolderPath(u"\\a\\b\\c\\"));
}

} // namespace
