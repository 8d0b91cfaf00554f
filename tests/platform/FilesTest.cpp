// The device file system: path mapping under the root, attributes, the Win32
// file calls and their fault points.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using ulctest::DeviceTest;
using ulctest::HostFileExists;
using ulctest::ReadHostFile;
using ulctest::WriteHostFile;

// A marker put into the last error and into output counts before a call. If it is still there
// afterwards the call wrote nothing, which neither zero nor a leftover from an earlier call could
// show. AttributesKeepReadOnlyOnTheHostFile also uses it in its table to mean "set nothing".
constexpr DWORD kUntouched = 0xDEADBEEF;

// The tests work from two sides: they prepare and check files with host calls on paths from
// Under(), and act through device paths such as u"\\Temp". Keeping the sides apart matters, since
// checking a result only through the platform would let one wrong mapping hide another.
class FilesTest : public DeviceTest {
  protected:
    // Joins text only: no case folding and no separator is added, so `relative` starts with "/" or
    // is empty for the root itself. The root is asked for on each call, so the result follows a
    // later SetDeviceRoot().
    std::string Under(const std::string& relative) const { return ce::DeviceRoot() + relative; }

    // Reads the owner's write bit instead of trying to open the file, because a privileged user
    // can write to a file whose bit is clear. A missing file also gives false, so false alone does
    // not prove that the file is read-only.
    bool HostWritable(const std::string& hostPath) const {
        struct stat st;
        return stat(hostPath.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0;
    }
};

TEST_F(FilesTest, MapsDevicePathsUnderTheRoot) {
    ASSERT_EQ(mkdir(Under("/Temp").c_str(), 0777), 0);
    WriteHostFile(Under("/Temp/vCard.vcf"), "x");
    // C3 A9 is the UTF-8 form of U+00E9. The table asks for U+00C9, its capital, so the row passes
    // only if case folding reaches beyond ASCII and the result is the host's own bytes.
    WriteHostFile(Under("/Caf\xC3\xA9.txt"), "x");

    struct Row {
        const char* label;
        const char16_t* path;
        const char* host; // relative to the root; null when refused
        DWORD error;      // for refused paths
    };
    // Dot-dot is settled on the text, so "\Other\..\temp\x\..\vCard.vcf" works although neither
    // Other nor x exists. "\Temp\..\..\Temp" is refused because it passes above the root on the
    // way, even though it comes back to a name. A name is checked before a later dot-dot drops it,
    // hence the refusal of "\a*\..\Temp". Where the last name is missing, the folders found still
    // take the host's spelling and the rest keeps the caller's.
    const Row rows[] = {
        {"exact", u"\\Temp\\vCard.vcf", "/Temp/vCard.vcf", 0},
        {"other case, slashes", u"/temp/VCARD.VCF", "/Temp/vCard.vcf", 0},
        {"no leading separator", u"TEMP\\vcard.vcf", "/Temp/vCard.vcf", 0},
        {"empty names and dots", u"\\\\Temp\\.\\\\vCard.vcf\\", "/Temp/vCard.vcf", 0},
        {"dot dot inside", u"\\Other\\..\\temp\\x\\..\\vCard.vcf", "/Temp/vCard.vcf", 0},
        {"latin-1 case", u"\\CAF\u00C9.TXT", "/Caf\xC3\xA9.txt", 0},
        {"missing keeps spelling", u"\\TEMP\\New File.txt", "/Temp/New File.txt", 0},
        {"missing folder", u"\\NoSuch\\Sub", "/NoSuch/Sub", 0},
        {"root", u"\\", "", 0},
        {"climbs out", u"\\..\\x", nullptr, ERROR_PATH_NOT_FOUND},
        {"climbs out later", u"\\Temp\\..\\..\\Temp", nullptr, ERROR_PATH_NOT_FOUND},
        {"less than", u"\\a<b", nullptr, ERROR_INVALID_NAME},
        {"greater than", u"\\a>b", nullptr, ERROR_INVALID_NAME},
        {"colon", u"\\c:x", nullptr, ERROR_INVALID_NAME},
        {"quote", u"\\a\"b", nullptr, ERROR_INVALID_NAME},
        {"bar", u"\\Temp\\a|b", nullptr, ERROR_INVALID_NAME},
        {"question mark", u"\\a?", nullptr, ERROR_INVALID_NAME},
        {"star", u"\\*.vcf", nullptr, ERROR_INVALID_NAME},
        {"control",
         u"\\a\x01"
         u"b",
         nullptr, ERROR_INVALID_NAME},
        {"bad name before dot dot", u"\\a*\\..\\Temp", nullptr, ERROR_INVALID_NAME},
        {"empty", u"", nullptr, ERROR_PATH_NOT_FOUND},
        {"null", nullptr, nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.host) {
            std::string expected = Under(row.host);
            // An empty `host` stands for the root, which has to come back exactly as DeviceRoot()
            // gives it, with no separator added at the end.
            EXPECT_EQ(ce::HostPathOf(row.path), row.host[0] ? expected : ce::DeviceRoot());
        } else {
            // An empty string is how HostPathOf() reports a refusal. It carries no reason, so the
            // error code is checked through GetFileAttributesW() on the same path.
            EXPECT_EQ(ce::HostPathOf(row.path), "");
            SetLastError(kUntouched);
            EXPECT_EQ(GetFileAttributesW(row.path), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
}

// Names are found without case through each folder's index of names: the
// platform's own creates, deletes and renames keep it, and a change from
// outside shows in the folder's stamp. Host changes here come after the
// folder's times were set back an hour, so the stamp differs even when the
// change falls in the same tick of the host's clock as the last look-up.
TEST_F(FilesTest, NamesWithoutCaseFollowEveryChangeToTheFolder) {
    ASSERT_EQ(mkdir(Under("/Box").c_str(), 0777), 0);
    // An ASSERT inside this lambda returns from the lambda only, so a step goes on after a failed
    // one. The path handed to utimensat() must be the host's exact spelling. The look-up of a name
    // that does not exist forces a search of the folder's names, where an exact hit could be
    // answered without one.
    auto age = [&](const std::string& relative) {
        timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Under(relative).c_str(), times, 0), 0);
        // Looked up once more, so the index carries the older stamp.
        ce::HostPathOf(u"\\Box\\none");
    };
    struct Step {
        const char* label;
        std::function<void()> change;
        const char16_t* path;
        const char* host; // relative to the root
    };
    // The steps build on one another and must stay in this order: later ones rename, respell or
    // delete files made earlier. For a name that is gone, the expected path carries the caller's
    // spelling. After new.txt is deleted, "\box\New.txt" gives "/Box/New.txt", where a stale index
    // would still answer "/Box/new.txt".
    const Step steps[] = {
        {"outside file, first listing", [&] { WriteHostFile(Under("/Box/Old.txt"), "o"); },
         u"\\box\\OLD.TXT", "/Box/Old.txt"},
        {"created by the platform",
         [&] {
             HANDLE f =
                 CreateFileW(u"\\Box\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             ASSERT_NE(f, INVALID_HANDLE_VALUE);
             CloseHandle(f);
         },
         u"\\BOX\\NEW.TXT", "/Box/new.txt"},
        {"stream created by the platform",
         [&] { ce_fclose(ce_wfopen(u"\\box\\Stream.txt", u"w")); }, u"\\BOX\\STREAM.TXT",
         "/Box/Stream.txt"},
        {"folder made by the platform", [&] { CreateDirectoryW(u"\\Box\\Sub", nullptr); },
         u"\\box\\SUB", "/Box/Sub"},
        {"added from outside",
         [&] {
             // The folder is aged before the write: the write then moves its modification time
             // forward by about an hour. Ageing it afterwards would wipe out the very difference
             // the look-up relies on.
             age("/Box");
             WriteHostFile(Under("/Box/Outside.TXT"), "x");
         },
         u"\\box\\outside.txt", "/Box/Outside.TXT"},
        {"removed from outside",
         [&] {
             age("/Box");
             ASSERT_EQ(unlink(Under("/Box/Outside.TXT").c_str()), 0);
         },
         u"\\box\\outside.txt", "/Box/outside.txt"},
        {"held as given, respelled from outside",
         [&] {
             // Puts the exact spelling in use first, so the step shows that a name once found as
             // given is not trusted after the host has respelled it.
             ce::HostPathOf(u"\\Box\\Stream.txt"); // found as given
             age("/Box");
             ASSERT_EQ(rename(Under("/Box/Stream.txt").c_str(), Under("/Box/STREAM.txt").c_str()),
                       0);
         },
         u"\\Box\\Stream.txt", "/Box/STREAM.txt"},
        {"deleted by the platform", [&] { ASSERT_TRUE(DeleteFileW(u"\\BOX\\NEW.TXT")); },
         u"\\box\\New.txt", "/Box/New.txt"},
        {"renamed by the platform",
         [&] { ASSERT_TRUE(MoveFileW(u"\\box\\old.txt", u"\\box\\Renamed.TXT")); },
         u"\\BOX\\renamed.txt", "/Box/Renamed.TXT"},
        {"old name gone after the rename", [] {}, u"\\BOX\\OLD.TXT", "/Box/OLD.TXT"},
        {"folder removed by the platform", [&] { ASSERT_TRUE(RemoveDirectoryW(u"\\BOX\\sub")); },
         u"\\box\\SUB", "/Box/SUB"},
        {"case twins: the smallest host name",
         [&] {
             // Both twins match "Twin.TXT" without case and neither matches it exactly, so the
             // choice falls on byte order: 'T' (0x54) sorts before 't' (0x74), which makes
             // TWIN.txt the answer. The next step asks for "twin.txt" and gets that file, because
             // an exact match goes before the order.
             age("/Box");
             WriteHostFile(Under("/Box/twin.txt"), "t");
             WriteHostFile(Under("/Box/TWIN.txt"), "T");
         },
         u"\\Box\\Twin.TXT", "/Box/TWIN.txt"},
        {"case twins: the caller's own spelling", [] {}, u"\\Box\\twin.txt", "/Box/twin.txt"},
        {"case twins: one deleted, the other found",
         [&] { ASSERT_TRUE(DeleteFileW(u"\\Box\\TWIN.txt")); }, u"\\Box\\Twin.TXT",
         "/Box/twin.txt"},
        {"folder replaced from outside",
         [&] {
             // The old folder lives on as /Gone while the new /Box is made, so the two are
             // different directories for the host. Names remembered for the first must not answer
             // for the second, although the path is the same.
             ASSERT_EQ(rename(Under("/Box").c_str(), Under("/Gone").c_str()), 0);
             ASSERT_EQ(mkdir(Under("/Box").c_str(), 0777), 0);
             WriteHostFile(Under("/Box/Fresh.txt"), "f");
         },
         u"\\box\\FRESH.TXT", "/Box/Fresh.txt"},
    };
    // Each change runs just before its own look-up. A step with an empty change asks about the
    // state the previous step left.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.change();
        EXPECT_EQ(ce::HostPathOf(step.path), Under(step.host));
    }
}

// A folder of thousands of entries has directory offsets past 32 bits on
// hashed file systems (ext4); a 32-bit build reads it only with 64-bit file
// offsets and inode numbers, or every lookup without case finds nothing.
TEST_F(FilesTest, FolderOfManyFilesIsSearchedWithoutCase) {
    // Files are numbered 0 to 2999, so Entry2999.txt is the last one made and Entry3000.txt is the
    // nearest name that must not be found.
    constexpr int kFiles = 3000;
    ASSERT_EQ(mkdir(Under("/Many").c_str(), 0777), 0);
    // The name is also written as the file's content, so what a handle reads tells which of the
    // 3000 files was really opened. Four digits with leading zeros keep every name the same
    // length.
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "Entry%04d.txt", i);
        return std::string(text);
    };
    for (int i = 0; i < kFiles; ++i)
        WriteHostFile(Under("/Many/" + name(i)), name(i));

