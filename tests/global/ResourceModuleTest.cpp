// ResourceModule, FormatResourceString and the language file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "global/ResourceModule.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/ui.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/RegistryHelpers.h"
#include "tests/support/StringHelpers.h"

namespace {

namespace ct = ce::testing;
using ulctest::Text;

// Checks ResourceModule, which hands out texts from a language file it loads itself or from a
// module it is given, along with FormatResourceString and the check on its formats. These strings
// are the small language file most tests use; ids 1 and 2 are absent from it on purpose and stand
// for missing texts. SetFile only notes the names, the first LoadText or GetHandle loads the file,
// and Unload or the holder's end releases it, while a module given through SetModule stays the
// caller's. Fault loops repeat this with failing allocations, reads and loads, and the last test
// holds the project's own language file against the ids in the code.
const char kTexts[] = "STRINGTABLE\n"
                      "BEGIN\n"
                      "    40253, \"Voice caption\"\n"
                      "    40269, \"Plain caption\"\n"
                      "    40462, \"Composer failed\"\n"
                      "    40459, \"Send %s to Mobile\"\n"
                      "END\n";

class ResourceModuleTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // The folder must be there before InstallLanguageFile writes into it.
        ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
    }

    // Writes through the host's file system to the place where the device sees the file. It loads
    // nothing, so a test can add the file after a first failed load.
    void InstallLanguageFile(const std::string& text) {
        ulctest::WriteHostFile(Host(u"\\Windows\\Tavistra.dll.0409.mui"), text);
    }

    static int Loads() { return ct::ModuleCountsOf(u"Tavistra.dll.0409.mui").loads; }

    // LoadText looks at this setting on each call, so it may be installed after a holder has
    // already given out texts.
    static void InstallVoiceMail() {
        ASSERT_TRUE(ulctest::SetDword(HKEY_CURRENT_USER,
                                      u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail",
                                      u"Name", 1));
    }
};

TEST_F(ResourceModuleTest, TheFileIsLoadedOnFirstUseOnly) {
    InstallLanguageFile(kTexts);
    ResourceModule holder;
    // With neither a file name nor a module there is nothing to try, and the answer is null.
    EXPECT_EQ(holder.GetHandle(), nullptr) << "nothing to load yet";
    EXPECT_EQ(holder.SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName), 1);
    EXPECT_TRUE(ct::LoadedModules().empty()) << "SetFile loads nothing";
    EXPECT_EQ(Text(holder.ResourceDllName()), u"Orbelle.dll");

    CString text;
    EXPECT_TRUE(holder.LoadText(text, 40462));
    EXPECT_EQ(Text(text), u"Composer failed");
    EXPECT_TRUE(holder.OwnsModule());
    EXPECT_TRUE(holder.LoadText(text, 40459));
    EXPECT_EQ(Loads(), 1) << "loaded once while it loads";
    // The text still held the string of 40459: a failed load empties it, so the caller cannot show
    // an old text by mistake.
    EXPECT_FALSE(holder.LoadText(text, 1));
    EXPECT_TRUE(text.IsEmpty());

    EXPECT_EQ(holder.Unload(), 1);
    EXPECT_TRUE(ct::LoadedModules().empty()) << "the holder's own load is released";
    EXPECT_TRUE(holder.FileName().IsEmpty());
    EXPECT_TRUE(holder.ResourceDllName().IsEmpty());
    EXPECT_FALSE(holder.LoadText(text, 40462)) << "after Unload nothing loads";
    // Unload also forgets the file name, so the failed call above did not even try to load the
    // file again.
    EXPECT_EQ(Loads(), 1);
}

