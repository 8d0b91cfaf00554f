// The C library's file streams: the bytes that reach the file in each mode,
// line reading, the open rules and the fault points.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

using ulctest::DeviceTest;
using ulctest::HostFileExists;
using ulctest::ReadHostFile;
using ulctest::WriteHostFile;

// Put into the last error before a call, so that the code read afterwards must have been set by
// that call.
constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr DWORD kErrorDiskFull = 112;

// A stream a child process leaves open when it exits (held here, so that a
// leak check at the exit does not count it).
CE_FILE* g_leftOpen = nullptr;

class StreamsTest : public DeviceTest {
  protected:
    // Gives the host path of a device file by plain joining, so the argument has to start with a
    // slash: "/out.txt" here is "\\out.txt" to the stream calls.
    std::string Under(const std::string& relative) const { return ce::DeviceRoot() + relative; }
};

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Every row writes through one open stream and is judged by the call's return value and by the
// file's bytes after the close. The return value counts characters before conversion, so it stays
// the same when a line feed becomes two bytes.
TEST_F(StreamsTest, WritesTheBytesOfEachMode) {
    // Long enough to leave the formatter's stack buffer and the writer's chunk;
    // the odd lead character puts a CR LF across a chunk's end.
    const std::u16string longWide(1500, u'\u00E9');
    // After a one-byte lead, each CR falls on an odd offset and its LF on the next even one, so
    // any chunk of even size ends between the two.
    const std::string longNarrow(3000, '\n');
    // Eight characters at a time where the processor has SSE2: an LF, a
    // character past ASCII and one beyond Windows-1252 at each place of a
    // group of eight, in runs of 17 that leave a tail after two groups.
    std::u16string eights;
    std::string eightsBytes;
    const std::pair<char16_t, const char*> specials[] = {
        {u'\n', "\r\n"}, {u'\u00E9', "\xE9"}, {u'\u4E2D', "?"}};
    // Three specials at 17 places in runs of 17 make 867 characters. Each LF adds a CR, so the
    // file has 17 bytes more, 884, while the call must still return 867. As 17 is one more than
    // two groups of eight, each run also starts one place later within a group than the run
    // before.
    for (const auto& [special, bytes] : specials)
        for (size_t place = 0; place <= 16; ++place)
            for (size_t i = 0; i < 17; ++i) {
                const bool here = i == place;
                eights += here ? special : static_cast<char16_t>(u'a' + i);
                eightsBytes +=
                    here ? std::string(bytes) : std::string(1, static_cast<char>('a' + i));
            }
    // Runs of 9 to 15 characters, each a string of its own: after a group
    // of eight the tail is taken as the run's last eight where they are
    // plain, so a special character in the tail (or none) at each place.
    std::vector<std::u16string> tails;
    std::string tailsBytes;
    for (const auto& [special, bytes] : specials)
        for (size_t n = 9; n < 16; ++n)
            for (size_t place = 0; place <= n; ++place) { // n: none
                // When place equals n no index matches, and the run stays plain.
                std::u16string run;
                for (size_t i = 0; i < n; ++i) {
                    const bool here = i == place;
                    run += here ? special : static_cast<char16_t>(u'A' + i);
                    tailsBytes +=
                        here ? std::string(bytes) : std::string(1, static_cast<char>('A' + i));
                }
                // The bar comes from the format "%s|" and not from the run, so only the expected
                // bytes get it.
                tailsBytes += '|';
                tails.push_back(std::move(run));
            }

    struct Row {
        const char* label;
        const char16_t* mode;
        std::function<int(CE_FILE*)> write; // returns what the write call returned
        int result;
        std::string bytes; // the whole file afterwards
    };
    // The wide and narrow print rows add a CR before each LF in text mode. The ce_fwrite rows
    // expect their bytes unchanged in either mode, and their result counts whole items: six bytes
    // as two items of three give 2.
    const Row rows[] = {
        {"wide text", u"w",
         [](CE_FILE* f) {
             // Eleven characters: four letters, LF, "42", the bar, one more letter, CR and LF. The
             // letter that Windows-1252 lacks becomes "?", and the last LF gets its CR although
             // one already stands before it, hence "\r\r\n".
             return ce_fwprintf(f, u"A\u00E9\u20AC\u4E2D\n%d|%s\r\n", 42, u"\u0152");
         },
         11, "A\xE9\x80?\r\n42|\x8C\r\r\n"},
        {"wide binary", u"wb",
         [](CE_FILE* f) { return ce_fwprintf(f, u"A\u00E9\u20AC\u4E2D\n%d", 42); }, 7,
         "A\xE9\x80?\n42"},
        {"wide text, explicit t", u"wt", [](CE_FILE* f) { return ce_fwprintf(f, u"\n\n"); }, 2,
         "\r\n\r\n"},
        {"wide long line", u"w",
         [&](CE_FILE* f) { return ce_fwprintf(f, u"%s\n", longWide.c_str()); }, 1501,
         std::string(1500, '\xE9') + "\r\n"},
        {"wide many line ends", u"w",
         [](CE_FILE* f) { return ce_fwprintf(f, u"x%s", std::u16string(700, u'\n').c_str()); }, 701,
         "x" + Repeat("\r\n", 700)},
        {"narrow text", u"w", [](CE_FILE* f) { return ce_fprintf(f, "x\ny%s\n", "\xE9z"); }, 6,
         "x\r\ny\xE9z\r\n"},
        {"narrow binary", u"wb", [](CE_FILE* f) { return ce_fprintf(f, "x\ny\r\n"); }, 5,
         "x\ny\r\n"},
        {"narrow long", u"w", [&](CE_FILE* f) { return ce_fprintf(f, "x%s", longNarrow.c_str()); },
         3001, "x" + Repeat("\r\n", 3000)},
        {"raw bytes, text mode", u"w",
         [](CE_FILE* f) { return static_cast<int>(ce_fwrite("a\nb\r\n\0\xFF", 1, 7, f)); }, 7,
         std::string("a\nb\r\n\0\xFF", 7)},
        {"raw items, binary", u"wb",
         [](CE_FILE* f) { return static_cast<int>(ce_fwrite("\n\n\n\n\n\n", 3, 2, f)); }, 2,
         "\n\n\n\n\n\n"},
        {"wide lines of text and %s, null and empty strings", u"w",
         [](CE_FILE* f) {
             // A null string prints as "(null)" and an empty one as nothing: 2 characters for
             // "N;", 6 for "(null)", 1 for the colon, 2 letters and the LF make 12.
             return ce_fwprintf(f, u"%s;%s:%s%s\n", u"N", static_cast<const WCHAR*>(nullptr), u"",
                                u"\u00E9\u20AC");
         },
         12, "N;(null):\xE9\x80\r\n"},
        // ASCII goes four characters at a time: an LF or a character past
        // ASCII at each place of a group of four, and a run across chunks.
        {"wide plain text in fours", u"w",
         [](CE_FILE* f) {
             // U+007F goes out as it is, but U+0080 becomes "?" because byte 0x80 is the euro sign
             // in Windows-1252. The expected literal is split after \xE9, since a hex escape would
             // otherwise swallow the c, d, e and f that follow.
             return ce_fwprintf(f, u"%s|%s", u"abcd\nbcd\u00E9cdefgh\u20ACi\u4E2Djklm\n\n",
                                u"\x7F\x80yz");
         },
         29,
         "abcd\r\nbcd\xE9"
         "cdefgh\x80i?jklm\r\n\r\n|\x7F?yz"},
        {"wide plain text in eights", u"w",
         [&](CE_FILE* f) { return ce_fwprintf(f, u"%s", eights.c_str()); },
         static_cast<int>(eights.size()), eightsBytes},
        {"wide plain runs with tails", u"w",
         [&](CE_FILE* f) {
             int sum = 0;
             for (const std::u16string& run : tails) {
                 const int n = ce_fwprintf(f, u"%s|", run.c_str());
                 // A failed write ends the row at once with its negative result, so it can't be
                 // hidden in the sum.
                 if (n < 0)
                     return n;
                 sum += n;
             }
             return sum;
         },
         [&] {
             // Works out the expected sum on the spot: each run's length plus one for its bar,
             // 3633 over the 273 runs.
             int characters = 0;
             for (const std::u16string& run : tails)
                 characters += static_cast<int>(run.size()) + 1;
             return characters;
         }(),
         tailsBytes},
        {"wide long ASCII line", u"w",
         [](CE_FILE* f) { return ce_fwprintf(f, u"%s\n", std::u16string(1501, u'a').c_str()); },
         1502, std::string(1501, 'a') + "\r\n"},
        {"narrow null string", u"wb",
         [](CE_FILE* f) { return ce_fprintf(f, "%s|%s", static_cast<const char*>(nullptr), "a"); },
         8, "(null)|a"},
        {"more strings than the plain path takes", u"w",
         [](CE_FILE* f) {
             // Nine different digits, so that a string that is dropped, repeated or out of order
             // would show in the file.
             return ce_fwprintf(f, u"%s%s%s%s%s%s%s%s%s", u"1", u"2", u"3", u"4", u"5", u"6", u"7",
                                u"8", u"9");
         },
         9, "123456789"},
        {"a lone % at the end", u"w", [](CE_FILE* f) { return ce_fwprintf(f, u"a%s%", u"b"); }, 2,
         "ab"},
        {"append", u"a", [](CE_FILE* f) { return ce_fwprintf(f, u"new\n"); }, 4, "old\r\nnew\r\n"},
        {"w truncates", u"w", [](CE_FILE* f) { return ce_fwprintf(f, u"n"); }, 1, "n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Every row starts from the same old content: the append row must keep it and the "w" and
        // "wb" rows must lose it.
        WriteHostFile(Under("/out.txt"), "old\r\n");
        // The name differs in case from the host file written above, so the open has to find that
        // file and not make a second one.
        CE_FILE* f = ce_wfopen(u"\\OUT.txt", row.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(row.write(f), row.result);
        EXPECT_EQ(ce_ferror(f), 0);
        EXPECT_EQ(ce_fclose(f), 0);
        // Read only after the close, as an open stream may still hold bytes back.
        EXPECT_EQ(ReadHostFile(Under("/out.txt")), row.bytes);
    }
}

TEST_F(StreamsTest, OpenFollowsTheModeAndTheReadOnlyAttribute) {
    WriteHostFile(Under("/locked.txt"), "keep");
    ASSERT_TRUE(SetFileAttributesW(u"\\locked.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));

    struct Row {
        const char* label;
        const char16_t* path;
        const char16_t* mode;
        DWORD error; // ERROR_SUCCESS when the open succeeds
    };
    // A missing last part of the path and a missing folder before it give different errors. The
    // row with the name in capitals must meet the same read-only attribute as the others.
    const Row rows[] = {
        {"read a read-only file", u"\\locked.txt", u"r", ERROR_SUCCESS},
        {"write a read-only file", u"\\locked.txt", u"w", ERROR_ACCESS_DENIED},
        {"append to a read-only file", u"\\LOCKED.TXT", u"ab", ERROR_ACCESS_DENIED},
        {"update a read-only file", u"\\locked.txt", u"r+", ERROR_ACCESS_DENIED},
        {"a folder", u"\\Folder", u"r", ERROR_ACCESS_DENIED},
        {"missing file", u"\\none.txt", u"r", ERROR_FILE_NOT_FOUND},
        {"missing folder", u"\\none\\new.txt", u"w", ERROR_PATH_NOT_FOUND},
        {"unknown mode", u"\\new.txt", u"x", ERROR_INVALID_PARAMETER},
        {"unknown flag", u"\\new.txt", u"wz", ERROR_INVALID_PARAMETER},
        {"refused name", u"\\a?.txt", u"w", ERROR_INVALID_NAME},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetLastError(kUntouched);
        CE_FILE* f = ce_wfopen(row.path, row.mode);
        if (row.error == ERROR_SUCCESS) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(ce_fclose(f), 0);
        } else {
            EXPECT_EQ(f, nullptr);
            EXPECT_EQ(GetLastError(), row.error);
        }
        // Checked after every row, because a refused open must have no effect either: "w" must not
        // have emptied the read-only file before the refusal, and a bad mode must not have created
        // the new one.
        EXPECT_EQ(ReadHostFile(Under("/locked.txt")), "keep");
        EXPECT_FALSE(HostFileExists(Under("/new.txt")));
    }
}

TEST_F(StreamsTest, ReadsLinesWithTheModesLineEnds) {
    // Holds a CR LF, a lone CR, a lone LF and an end without a line end. Only LF ends a line; text
    // mode folds CR LF into LF, binary mode keeps the CR, and a lone CR stays in both. Byte 0x81
    // comes back as U+0081.
    const std::string bytes = "one\r\ntwo\rthree\n\xE9\x80\x81";
    struct Row {
        const char* label;
        const char16_t* mode;
        std::string bytes;
        // Counts the terminator, so 4 gives at most three characters a call: "abcdef\r\ng" is read
        // as "abc", "def", "\n" and "g", the folded line end being one character. It must not
        // exceed the 64 of the buffer below.
        int capacity;
        std::vector<std::u16string> lines;
    };
    const Row rows[] = {
        {"text", u"r", bytes, 64, {u"one\n", u"two\rthree\n", u"\u00E9\u20AC\u0081"}},
        {"binary", u"rb", bytes, 64, {u"one\r\n", u"two\rthree\n", u"\u00E9\u20AC\u0081"}},
        {"short buffer", u"r", "abcdef\r\ng", 4, {u"abc", u"def", u"\n", u"g"}},
        {"CR at the end", u"r", "x\r", 64, {u"x\r"}},
        {"empty", u"r", "", 64, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        WriteHostFile(Under("/in.txt"), row.bytes);
        CE_FILE* f = ce_wfopen(u"\\in.txt", row.mode);
        ASSERT_NE(f, nullptr);
        std::vector<std::u16string> lines;
        WCHAR buffer[64];
        while (ce_fgetws(buffer, row.capacity, f))
            lines.emplace_back(buffer);
        EXPECT_EQ(lines, row.lines);
        // A null from ce_fgetws means either the end or an error; these two checks make sure that
        // it was the end.
        EXPECT_NE(ce_feof(f), 0);
        EXPECT_EQ(ce_ferror(f), 0);
        EXPECT_EQ(ce_fclose(f), 0);
    }
}

TEST_F(StreamsTest, FaultPointsFailTheirCall) {
    WriteHostFile(Under("/data.txt"), "line\r\n");
    struct Row {
        const char* label;
        const char* point;
        // Append modes let the write rows keep "line", so the final bytes show both that "lost"
        // never arrived and that the later write did.
        const char16_t* mode;
        // Returns true when the faulted call claimed success.
        std::function<bool(CE_FILE*)> call;
        const char* bytes; // the file afterwards
        bool setsError;    // ce_ferror afterwards
    };
    const Row rows[] = {
        {"wide write", ce::testing::kFileWrite, u"a",
         [](CE_FILE* f) { return ce_fwprintf(f, u"lost\n") != -1; }, "line\r\nafter\r\n", true},
        {"narrow write", ce::testing::kFileWrite, u"a",
         [](CE_FILE* f) { return ce_fprintf(f, "lost\n") != -1; }, "line\r\nafter\r\n", true},
        {"raw write", ce::testing::kFileWrite, u"ab",
         [](CE_FILE* f) { return ce_fwrite("lost", 1, 4, f) != 0; }, "line\r\nafter\n", true},
        {"raw read", ce::testing::kFileRead, u"r",
         [](CE_FILE* f) {
             char got[4];
             return ce_fread(got, 1, 4, f) != 0;
         },
         "line\r\n", true},
        {"line read", ce::testing::kFileRead, u"r",
         [](CE_FILE* f) {
             WCHAR got[8];
             return ce_fgetws(got, 8, f) != nullptr;
         },
         "line\r\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        WriteHostFile(Under("/data.txt"), "line\r\n");
        CE_FILE* f = ce_wfopen(u"\\data.txt", row.mode);
        ASSERT_NE(f, nullptr);
        // Armed after the open, so that the row's own call is the one to meet the fault.
        ASSERT_TRUE(ce::testing::ArmFault(row.point, 1));
        EXPECT_FALSE(row.call(f));
        EXPECT_EQ(ce_ferror(f) != 0, row.setsError);
        EXPECT_EQ(ce::testing::FaultsInjected(row.point), 1);
        ce::testing::ResetPlatform();
        // The fault was one call only: the stream still works.
        if (row.point == ce::testing::kFileWrite) {
            // Six characters in every mode, but the file gets "after\r\n" in text mode and
            // "after\n" in the "ab" row.
            EXPECT_EQ(ce_fwprintf(f, u"after\n"), 6);
        } else {
            WCHAR got[8];
            EXPECT_NE(ce_fgetws(got, 8, f), nullptr);
            // The whole line is still there, so the faulted read took nothing from the stream.
            EXPECT_EQ(std::u16string(got), u"line\n");
        }
        EXPECT_EQ(ce_fclose(f), 0);
        EXPECT_EQ(ReadHostFile(Under("/data.txt")), row.bytes);
    }

    // A failed open leaves no file; a failed close still frees the stream (the
    // fixture checks the heap) and reports -1.
    ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kFileOpen, 1));
    SetLastError(kUntouched);
    EXPECT_EQ(ce_wfopen(u"\\new.txt", u"w"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_FALSE(HostFileExists(Under("/new.txt")));
    // Opening the same name again succeeds because the fault was used up by the call before.
    CE_FILE* f = ce_wfopen(u"\\new.txt", u"w");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(ce::testing::ArmFault(ce::testing::kFileClose, 1));
    SetLastError(kUntouched);
    // The stream is gone even though the close failed, so f must not be used or closed again after
    // this.
    EXPECT_EQ(ce_fclose(f), -1);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(ce::testing::FaultsInjected(ce::testing::kFileClose), 1);
}

TEST_F(StreamsTest, HostWriteFailureIsNeverSuccess) {
    // On Linux each write to this device fails for lack of space, which gives a real host error
    // without filling a disk.
    if (!HostFileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this host";
    // The link puts the device inside the emulated root, where a device path can reach it.
    ASSERT_EQ(symlink("/dev/full", Under("/full.txt").c_str()), 0);
    const std::string big(64 * 1024, 'x');

    struct Row {
        const char* label;
        std::function<bool(CE_FILE*)> write; // true when the write call claims success
        // Small writes are only buffered, so they claim success and leave ce_ferror clear; the
        // failure comes out at the close. The 65536-byte ones reach the host during the call and
        // must fail there.
        bool writeFails;                     // too big to stay in the host's buffer
    };
    const Row rows[] = {
        {"small wide", [](CE_FILE* f) { return ce_fwprintf(f, u"BEGIN:VCARD\n") == 12; }, false},
        {"small raw", [](CE_FILE* f) { return ce_fwrite("abc", 1, 3, f) == 3; }, false},
        {"big raw",
         [&](CE_FILE* f) { return ce_fwrite(big.data(), 1, big.size(), f) == big.size(); }, true},
        {"big wide",
         [](CE_FILE* f) {
             std::u16string text(64 * 1024, u'y');
             return ce_fwprintf(f, u"%s", text.c_str()) == static_cast<int>(text.size());
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CE_FILE* f = ce_wfopen(u"\\full.txt", u"w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(row.write(f), !row.writeFails);
        EXPECT_EQ(ce_ferror(f) != 0, row.writeFails);
        SetLastError(kUntouched);
        // The close reports the failure in all rows, also where the write has already done so, and
        // the host's lack of space arrives as the device's disk-full code.
        EXPECT_EQ(ce_fclose(f), -1);
        EXPECT_EQ(GetLastError(), kErrorDiskFull);
    }
}

// As the device's C library does, a process that ends with exit() writes out
// what its open streams still hold.
TEST_F(StreamsTest, AnExitWritesWhatOpenStreamsHold) {
    // The raw bytes follow the formatted line unconverted, so only the line's LF depends on the
    // mode; their place after it shows that both kinds of write keep their order.
    const struct {
        const char* label;
        const char16_t* mode;
        const char* bytes;
    } rows[] = {{"text", u"w", "kept\r\nraw"},
                {"binary", u"wb", "kept\nraw"},
                {"appended", u"a", "kept\r\nraw"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Removes the file of the row before, so that its bytes can't pass for this row's, above
        // all in the append row.
        unlink(Under("/exit.txt").c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must not fall back into the test runner, so it uses no assertions and reports
        // through its exit code: 0 when both writes claimed their full count, 1 otherwise.
        if (child == 0) {
            g_leftOpen = ce_wfopen(u"\\exit.txt", row.mode);
            const bool written = g_leftOpen && ce_fwprintf(g_leftOpen, u"kept\n") == 5 &&
                                 ce_fwrite("raw", 1, 3, g_leftOpen) == 3;
            // It has to be exit() and not _exit(), which would skip the exit handlers that write
            // out open streams.
            std::exit(written ? 0 : 1);
        }
        int status = 0;
        // Waiting comes before the file is read, since the held bytes are written only while the
        // child exits.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadHostFile(Under("/exit.txt")), row.bytes);
    }
}

} // namespace