    struct Row {
        const char* label;
        const char16_t* path;
        const char* host; // relative to the root; null when missing
    };
    const Row rows[] = {
        {"first made", u"\\MANY\\ENTRY0000.TXT", "/Many/Entry0000.txt"},
        {"middle", u"\\many\\entry1500.txt", "/Many/Entry1500.txt"},
        {"last made", u"\\Many\\eNtRy2999.TxT", "/Many/Entry2999.txt"},
        {"missing", u"\\MANY\\ENTRY3000.TXT", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The open is tried before the row is split into found and missing, so both kinds go
        // through the same call. A missing row ends at the `continue` and has no handle to close.
        HANDLE h = CreateFileW(row.path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (!row.host) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
            continue;
        }
        EXPECT_EQ(ce::HostPathOf(row.path), Under(row.host));
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        char got[32] = {};
        DWORD done = 0;
        EXPECT_TRUE(ReadFile(h, got, sizeof got, &done, nullptr));
        // The content is the bare name, so adding the folder gives the expected path: reading
        // "Entry1500.txt" must give "/Many/Entry1500.txt". This checks the opened file itself,
        // apart from what HostPathOf() answered.
        EXPECT_EQ("/Many/" + std::string(got, done), row.host);
        EXPECT_TRUE(CloseHandle(h));
    }

    // Writing under another case replaces the file instead of adding a twin.
    CE_FILE* f = ce_wfopen(u"\\MANY\\ENTRY2999.TXT", u"w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ce_fwrite("new", 1, 3, f), 3u);
    EXPECT_EQ(ce_fclose(f), 0);
    // Read by the exact host spelling: the new bytes have to be in the file that was there before,
    // and the next check shows that no second file was made in the caller's capitals.
    EXPECT_EQ(ReadHostFile(Under("/Many/Entry2999.txt")), "new");
    EXPECT_FALSE(HostFileExists(Under("/Many/ENTRY2999.TXT")));
}

TEST_F(FilesTest, NothingOutsideTheRootIsTouched) {
    // The device root is a folder inside the fixture's folder, so ".." from
    // the root would reach real files.
    const std::string outer = root_;
    // The folder "dir" is a real and empty target outside the new root. Without it, the
    // RemoveDirectoryW row would fail for want of a folder, which proves nothing about the root.
    ASSERT_EQ(mkdir((outer + "/dev").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((outer + "/dir").c_str(), 0777), 0);
    // From here on Under() points into "dev", so paths outside the root are written with `outer`.
    // The root must be moved before inside.txt is made, or that file would land beside the folder
    // instead of in it.
    ASSERT_TRUE(ce::SetDeviceRoot(outer + "/dev"));
    WriteHostFile(outer + "/outside.txt", "keep");
    WriteHostFile(Under("/inside.txt"), "in");

    struct Row {
        const char* label;
        std::function<bool()> call; // true when the call claims success
    };
    // Each call aims at something that would work if the path were followed.
    // "\Sub\..\..\outside.txt" goes down one, back to the root and then out, so it is refused
    // although its first step stays inside. MoveFileW is tried in both directions because either
    // of its two paths can leave the root.
    const Row rows[] = {
        {"DeleteFileW", [] { return DeleteFileW(u"\\..\\outside.txt") != FALSE; }},
        {"SetFileAttributesW",
         [] { return SetFileAttributesW(u"\\..\\outside.txt", FILE_ATTRIBUTE_READONLY) != FALSE; }},
        {"CreateFileW",
         [] {
             HANDLE h = CreateFileW(u"/../outside.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                    nullptr);
             // The handle is closed only if the open worked, so a wrong success leaks nothing into
             // the next row and still counts as success.
             return h != INVALID_HANDLE_VALUE && CloseHandle(h);
         }},
        {"ce_wfopen",
         [] {
             CE_FILE* f = ce_wfopen(u"\\Sub\\..\\..\\outside.txt", u"w");
             return f && ce_fclose(f) == 0;
         }},
        {"CreateDirectoryW", [] { return CreateDirectoryW(u"\\..\\made", nullptr) != FALSE; }},
        {"RemoveDirectoryW", [] { return RemoveDirectoryW(u"\\..\\dir") != FALSE; }},
        {"MoveFileW out", [] { return MoveFileW(u"\\inside.txt", u"\\..\\moved.txt") != FALSE; }},
        {"MoveFileW in", [] { return MoveFileW(u"\\..\\outside.txt", u"\\taken.txt") != FALSE; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kUntouched);
        // The whole outer folder is checked again after every row, not only the file the row aims
        // at, so damage is reported under the label of the call that did it.
        EXPECT_FALSE(row.call());
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(ReadHostFile(outer + "/outside.txt"), "keep");
        // Guards the SetFileAttributesW row: a read-only flag set outside the root would leave the
        // content untouched and so escape the check on the text.
        EXPECT_TRUE(HostWritable(outer + "/outside.txt"));
        EXPECT_TRUE(HostFileExists(outer + "/dir"));
        EXPECT_FALSE(HostFileExists(outer + "/made"));
        EXPECT_FALSE(HostFileExists(outer + "/moved.txt"));
        EXPECT_EQ(ReadHostFile(Under("/inside.txt")), "in");
        EXPECT_FALSE(HostFileExists(Under("/taken.txt")));
    }
}

// Of the attributes that are set, only read-only is kept, as the write permission of the host
// file. A plain file reports ARCHIVE whatever was asked for: setting READONLY | HIDDEN | ARCHIVE
// reads back as READONLY | ARCHIVE, with HIDDEN dropped.
TEST_F(FilesTest, AttributesKeepReadOnlyOnTheHostFile) {
    ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
    WriteHostFile(Under("/file.txt"), "x");

    struct Row {
        const char* label;
        const char16_t* path;
        DWORD set;        // kUntouched: only read the attributes
        DWORD attributes; // expected afterwards
        DWORD error;      // expected last error when the attributes are invalid
        bool hostWritable;
    };
    // The rows share one file and run in order: the two read-only rows leave it locked and "reset
    // to 0" must free it again. The error for something missing depends on what is missing: only
    // the last name gives FILE_NOT_FOUND, while a missing folder, or a file used as a folder,
    // gives PATH_NOT_FOUND.
    const Row rows[] = {
        {"plain file", u"\\file.txt", kUntouched, FILE_ATTRIBUTE_ARCHIVE, 0, true},
        {"made read-only", u"\\FILE.TXT", FILE_ATTRIBUTE_READONLY,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0, false},
        {"read-only with others", u"\\file.txt",
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0, false},
        {"reset to 0", u"\\file.txt", 0, FILE_ATTRIBUTE_ARCHIVE, 0, true},
        {"normal keeps writable", u"\\file.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE, 0,
         true},
        {"folder", u"\\folder", kUntouched, FILE_ATTRIBUTE_DIRECTORY, 0, true},
        {"root", u"\\", kUntouched, FILE_ATTRIBUTE_DIRECTORY, 0, true},
        {"missing file", u"\\none.txt", kUntouched, INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND,
         false},
        {"missing folder", u"\\none\\file.txt", kUntouched, INVALID_FILE_ATTRIBUTES,
         ERROR_PATH_NOT_FOUND, false},
        {"below a file", u"\\file.txt\\x", kUntouched, INVALID_FILE_ATTRIBUTES,
         ERROR_PATH_NOT_FOUND, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.set != kUntouched) {
            ASSERT_TRUE(SetFileAttributesW(row.path, row.set));
        }
        // Set after SetFileAttributesW(), so an error left by the set-up cannot pass for the one
        // expected from reading the attributes.
        SetLastError(kUntouched);
        EXPECT_EQ(GetFileAttributesW(row.path), row.attributes);
        if (row.attributes == INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(GetLastError(), row.error);
            // Setting attributes must fail on the same paths as reading them. Otherwise a caller
            // could believe that a missing file had been changed.
            EXPECT_FALSE(SetFileAttributesW(row.path, 0));
        } else {
            // Goes through HostPathOf() because the row may spell the name in another case than
            // the host does, which a plain stat() on the text would miss.
            EXPECT_EQ(HostWritable(ce::HostPathOf(row.path)), row.hostWritable);
        }
    }
}

TEST_F(FilesTest, DeleteFileRefusesReadOnlyFilesAndFolders) {
    struct Row {
        const char* label;
        const char16_t* path;
        bool readOnly;
        const char* fault; // armed for the call, or null
        BOOL result;
        DWORD error;
        bool remains;
    };
    const Row rows[] = {
        {"plain file", u"\\victim.txt", false, nullptr, TRUE, kUntouched, false},
        {"other case", u"\\VICTIM.TXT", false, nullptr, TRUE, kUntouched, false},
        {"read-only", u"\\victim.txt", true, nullptr, FALSE, ERROR_ACCESS_DENIED, true},
        {"folder", u"\\Folder", false, nullptr, FALSE, ERROR_ACCESS_DENIED, true},
        {"missing", u"\\none.txt", false, nullptr, FALSE, ERROR_FILE_NOT_FOUND, false},
        {"fault", u"\\victim.txt", false, ce::testing::kFileDelete, FALSE, ERROR_ACCESS_DENIED,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Made anew for every row because a successful delete has taken it away. It works only
        // while the file is writable, which the end of the loop sees to.
        WriteHostFile(Under("/victim.txt"), "x");
        ASSERT_TRUE(
            SetFileAttributesW(u"\\victim.txt", row.readOnly ? FILE_ATTRIBUTE_READONLY : 0));
        // Succeeds in the first row and fails in the later ones, where the folder is still there.
        // The result is ignored on purpose, and the error it leaves is cleared by the
        // SetLastError() below.
        CreateDirectoryW(u"\\Folder", nullptr);
        if (row.fault) {
            // Armed last, once the set-up is done, so that the fault can only be met by the delete
            // under test.
            ASSERT_TRUE(ce::testing::ArmFault(row.fault, 1));
        }
        SetLastError(kUntouched);
        EXPECT_EQ(DeleteFileW(row.path), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        // Checked through the device path, so the platform's own view of the folder has to agree
        // with the result. For the missing file this stays false before and after.
        EXPECT_EQ(GetFileAttributesW(row.path) != INVALID_FILE_ATTRIBUTES, row.remains);
        // The read-only row leaves its file behind, and the next row has to be able to write to it
        // again. After a successful delete this call fails, which does no harm.
        SetFileAttributesW(u"\\victim.txt", 0);
    }
    // A single row arms the fault, so one injection over the whole table shows that it fired there
    // and in no other row.
    EXPECT_EQ(ce::testing::FaultsInjected(ce::testing::kFileDelete), 1);
}

TEST_F(FilesTest, FoldersAreMadeAndRemovedByTheRules) {
    struct Row {
        const char* label;
        std::function<BOOL()> call;
        BOOL result;
        DWORD error;
    };
    // The rows tell one story and depend on their order: \Temp has to exist before "create again",
    // hold Sub for "remove non-empty", and lose Sub before the last row can remove it. Removing
    // Sub twice gives FILE_NOT_FOUND because its parent is still there, whereas a missing parent
    // gives PATH_NOT_FOUND. The root counts as existing when made and as denied when removed.
    const Row rows[] = {
        {"create", [] { return CreateDirectoryW(u"\\Temp", nullptr); }, TRUE, kUntouched},
        {"create again", [] { return CreateDirectoryW(u"\\TEMP", nullptr); }, FALSE,
         ERROR_ALREADY_EXISTS},
        {"create root", [] { return CreateDirectoryW(u"\\", nullptr); }, FALSE,
         ERROR_ALREADY_EXISTS},
        {"create without parent", [] { return CreateDirectoryW(u"\\No\\Sub", nullptr); }, FALSE,
         ERROR_PATH_NOT_FOUND},
        {"create nested", [] { return CreateDirectoryW(u"\\temp\\Sub", nullptr); }, TRUE,
         kUntouched},
        {"remove non-empty", [] { return RemoveDirectoryW(u"\\Temp"); }, FALSE,
         ERROR_DIR_NOT_EMPTY},
        {"remove nested", [] { return RemoveDirectoryW(u"\\Temp\\SUB"); }, TRUE, kUntouched},
        {"remove missing", [] { return RemoveDirectoryW(u"\\Temp\\Sub"); }, FALSE,
         ERROR_FILE_NOT_FOUND},
        {"remove root", [] { return RemoveDirectoryW(u"\\"); }, FALSE, ERROR_ACCESS_DENIED},
        {"remove", [] { return RemoveDirectoryW(u"\\temp"); }, TRUE, kUntouched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kUntouched);
        EXPECT_EQ(row.call(), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error);
        }
    }
    EXPECT_FALSE(HostFileExists(Under("/Temp")));
}

TEST_F(FilesTest, MoveFileRenamesWithoutReplacing) {
    WriteHostFile(Under("/a.txt"), "a");
    WriteHostFile(Under("/b.txt"), "b");
    ASSERT_TRUE(CreateDirectoryW(u"\\Sub", nullptr));

    struct Row {
        const char* label;
        const char16_t* from;
        const char16_t* to;
        BOOL result;
        DWORD error;
        const char* hostAfter; // where "a" lives afterwards
    };
    // The first three rows must fail and leave a.txt in place for the last two. "Case only" is the
    // delicate one: a search without case finds "\A.TXT" already there, but it is the source
    // itself, so the move has to go ahead. The last row then finds A.TXT as "\a.txt" and lands in
    // "/Sub", the folder's host spelling.
    const Row rows[] = {
        {"onto an existing file", u"\\a.txt", u"\\B.txt", FALSE, ERROR_ALREADY_EXISTS, "/a.txt"},
        {"missing source", u"\\none.txt", u"\\c.txt", FALSE, ERROR_FILE_NOT_FOUND, "/a.txt"},
        {"missing target folder", u"\\a.txt", u"\\No\\c.txt", FALSE, ERROR_PATH_NOT_FOUND,
         "/a.txt"},
        {"case only", u"\\a.txt", u"\\A.TXT", TRUE, kUntouched, "/A.TXT"},
        {"into a folder", u"\\a.txt", u"\\sub\\c.txt", TRUE, kUntouched, "/Sub/c.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kUntouched);
        EXPECT_EQ(MoveFileW(row.from, row.to), row.result);
        if (!row.result) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        // `hostAfter` is the exact host spelling, so the case-only rename is seen to reach the
        // host. b.txt is read after each row to show that the refused move did not replace it.
        EXPECT_EQ(ReadHostFile(Under(row.hostAfter)), "a");
        EXPECT_EQ(ReadHostFile(Under("/b.txt")), "b");
    }
}

// The device's one-step replace: the new file takes the old one's place, or
// both stay as they were.
TEST_F(FilesTest, DeleteAndRenameFileReplacesInOneStep) {
    // The call takes the file to be replaced first and the new file second, the other way round
    // from MoveFileW(). The fields stand in the same order as the arguments.
    struct Row {
        const char* label;
        const char16_t* destination;
        const char16_t* source;
        bool readOnly; // the destination is read-only
        BOOL result;
        DWORD error;
    };
    const Row rows[] = {
        {"over an existing file", u"\\OLD.txt", u"\\new.txt", false, TRUE, kUntouched},
        {"onto a missing file", u"\\none.txt", u"\\new.txt", false, FALSE, ERROR_FILE_NOT_FOUND},
        {"from a missing file", u"\\old.txt", u"\\none.txt", false, FALSE, ERROR_FILE_NOT_FOUND},
        {"over a read-only file", u"\\old.txt", u"\\new.txt", true, FALSE, ERROR_ACCESS_DENIED},
        {"over a folder", u"\\Sub", u"\\new.txt", false, FALSE, ERROR_ACCESS_DENIED},
    };
    ASSERT_TRUE(CreateDirectoryW(u"\\Sub", nullptr));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Both files are written afresh for each row, since a successful replace uses up new.txt
        // and leaves its content in old.txt.
        WriteHostFile(Under("/old.txt"), "old");
        WriteHostFile(Under("/new.txt"), "new");
        if (row.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\old.txt", FILE_ATTRIBUTE_READONLY));
        }
        SetLastError(kUntouched);
        EXPECT_EQ(DeleteAndRenameFile(row.destination, row.source), row.result);
        // Compared on success too: the first row expects the marker, so a replace that works must
        // leave the last error alone.
        EXPECT_EQ(GetLastError(), row.error);
        // The first row names the target "\OLD.txt", yet the result is read from "/old.txt": the
        // replaced file keeps the host's spelling and gets the new content. In a failed row, this
        // and the next check show that both files are still there.
        EXPECT_EQ(ReadHostFile(Under("/old.txt")), row.result ? "new" : "old");
        EXPECT_EQ(HostFileExists(Under("/new.txt")), !row.result);
        EXPECT_EQ(GetFileAttributesW(u"\\new.txt") != INVALID_FILE_ATTRIBUTES, !row.result)
            << "the folder's names follow the replace";
        SetFileAttributesW(u"\\old.txt", FILE_ATTRIBUTE_NORMAL);
    }
}

// A signal that ends the process removes what was still being written, by
// handle or by stream, and nothing else; the process ends by that signal.
TEST_F(FilesTest, ASignalRemovesOnlyTheFilesBeingWritten) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        WriteHostFile(Under("/kept.txt"), "kept");
        WriteHostFile(Under("/appended.txt"), "old\r\n");
        WriteHostFile(Under("/rewritten.txt"), "a whole old file");
        // The block runs in a child process, so its open handles and its signal handling never
        // reach the test itself, which only looks at the files left behind. The flushes put bytes
        // on the host first, so a file with content is at stake and not just an empty name.
        // _Exit(0) is reached only if the signal failed to end the process, and KilledBySignal
        // then rejects that exit.
        EXPECT_EXIT(
            {
                ce::RemoveUnfinishedFilesOnSignals();
                // Whole: written and closed before the signal.
                CE_FILE* done = ce_wfopen(u"\\done.vcf", u"w");
                ce_fwprintf(done, u"BEGIN:VCARD\n");
                ce_fclose(done);
                HANDLE closed = CreateFileW(u"\\closed.bin", GENERIC_WRITE, 0, nullptr,
                                            CREATE_ALWAYS, 0, nullptr);
                WriteFile(closed, "ab", 2, nullptr, nullptr);
                CloseHandle(closed);
                // Unfinished: made or emptied by their open, still open.
                CE_FILE* stream = ce_wfopen(u"\\part.vcf", u"w");
                ce_fwprintf(stream, u"BEGIN:VCARD\n");
                ce_fflush(stream);
                HANDLE handle = CreateFileW(u"\\part.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            0, nullptr);
                WriteFile(handle, "ab", 2, nullptr, nullptr);
                CE_FILE* rewritten = ce_wfopen(u"\\rewritten.txt", u"w");
                // Opened without making or emptying anything: left alone.
                CE_FILE* appended = ce_wfopen(u"\\appended.txt", u"a");
                ce_fwprintf(appended, u"more\n");
                ce_fflush(appended);
                HANDLE reading = CreateFileW(u"\\kept.txt", GENERIC_READ | GENERIC_WRITE, 0,
                                             nullptr, OPEN_EXISTING, 0, nullptr);
                (void)rewritten;
                (void)reading;
                std::raise(signal);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(signal), "");
        // The stream was opened in text mode, so the "\n" written in the child is "\r\n" on the
        // host. The file written by handle just below keeps its two bytes as they were.
        EXPECT_EQ(ReadHostFile(Under("/done.vcf")), "BEGIN:VCARD\r\n");
        EXPECT_EQ(ReadHostFile(Under("/closed.bin")), "ab");
        EXPECT_FALSE(HostFileExists(Under("/part.vcf")));
        EXPECT_FALSE(HostFileExists(Under("/part.bin")));
        EXPECT_FALSE(HostFileExists(Under("/rewritten.txt"))) << "emptied by its open: gone";
        // Opened for appending, the stream destroyed nothing, so the old line stays and the
        // flushed one follows it. Removing this file would lose data that was there before the
        // process began.
        EXPECT_EQ(ReadHostFile(Under("/appended.txt")), "old\r\nmore\r\n");
        // The child held this file with write access but opened it with OPEN_EXISTING. What counts
        // for removal is whether the open made or emptied the file, not whether it could be
        // written.
        EXPECT_EQ(ReadHostFile(Under("/kept.txt")), "kept");
    }
}

TEST_F(FilesTest, CreateFileFollowsItsDisposition) {
    struct Row {
        const char* label;
        DWORD disposition;
        DWORD access;
        bool exists;
        bool readOnly;
        bool opens;
        DWORD error;          // last error after the call
        const char* contents; // afterwards; null when the file must not exist
    };
    const DWORD rw = GENERIC_READ | GENERIC_WRITE;
    // A successful open also sets the last error. CREATE_ALWAYS and OPEN_ALWAYS give
    // ERROR_ALREADY_EXISTS when the file was there, so a caller must judge by the handle and not
    // by the code; the other successes set ERROR_SUCCESS over the marker. CREATE_ALWAYS is refused
    // on a read-only file even with read access, because it would empty it, and TRUNCATE_EXISTING
    // needs write access for the same reason.
    const Row rows[] = {
        {"new, missing", CREATE_NEW, rw, false, false, true, ERROR_SUCCESS, ""},
        {"new, present", CREATE_NEW, rw, true, false, false, ERROR_FILE_EXISTS, "old"},
        {"always, missing", CREATE_ALWAYS, rw, false, false, true, ERROR_SUCCESS, ""},
        {"always, present", CREATE_ALWAYS, GENERIC_WRITE, true, false, true, ERROR_ALREADY_EXISTS,
         ""},
        {"always, read-only", CREATE_ALWAYS, GENERIC_READ, true, true, false, ERROR_ACCESS_DENIED,
         "old"},
        {"existing, missing", OPEN_EXISTING, GENERIC_READ, false, false, false,
         ERROR_FILE_NOT_FOUND, nullptr},
        {"existing, present", OPEN_EXISTING, rw, true, false, true, ERROR_SUCCESS, "old"},
        {"existing, read-only, read", OPEN_EXISTING, GENERIC_READ, true, true, true, ERROR_SUCCESS,
         "old"},
        {"existing, read-only, write", OPEN_EXISTING, rw, true, true, false, ERROR_ACCESS_DENIED,
         "old"},
        {"open always, missing", OPEN_ALWAYS, rw, false, false, true, ERROR_SUCCESS, ""},
        {"open always, present", OPEN_ALWAYS, rw, true, false, true, ERROR_ALREADY_EXISTS, "old"},
        {"truncate, present", TRUNCATE_EXISTING, GENERIC_WRITE, true, false, true, ERROR_SUCCESS,
         ""},
        {"truncate, missing", TRUNCATE_EXISTING, GENERIC_WRITE, false, false, false,
         ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate without write", TRUNCATE_EXISTING, GENERIC_READ, true, false, false,
         ERROR_INVALID_PARAMETER, "old"},
        {"unknown disposition", 9, rw, false, false, false, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string host = Under("/f.dat");
        if (row.exists)
            WriteHostFile(host, "old");
        // Only rows that also have `exists` set this, as the attribute needs a file to be put on.
        if (row.readOnly) {
            ASSERT_TRUE(SetFileAttributesW(u"\\f.dat", FILE_ATTRIBUTE_READONLY));
        }
        SetLastError(kUntouched);
        HANDLE h = CreateFileW(u"\\f.dat", row.access, 0, nullptr, row.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Read straight after the open, before closing the handle or looking at the file can put
        // another value there.
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, row.opens);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // A null `contents` means no file, while "" means a file that exists and is empty. The two
        // must stay apart: a failed open may not leave an empty file behind.
        EXPECT_EQ(HostFileExists(host), row.contents != nullptr);
        if (row.contents) {
            EXPECT_EQ(ReadHostFile(host), row.contents);
        }
        // Clears what the row left, so the next one starts with no file. The call fails when there
        // is none, and its result is not needed.
        SetFileAttributesW(u"\\f.dat", 0);
        unlink(host.c_str());
    }
}

// A file opened for reading as its caller spells it is opened at once; any
// other spelling, a folder or a missing name goes the mapped way. Either way
// the answer is the mapping's, the open fault point is met once, and a read
// gets the whole file and then its end.
TEST_F(FilesTest, AFileOpenedForReadingGivesWhatTheMappingFinds) {
    // Longer than one 4096-byte read, so the file has to arrive in two parts, 4096 and then 904
    // bytes, before the end is reported.
    const std::string content(5000, 'r');
    WriteHostFile(Under("/Tone.wav"), content);
    ASSERT_TRUE(CreateDirectoryW(u"\\Sounds", nullptr));
    WriteHostFile(Under("/Sounds/a.wav"), "a");
    ASSERT_EQ(symlink(Under("/Tone.wav").c_str(), Under("/link.wav").c_str()), 0);
    struct Row {
        const char* label;
        const char16_t* path;
        DWORD error;       // after the call
        long openCalls;    // the open fault point's calls
        const char* reads; // what the file holds, or null when it does not open
    };
    // The open point is counted once for a path that maps to something, even if that turns out to
    // be missing or a folder. It is not reached when the mapping itself refuses the path, as with
    // dot-dot above the root or a question mark in a name, so those rows expect 0.
    const Row rows[] = {
        {"as given", u"\\Tone.wav", ERROR_SUCCESS, 1, "tone"},
        {"another case", u"\\TONE.WAV", ERROR_SUCCESS, 1, "tone"},
        {"through a folder of another case", u"\\SOUNDS\\A.wav", ERROR_SUCCESS, 1, "a"},
        {"a link to a file", u"\\link.wav", ERROR_SUCCESS, 1, "tone"},
        {"a folder", u"\\Sounds", ERROR_ACCESS_DENIED, 1, nullptr},
        {"the root", u"\\", ERROR_ACCESS_DENIED, 1, nullptr},
        {"missing", u"\\none.wav", ERROR_FILE_NOT_FOUND, 1, nullptr},
        {"in a missing folder", u"\\none\\a.wav", ERROR_PATH_NOT_FOUND, 1, nullptr},
        {"above the root", u"\\..\\Tone.wav", ERROR_PATH_NOT_FOUND, 0, nullptr},
        {"a refused name", u"\\To?ne.wav", ERROR_INVALID_NAME, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The counter runs on from row to row, so only the difference belongs to this call.
        const long calls = ce::testing::CallCount(ce::testing::kFileOpen);
        SetLastError(kUntouched);
        HANDLE h = CreateFileW(row.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(ce::testing::CallCount(ce::testing::kFileOpen) - calls, row.openCalls);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, row.reads != nullptr);
        if (h == INVALID_HANDLE_VALUE)
            continue;
        // "tone" is a key for the 5000 bytes in `content`. Other values in the table are the
        // content itself, such as "a".
        const std::string expected = std::string(row.reads) == "tone" ? content : row.reads;
        std::string got(8192, '\0');
        DWORD done = kUntouched;
        ASSERT_TRUE(ReadFile(h, got.data(), 4096, &done, nullptr));
        ASSERT_EQ(done, std::min<DWORD>(4096, static_cast<DWORD>(expected.size())));
        DWORD more = kUntouched;
        // Reads on behind the first part, so `got` holds the file in one piece: at 4096 for the
        // long one. For "a" the first read has already taken the only byte and this one gives 0.
        // The third read writes over the start of the buffer, so it has to come after the
        // comparison.
        ASSERT_TRUE(ReadFile(h, got.data() + done, 4096, &more, nullptr));
        EXPECT_EQ(got.substr(0, done + more), expected);
        ASSERT_TRUE(ReadFile(h, got.data(), 4096, &more, nullptr));
        EXPECT_EQ(more, 0u) << "the end";
        EXPECT_TRUE(CloseHandle(h));
    }
    // A failing open fails the call once, both ways, and the next one works.
    for (const char16_t* path : {u"\\Tone.wav", u"\\tone.WAV"}) {
        // The two paths are the ones from the table that open directly and by a search without
        // case. A single injection for each shows that a failed direct open is not quietly tried
        // again by the other way, which would hide the error from the caller.
        const long injected = ce::testing::FaultsInjected(ce::testing::kFileOpen);
        ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kFileOpen, 1));
        SetLastError(kUntouched);
        EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
        EXPECT_EQ(ce::testing::FaultsInjected(ce::testing::kFileOpen) - injected, 1);
        ce::testing::DisarmAllFaults();
        HANDLE h = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
}

// A file opened for reading again after a close is read as the path names it
// now: whatever changed it in between, in place or by another file taking its
// name, here or in another process, and each read starts at its beginning.
TEST_F(FilesTest, AFileOpenedForReadingAgainIsReadAsItIsNow) {
    const std::string tone = Under("/Tone.wav");
    const std::string other = Under("/other.wav");
    // Returns the content, or "(none)" if the open fails, so a table row can hold either in one
    // field. The last error is copied right after the open, before reads and the close can change
    // it. The lambda returns a string, so it must use EXPECT: ASSERT works only where nothing is
    // returned.
    auto readAll = [](const char16_t* path, DWORD* error) -> std::string {
        SetLastError(kUntouched);
        HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        *error = GetLastError();
        if (h == INVALID_HANDLE_VALUE)
            return "(none)";
        std::string bytes;
        char chunk[4096];
        DWORD got = 0;
        // Stops on a failed read as well as at the end of the file, so a failure shows as content
        // that is too short and not as an endless loop.
        while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0)
            bytes.append(chunk, got);
        EXPECT_TRUE(CloseHandle(h));
        return bytes;
    };
    struct Row {
        const char* label;
        std::function<void()> change;
        const char16_t* path;
        const char* reads; // "(none)" when the open fails
        DWORD error;
    };
    // Each row starts from what the previous one left in Tone.wav. "first tone" and "other tone"
    // are both 10 bytes, so the size cannot give the change away. The appended text then makes
    // "other tone and more", and cutting it to 5 bytes leaves "other". A rename brings in a
    // different file under the same name, while the shell's ">" empties and refills the one that
    // is there.
    const Row rows[] = {
        {"unchanged", [] {}, u"\\Tone.wav", "first tone", ERROR_SUCCESS},
        {"unchanged, another case", [] {}, u"\\TONE.wav", "first tone", ERROR_SUCCESS},
        {"rewritten in place, same size", [&] { WriteHostFile(tone, "other tone"); }, u"\\Tone.wav",
         "other tone", ERROR_SUCCESS},
        {"grown in place",
         [&] {
             std::FILE* f = std::fopen(tone.c_str(), "ab");
             std::fputs(" and more", f);
             std::fclose(f);
         },
         u"\\Tone.wav", "other tone and more", ERROR_SUCCESS},
        {"cut short in place", [&] { ASSERT_EQ(truncate(tone.c_str(), 5), 0); }, u"\\Tone.wav",
         "other", ERROR_SUCCESS},
        {"replaced by another file",
         [&] {
             WriteHostFile(other, "renamed over");
             ASSERT_EQ(std::rename(other.c_str(), tone.c_str()), 0);
         },
         u"\\Tone.wav", "renamed over", ERROR_SUCCESS},
        {"removed and made again",
         [&] {
             ASSERT_EQ(unlink(tone.c_str()), 0);
             WriteHostFile(tone, "made again");
         },
         u"\\Tone.wav", "made again", ERROR_SUCCESS},
        {"written by another process",
         [&] { ASSERT_EQ(std::system(("printf 'from a shell' > '" + tone + "'").c_str()), 0); },
         u"\\Tone.wav", "from a shell", ERROR_SUCCESS},
        {"replaced by another process",
         [&] {
             ASSERT_EQ(std::system(("printf 'moved in' > '" + other + "' && mv '" + other + "' '" +
                                    tone + "'")
                                       .c_str()),
                       0);
         },
         u"\\Tone.wav", "moved in", ERROR_SUCCESS},
        {"a link turned to another file",
         [&] {
             WriteHostFile(other, "the other");
             ASSERT_EQ(unlink(Under("/link.wav").c_str()), 0);
             ASSERT_EQ(symlink(other.c_str(), Under("/link.wav").c_str()), 0);
         },
         u"\\link.wav", "the other", ERROR_SUCCESS},
        {"removed", [&] { ASSERT_EQ(unlink(tone.c_str()), 0); }, u"\\Tone.wav", "(none)",
         ERROR_FILE_NOT_FOUND},
        {"a folder in its place", [&] { ASSERT_EQ(mkdir(tone.c_str(), 0777), 0); }, u"\\Tone.wav",
         "(none)", ERROR_ACCESS_DENIED},
    };
    WriteHostFile(tone, "first tone");
    ASSERT_EQ(symlink(tone.c_str(), Under("/link.wav").c_str()), 0);
    DWORD error;
    // Both names are read before the first change, so anything kept from an earlier open is
    // already there to be caught out by the table.
    ASSERT_EQ(readAll(u"\\Tone.wav", &error), "first tone");
    ASSERT_EQ(readAll(u"\\link.wav", &error), "first tone");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Two opens and closes right before the change bring any remembered state up to date. The
        // read after the change can then be right only if the file is looked at again. The last
        // row has "(none)" both times, since the file was removed by the row before.
        ASSERT_EQ(readAll(row.path, &error), readAll(row.path, &error)) << "read twice";
        row.change();
        EXPECT_EQ(readAll(row.path, &error), row.reads);
        EXPECT_EQ(error, row.error);
    }

    // Two handles of one file at once each read it from its start.
    WriteHostFile(other, "two at once");
    HANDLE a = CreateFileW(u"\\other.wav", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    char first[4] = {};
    DWORD got = 0;
    // Takes "two" and stays open. The next two reads of the whole file start at its beginning, and
    // this handle must then go on with " at", which shows that each handle has a position of its
    // own.
    ASSERT_TRUE(ReadFile(a, first, 3, &got, nullptr));
    EXPECT_EQ(readAll(u"\\other.wav", &error), "two at once");
    EXPECT_EQ(readAll(u"\\other.wav", &error), "two at once");
    ASSERT_TRUE(ReadFile(a, first, 3, &got, nullptr));
    EXPECT_EQ(std::string(first, got), " at");
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(readAll(u"\\other.wav", &error), "two at once");
}

TEST_F(FilesTest, HandlesReadWriteSeekAndClose) {
    HANDLE h = CreateFileW(u"\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = kUntouched;
    // The zero byte and the "\n" make sure the data goes out by count and unchanged: writing by
    // handle does no text conversion and does not stop at a zero, so the size stays 8.
    ASSERT_TRUE(WriteFile(h, "abc\0\ndef", 8, &done, nullptr));
    EXPECT_EQ(done, 8u);
    DWORD high = kUntouched;
    EXPECT_EQ(GetFileSize(h, &high), 8u);
    EXPECT_EQ(high, 0u);
    // Four back from the end of 8 bytes is offset 4, where "\ndef" begins. The read below asks for
    // 16 bytes and gets those 4, which is a success and not an error.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 4u);
    char got[16] = {};
    ASSERT_TRUE(ReadFile(h, got, sizeof got, &done, nullptr));
    EXPECT_EQ(std::string(got, done), "\ndef");
    ASSERT_TRUE(ReadFile(h, got, sizeof got, &done, nullptr)); // end of file
    EXPECT_EQ(done, 0u);
    SetLastError(kUntouched);
    // 0xFFFFFFFF could also be the low half of a valid position in a very large file, so the
    // return value alone does not prove a failure. The last error has to have changed as well.
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_NE(GetLastError(), kUntouched);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 8u); // a refused move moves nothing
    ASSERT_TRUE(CloseHandle(h));

    // A read-only handle cannot write; a closed one is refused everywhere.
    h = CreateFileW(u"\\data.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetLastError(kUntouched);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(h));
    // The length is given because building the string from the literal alone would stop at the
    // zero byte and compare three bytes instead of eight.
    EXPECT_EQ(ReadDeviceFile(u"\\data.bin"), std::string("abc\0\ndef", 8));

    struct Row {
        const char* label;
        HANDLE handle;
    };
    // `h` still holds the old value of a handle that has been closed, so the first row checks that
    // a used-up handle is refused in the same way as one that never named a file.
    const Row rows[] = {{"closed", h}, {"null", nullptr}, {"invalid", INVALID_HANDLE_VALUE}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kUntouched);
        EXPECT_FALSE(ReadFile(row.handle, got, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kUntouched);
        EXPECT_FALSE(CloseHandle(row.handle));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetFileSize(row.handle, nullptr), INVALID_FILE_SIZE);
    }
}

// Share modes, as the device's file system (and Wine) keep them: each open
// must allow the other's access; an open file is neither deleted nor moved.
TEST_F(FilesTest, ShareModesBindEveryHandleOfTheFile) {
    WriteHostFile(Under("/shared.txt"), "kept");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
    constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Row {
        const char* label;
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        DWORD secondDisposition;
        bool allowed;
    } rows[] = {
        {"two readers sharing reads", R, SR, R, SR, OPEN_EXISTING, true},
        {"reader that shares nothing", R, 0, R, SR, OPEN_EXISTING, false},
        {"writer beside a reader sharing reads only", R, SR, W, SR, OPEN_EXISTING, false},
        {"writer beside a reader sharing writes", R, SR | SW, W, SR, OPEN_EXISTING, true},
        {"reader that refuses the writer's access", W, SR | SW, R, SR, OPEN_EXISTING, false},
        {"truncation refused before it truncates", R, SR, W, SR | SW, CREATE_ALWAYS, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        HANDLE first = CreateFileW(u"\\shared.txt", r.firstAccess, r.firstShare, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        SetLastError(kUntouched);
        HANDLE second = CreateFileW(u"\\shared.txt", r.secondAccess, r.secondShare, nullptr,
                                    r.secondDisposition, 0, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, r.allowed);
        // Closed before the delete and the move are tried, so the first handle alone has to be
        // enough to block them.
        if (second != INVALID_HANDLE_VALUE)
            CloseHandle(second);
        else
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        // Whatever the share mode, an open file is neither deleted nor moved.
        EXPECT_FALSE(DeleteFileW(u"\\shared.txt"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(MoveFileW(u"\\shared.txt", u"\\moved.txt"));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_TRUE(CloseHandle(first));
        // In the CREATE_ALWAYS row this shows that the share check comes before the emptying: the
        // refused open would otherwise have left an empty file.
        EXPECT_EQ(ReadHostFile(Under("/shared.txt")), "kept");
    }
    // Closed, the file may go.
    EXPECT_TRUE(MoveFileW(u"\\shared.txt", u"\\moved.txt"));
    EXPECT_TRUE(DeleteFileW(u"\\moved.txt"));
}

TEST_F(FilesTest, FaultPointsFailTheirCallAndLeaveTheFile) {
    WriteHostFile(Under("/f.dat"), "old");
    // Each call reports whether it claimed success; `error` is the last error
    // right after it.
    using Call = std::function<bool(HANDLE, DWORD & error)>;
    struct Row {
        const char* label;
        const char* point;
        DWORD error;
        Call call;
    };
    const Row rows[] = {
        {"open", ce::testing::kFileOpen, ERROR_GEN_FAILURE,
         [](HANDLE, DWORD& error) {
             // The loop still holds this file open sharing nothing, and CREATE_ALWAYS would empty
             // it. GEN_FAILURE therefore shows that the fault answers ahead of the sharing check,
             // and the "old" read at the end of the row shows that it comes before any truncation.
             HANDLE h =
                 CreateFileW(u"\\f.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             error = GetLastError();
             return h != INVALID_HANDLE_VALUE && CloseHandle(h);
         }},
        {"write", ce::testing::kFileWrite, ERROR_WRITE_FAULT,
         [](HANDLE h, DWORD& error) {
             // Preset to a value that is not zero, so the write passes for failed only if it also
             // sets the count to 0. A caller that looks at the count alone must not believe that
             // bytes were written.
             DWORD done = kUntouched;
             BOOL ok = WriteFile(h, "new", 3, &done, nullptr);
             error = GetLastError();
             return ok || done != 0;
         }},
        {"read", ce::testing::kFileRead, ERROR_READ_FAULT,
         [](HANDLE h, DWORD& error) {
             char got[4] = {};
             DWORD done = kUntouched;
             bool ok = ReadFile(h, got, 3, &done, nullptr) || done != 0;
             error = GetLastError();
             // The position stays: the next read sees the start.
             EXPECT_TRUE(ReadFile(h, got, 3, &done, nullptr));
             EXPECT_EQ(std::string(got, done), "old");
             return ok;
         }},
        {"close", ce::testing::kFileClose, ERROR_GEN_FAILURE,
         [](HANDLE h, DWORD& error) {
             bool ok = CloseHandle(h) != FALSE;
             error = GetLastError();
             // The handle is released even so.
             EXPECT_FALSE(CloseHandle(h));
             EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
             return ok;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Opened before the fault is armed, as the open point is itself one of the faults and
        // would otherwise hit this call instead of the row's.
        HANDLE h = CreateFileW(u"\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));
        DWORD error = kUntouched;
        EXPECT_FALSE(row.call(h, error));
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), 1);
        // The close row has already released its handle, failure or not, so a second close here
        // would be refused.
        if (row.point != ce::testing::kFileClose) {
            EXPECT_TRUE(CloseHandle(h));
        }
        EXPECT_EQ(ReadHostFile(Under("/f.dat")), "old");
    }
}

// A folder listing that fails says nothing about the name looked for: the
// call fails with the host's error instead of taking the file for missing
// (which made a write add a twin beside the file under another case).
TEST_F(FilesTest, AFolderThatCannotBeListedHidesNoTwin) {
    struct Row {
        const char* label;
        std::function<bool(const std::u16string&)> call; // true when the call claims success
    };
    const Row rows[] = {
        {"CreateFileW",
         [](const std::u16string& path) {
             HANDLE h =
                 CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
             return h != INVALID_HANDLE_VALUE && CloseHandle(h);
         }},
        {"ce_wfopen",
         [](const std::u16string& path) {
             CE_FILE* f = ce_wfopen(path.c_str(), u"w");
             return f && ce_fclose(f) == 0;
         }},
        {"GetFileAttributesW",
         [](const std::u16string& path) {
             return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
         }},
        {"DeleteFileW",
         [](const std::u16string& path) { return DeleteFileW(path.c_str()) != FALSE; }},
    };
    // Gives every row its own folder, /Unlisted0 to /Unlisted3. With a shared one, a listing made
    // in an earlier row could answer from memory and the fault would never be met.
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A folder of its own, not listed before, so the name must be searched.
        const std::string folder = "/Unlisted" + std::to_string(n++);
        ASSERT_EQ(mkdir(Under(folder).c_str(), 0777), 0);
        WriteHostFile(Under(folder + "/f.dat"), "old");
        // Builds the device path from the host one by skipping the leading "/" and widening each
        // character, so "/Unlisted0" becomes u"\\Unlisted0". This holds only because the name is
        // plain ASCII.
        const std::u16string device = u"\\" + std::u16string(folder.begin() + 1, folder.end());
        ASSERT_TRUE(
            ce::testing::ArmFault(ce::testing::kFileList, 1, ce::testing::FaultMode::Persistent));
        SetLastError(kUntouched);
        EXPECT_FALSE(row.call(device + u"\\F.DAT"));
        EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
        // At least one, since the fault stays armed until it is taken off and the number of
        // listings tried is no part of the rule.
        EXPECT_GE(ce::testing::FaultsInjected(ce::testing::kFileList), 1);
        // The exact name needs no listing.
        EXPECT_NE(GetFileAttributesW((device + u"\\f.dat").c_str()), INVALID_FILE_ATTRIBUTES);
        // With the fault gone, the same capitals have to find the file. This shows that the failed
        // listing was not remembered as an empty folder, which would hide the file from later
        // calls too.
        ce::testing::DisarmFault(ce::testing::kFileList);
        EXPECT_FALSE(HostFileExists(Under(folder + "/F.DAT")));
        EXPECT_EQ(ReadHostFile(Under(folder + "/f.dat")), "old");
        EXPECT_NE(GetFileAttributesW((device + u"\\F.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(FilesTest, HostWriteFailureIsReported) {
    if (!HostFileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this host";
    // Writing to /dev/full always fails for lack of space, so the link gives a real host error
    // without filling a disk. OPEN_EXISTING is used so that the open itself has nothing to make or
    // empty.
    ASSERT_EQ(symlink("/dev/full", Under("/full.dat").c_str()), 0);
    HANDLE h = CreateFileW(u"\\full.dat", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = kUntouched;
    SetLastError(kUntouched);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    // Nothing was written, so the count must be set to 0 and not left at the marker.
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(GetLastError(), 112u); // ERROR_DISK_FULL
    EXPECT_TRUE(CloseHandle(h));
}

} // namespace