TEST_F(ResourceModuleTest, AMissingFileFailsEveryLoadAndIsTriedAgain) {
    ResourceModule holder;
    holder.SetFile(ulc_text::kLanguageFileName, nullptr);
    EXPECT_TRUE(holder.ResourceDllName().IsEmpty());
    // LoadString with a null module reads the main program's strings. The same id is placed there
    // so that a null handle passed on by mistake would be noticed.
    ASSERT_TRUE(ct::SetMainModuleStrings("STRINGTABLE BEGIN 40462, \"main program\" END"));
    CString text(u"stale");
    EXPECT_FALSE(holder.LoadText(text, 40462)) << "not the main program's string";
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(holder.OwnsModule()) << "set even when the load failed";
    long tries = ct::CallCount(ct::kModuleLoad);
    EXPECT_FALSE(holder.LoadText(text, 40462));
    // The failure is not remembered, although OwnsModule already answers true; a null handle is
    // what makes the next call try.
    EXPECT_EQ(ct::CallCount(ct::kModuleLoad), tries + 1) << "each call tries again";

    InstallLanguageFile(kTexts);
    // The same holder, with no second SetFile: the name kept from the start is enough once the
    // file is there.
    EXPECT_TRUE(holder.LoadText(text, 40462));
    EXPECT_EQ(Text(text), u"Composer failed");
}

TEST_F(ResourceModuleTest, SetModuleReleasesALoadedFileButNeverItsModule) {
    InstallLanguageFile(kTexts);
    // Has the same id as the language file with another text, so the text read tells which module
    // answered.
    HMODULE given = ct::AddDataModule(u"Given.mui", "STRINGTABLE BEGIN 40462, \"given\" END");
    ASSERT_NE(given, nullptr);
    {
        // The scope ends the holder before the last checks, so that its destructor is tested as
        // well.
        ResourceModule holder;
        holder.SetFile(ulc_text::kLanguageFileName, nullptr);
        ASSERT_NE(holder.GetHandle(), nullptr);
        EXPECT_EQ(holder.SetModule(given, u"Orbelle.dll"), 1);
        // The file was the holder's own load, so SetModule has to release it before it takes the
        // new module.
        EXPECT_EQ(ct::ModuleCountsOf(u"Tavistra.dll.0409.mui").unloads, 1);
        EXPECT_EQ(holder.GetHandle(), given);
        EXPECT_FALSE(holder.OwnsModule());
        CString text;
        EXPECT_TRUE(holder.LoadText(text, 40462));
        EXPECT_EQ(Text(text), u"given");
        holder.SetFile(ulc_text::kLanguageFileName, nullptr);
        // The new name does not displace a module already held, and the loaded texts keep coming
        // from that one.
        EXPECT_EQ(holder.GetHandle(), given) << "SetFile keeps the module held";
    }
    ASSERT_EQ(ct::LoadedModules().size(), 1u);
    // The one reference is the test's own from AddDataModule; neither the holder's calls nor its
    // destructor took it away.
    EXPECT_EQ(ct::LoadedModules()[0].references, 1) << "the given module is never released";
}

TEST_F(ResourceModuleTest, VoiceMailSwapsTheCaptionOnly) {
    HMODULE texts = ct::AddDataModule(u"Texts.mui", kTexts);
    ResourceModule holder;
    holder.SetModule(texts, nullptr);
    CString s;
    ASSERT_TRUE(holder.LoadText(s, 40269));
    EXPECT_EQ(Text(s), u"Plain caption");
    // Same holder, same module, same id: from here on 40269 gives the text of 40253, so nothing
    // from the first call may be cached.
    InstallVoiceMail();
    ASSERT_TRUE(holder.LoadText(s, 40269));
    EXPECT_EQ(Text(s), u"Voice caption");
    ASSERT_TRUE(holder.LoadText(s, 40253));
    EXPECT_EQ(Text(s), u"Voice caption");
    ASSERT_TRUE(holder.LoadText(s, 40462));
    EXPECT_EQ(Text(s), u"Composer failed") << "other ids are never substituted";
}

TEST_F(ResourceModuleTest, ShowMessageStandsInForMissingTexts) {
    HMODULE texts = ct::AddDataModule(u"Texts.mui", kTexts);
    ResourceModule holder;
    holder.SetModule(texts, nullptr);
    // The four pairs of present and missing ids. A missing text is replaced by its failure line; a
    // missing caption leaves the caption empty and adds a line to the text, so 2/1 shows both
    // lines in the box.
    struct Row {
        int32_t text, caption;
        const char16_t* shownText;
        const char16_t* shownCaption;
    } rows[] = {
        {40462, 40269, u"Composer failed", u"Plain caption"},
        {40462, 1, u"Composer failed\nLoad caption failed!", u""},
        {2, 40269, u"Load text failed!", u"Plain caption"},
        {2, 1, u"Load text failed!\nLoad caption failed!", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.text) + "/" + std::to_string(row.caption));
        // Clears the boxes recorded by the row before, so that exactly one is expected below. The
        // module has to be added again after it.
        ct::ResetPlatform();
        texts = ct::AddDataModule(u"Texts.mui", kTexts);
        holder.SetModule(texts, nullptr);
        EXPECT_EQ(
            holder.ShowMessage(reinterpret_cast<HWND>(0x44), row.text, row.caption, MB_ICONWARNING),
            IDOK);
        auto boxes = ct::MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.shownText);
        EXPECT_EQ(boxes[0].caption, row.shownCaption);
        // The owner is a marker value: it must come through to the box as it was given.
        EXPECT_EQ(boxes[0].owner, reinterpret_cast<HWND>(0x44));
        EXPECT_EQ(boxes[0].type, MB_ICONWARNING);
    }
    holder.SetModule(nullptr, nullptr);
}

// Out of memory the box still carries a text: one that was loaded, or the
// stand-in, never an empty one or the caption line alone.
TEST_F(ResourceModuleTest, ShowMessageFaultLoop) {
    const std::u16string textFailed = u"Load text failed!";
    const std::u16string captionLine = u"\nLoad caption failed!";
    struct Row {
        int32_t text, caption;
        std::u16string loaded; // the text's own string, "" for a missing one
    } rows[] = {{40462, 40269, u"Composer failed"},
                {40462, 1, u"Composer failed"},
                {2, 40269, u""},
                {2, 1, u""}};
    for (const Row& row : rows) {
        // Under a fault either part may be missing, so both failure texts are accepted in each
        // row. For 40462/1 the set has four entries, for 2/1 just these two.
        std::set<std::u16string> allowed = {textFailed, textFailed + captionLine};
        // For a missing text the loaded string is empty. Put into the set, it would let an empty
        // box or the bare caption line pass.
        if (!row.loaded.empty())
            allowed.insert({row.loaded, row.loaded + captionLine});
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::to_string(row.text) + "/" + std::to_string(row.caption) +
                             " allocation #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                ASSERT_LT(nth, 20);
                ct::ResetPlatform();
                HMODULE texts = ct::AddDataModule(u"Texts.mui", kTexts);
                // Taken after the module is added, so its blocks belong to the baseline and only
                // what ShowMessage and the holder leave behind counts.
                long blocks = ct::LiveHeapBlocks();
                bool faulted;
                {
                    ResourceModule holder;
                    holder.SetModule(texts, nullptr);
                    // Armed after SetModule, so that the first allocation counted belongs to
                    // ShowMessage.
                    ASSERT_TRUE(ct::ArmFault(ct::kHeapAlloc, nth, mode));
                    // Even without memory the box must be shown and answered; the call has no
                    // failure result to fall back on.
                    EXPECT_EQ(holder.ShowMessage(nullptr, row.text, row.caption, MB_OK), IDOK);
                    faulted = ct::FaultsInjected(ct::kHeapAlloc) > 0;
                    ct::DisarmAllFaults();
                }
                EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                auto boxes = ct::MessageBoxes();
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_TRUE(allowed.count(boxes[0].text)) << ce::ToUtf8(boxes[0].text);
                if (!faulted) {
                    // With no fault the choice is over and one exact text is due: 40462/40269
                    // gives "Composer failed" alone, 2/1 the two failure lines.
                    std::u16string whole = row.loaded.empty() ? textFailed : row.loaded;
                    // Caption id 1 is the missing one in the rows above.
                    if (row.caption == 1)
                        whole += captionLine;
                    EXPECT_EQ(boxes[0].text, whole);
                    break;
                }
            }
        }
    }
}

TEST_F(ResourceModuleTest, FormatResourceString) {
    // One string table with its expected result. The format is taken only if it asks for at most
    // one wide text: "[%-4s]" with "ab" pads to four characters and gives "[ab  ]", while "%d" or
    // "%s%s" is refused before it can read an argument that is not there.
    struct Row {
        const char* why;
        const char* strings; // entries for ids 1 (format) and 2 (argument)
        // 1 only if both strings were there and the format was accepted. 0 does not mean that the
        // output is untouched: without the argument string it still gets "Language: 0409".
        int result;
        // "stale" is the value put in before the call; where it is expected, the call must not
        // have written at all.
        const char16_t* out;
    } rows[] = {
        {"both there", "1, \"Language: %s\" 2, \"English\"", 1, u"Language: English"},
        {"no argument", "1, \"Language: %s\"", 0, u"Language: 0409"},
        {"no format", "2, \"English\"", 0, u"stale"},
        {"nothing", "", 0, u"stale"},
        {"no conversion", "1, \"Fixed\" 2, \"English\"", 1, u"Fixed"},
        {"percent sign", "1, \"100%% %s\" 2, \"x\"", 1, u"100% x"},
        {"width", "1, \"[%-4s]\" 2, \"ab\"", 1, u"[ab  ]"},
        {"a number asked for", "1, \"%d\" 2, \"English\"", 0, u"stale"},
        {"two texts asked for", "1, \"%s%s\" 2, \"English\"", 0, u"stale"},
        {"a narrow text asked for", "1, \"%hs\" 2, \"English\"", 0, u"stale"},
        {"a width argument asked for", "1, \"%*s\" 2, \"English\"", 0, u"stale"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        std::string script = std::string("STRINGTABLE BEGIN ") + row.strings + " END";
        HMODULE m = ct::AddDataModule(u"Format.mui", script.c_str());
        ASSERT_NE(m, nullptr);
        CString out(u"stale");
        EXPECT_EQ(FormatResourceString(m, 1, 2, out), row.result);
        EXPECT_EQ(Text(out), row.out);
        // The next row adds a module under the same name with other strings, so this one has to go
        // first.
        ct::ResetPlatform();
    }
}

TEST_F(ResourceModuleTest, LanguageFileLoadFaultLoop) {
    InstallLanguageFile(kTexts);
    for (const char* point : {ct::kHeapAlloc, ct::kFileOpen, ct::kFileRead, ct::kModuleLoad}) {
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                ASSERT_LT(nth, 50);
                // Counted before the holder is made, so that its names, its module and the text
                // must all be returned by the end of the round.
                long blocks = ct::LiveHeapBlocks();
                {
                    ResourceModule holder;
                    holder.SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName);
                    // Armed after SetFile, so the copies of the two names are not hit and the
                    // faults fall on the load and the text.
                    ASSERT_TRUE(ct::ArmFault(point, nth, mode));
                    CString text;
                    bool loaded = holder.LoadText(text, 40462);
                    bool faulted = ct::FaultsInjected(point) > 0;
                    ct::DisarmAllFaults();
                    // The nth point was not reached: the load must have worked, and this break
                    // ends the loop over nth.
                    if (!faulted) {
                        EXPECT_TRUE(loaded);
                        EXPECT_EQ(Text(text), u"Composer failed");
                        ct::ResetPlatform();
                        break;
                    }
                    // True only with the text: a fault in the text's own
                    // copy, after the file loaded, counts as not loaded.
                    if (loaded) {
                        EXPECT_EQ(Text(text), u"Composer failed");
                    } else {
                        // A failed call may have come as far as a loaded file, but it must not
                        // leave part of a text.
                        EXPECT_TRUE(text.IsEmpty());
                    }
                    // The same holder recovers by itself, whether the fault left it with no module
                    // or with one whose text could not be copied.
                    EXPECT_TRUE(holder.LoadText(text, 40462)) << "the next call works";
                    EXPECT_EQ(Text(text), u"Composer failed");
                }
                // The holder has ended by now, and with it the load that it owned, even if that
                // load came only with the second try.
                EXPECT_TRUE(ct::LoadedModules().empty());
                EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                ct::ResetPlatform();
            }
        }
    }
}

// --- The language file of the project --------------------------------------

std::string ReadSource(const std::string& relative) {
    // Opened as binary so that the bytes arrive as they are in the file. If it cannot be opened,
    // the result is an empty string and no error.
    std::ifstream in(std::string(ULC_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The check reads formats as the formatter does: what it passes, the
// formatter takes as that many wide texts and nothing else.
TEST(FormatTakesOnlyStringsTest, AgreesWithTheFormatter) {
    // maxStrings is an upper limit and not an exact count: "plain" passes with 0 and an empty
    // format with 1, while "%s%s" fails with 1. Doubled percent signs use up nothing, so "100%%
    // %s" counts as one text.
    struct Row {
        const char16_t* format;
        int maxStrings;
        bool expected;
    } rows[] = {
        {u"", 1, true},           {u"plain", 0, true},
        {u"100%% %s", 1, true},   {u"[%-4s] %.2ls", 2, true},
        {u"%ws", 1, true}, // w is the formatter's wide prefix too
        {u"%s%s", 1, false},      {u"%d", 1, false},
        {u"%hs", 1, false},       {u"%S", 1, false}, // narrow in a wide format
        {u"%*s", 1, false},       {u"%.*s", 1, false},
        {u"%I64s %d", 1, false},  {u"%5-s", 1, false}, // the formatter reads '-' as the conversion
        {u"%y", 1, false},                             // unknown conversion
        {u"ends in %", 1, false}, {u"ends in %-5", 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(row.format)));
        // The refused rows have one thing in common: the formatter would take something other than
        // a wide text, or more of them than are passed, and read an argument that does not exist.
        EXPECT_EQ(FormatTakesOnlyStrings(row.format, row.maxStrings), row.expected);
    }
}

TEST_F(ResourceModuleTest, TheLanguageFileHoldsEveryTextTheLibraryLoads) {
    const std::string file = ReadSource("global/Tavistra.dll.0409.mui");
    // Catches an unreadable source file here, before it could look like a language file without
    // texts.
    ASSERT_FALSE(file.empty());
    InstallLanguageFile(file);
    ResourceModule holder;
    holder.SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName);
    // GetHandle forces the load now, so a file that does not parse fails once here and not once
    // for each id.
    ASSERT_NE(holder.GetHandle(), nullptr) << "the file parses";

    for (int32_t id : ulc_text::kLoadedIds) {
        SCOPED_TRACE(id);
        CString text;
        EXPECT_TRUE(holder.LoadText(text, id));
        // These two menu texts are formats that get one name put in; the others, apart from
        // kLanguageFormat, are shown without formatting.
        bool takesName = id == ulc_text::kVoicePhoneMenu || id == ulc_text::kVoiceEmailMenu;
        if (takesName) {
            // Both checks are needed: this one also passes a text without any conversion, and the
            // next one sees that the name really appears.
            EXPECT_TRUE(FormatTakesOnlyStrings(text, 1));
            EXPECT_NE(Text(text).find(u"%s"), std::u16string::npos) << "takes the type's name";
        } else if (id != ulc_text::kLanguageFormat) {
            // A percent sign in a text that is not formatted would reach the screen as it stands.
            EXPECT_EQ(Text(text).find(u'%'), std::u16string::npos) << "shown as it is";
        }
    }
    CString formatted;
    // The format left out of the check above is tested by use: the result is 1 only if both ids
    // are in the file and the format takes a single text.
    EXPECT_EQ(FormatResourceString(holder.GetHandle(), ulc_text::kLanguageFormat,
                                   ulc_text::kLanguageArgument, formatted),
              1);
    EXPECT_FALSE(formatted.IsEmpty());

    // Every string id written in the library's code is one of them.
    std::set<int32_t> known(std::begin(ulc_text::kLoadedIds), std::end(ulc_text::kLoadedIds));
    // Matches whole numbers from 40000 to 41999. The word boundaries keep out longer numbers:
    // 40462 matches, 140462 and 404621 do not.
    const std::regex id("\\b4[01][0-9]{3}\\b");
    for (const char* source : {"global/ResourceModule.h", "global/ResourceModule.cpp",
                               "global/ULC_Global.cpp", "itemstore/ULC_Poom.cpp"}) {
        // Kept in a named string, because the regex iterators point into it throughout the loop.
        std::string text = ReadSource(source);
        for (std::sregex_iterator it(text.begin(), text.end(), id), end; it != end; ++it) {
            SCOPED_TRACE(std::string(source) + ": " + it->str());
            // Each match has five digits, so stoi cannot overflow. An id used in these sources but
            // absent from kLoadedIds fails here, and the loop above has already checked that the
            // listed ones are in the file.
            EXPECT_TRUE(known.count(std::stoi(it->str())));
        }
    }
}

} // namespace
