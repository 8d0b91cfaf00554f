// The black list: its file format, its node blocks, GetBlackList and faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/ULC_BlackList.h"
#include "global/ULC_Global.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"

namespace {

namespace ct = ce::testing;
using ulctest::Text;

// GetBlackList is expected to arrive at this same path by itself, so the file written here serves
// both the lists built directly and the one owned by the singleton.
const char16_t* const kPath = u"\\My Documents\\UAContents\\Blacklist.txt";

// Gives a count as four bytes, lowest first: 258 becomes 02 01 00 00. The last shift needs no
// mask, as only eight bits of the unsigned value are left.
std::string Count(uint32_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

// Each UTF-16 unit becomes two bytes, low byte first and with no terminator, whatever the host's
// own byte order: U+20AC gives AC 20.
std::string Units(const std::u16string& text) {
    std::string b;
    for (char16_t c : text) {
        b += static_cast<char>(c & 0xFF);
        b += static_cast<char>(c >> 8);
    }
    return b;
}

// One record as the client writes it.
std::string Record(const std::u16string& first, const std::u16string& second) {
    // The counts are in units, not bytes, and include zero units inside the text: the five units
    // of "ab\0cd" give a count of 5 followed by ten bytes.
    return Count(static_cast<uint32_t>(first.size())) + Units(first) +
           Count(static_cast<uint32_t>(second.size())) + Units(second);
}

// The rows below show that this byte alone makes a whole, empty list, while an empty file or
// another first byte makes Load fail with no entries.
const std::string kSignature = "\xEE";

using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Copies the texts in chain order from the head, so comparing the result checks the order of the
// entries as well as their content.
Entries EntriesOf(const ULC_BlackList& list) {
    Entries out;
    for (BlackListNode* n = list.head; n; n = n->next)
        out.emplace_back(Text(n->entry->firstText), Text(n->entry->secondText));
    return out;
}

// The links agree both ways and with the count.
void ExpectLinked(const ULC_BlackList& list) {
    // The previous pointer trails one node behind. After the loop it is the last node, or null for
    // an empty list, and tail must equal it in both cases. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    int32_t seen = 0;
    BlackListNode* previous = nullptr;
    for (BlackListNode* n = list.head; n; previous = n, n = n->next) {
        EXPECT_EQ(n->prev, previous);
        ASSERT_NE(n->entry, nullptr);
        ++seen;
    }
    EXPECT_EQ(list.tail, previous);
    EXPECT_EQ(seen, list.count);
}

class BlackListTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // CreateDirectoryW makes only the last folder of a path, so the parent has to come first.
        ASSERT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
        ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\UAContents", nullptr));
    }
    // The singleton keeps its loaded list until it is destroyed, so without this the next test
    // would see the entries of this one.
    void TearDown() override {
        ULC_Global::DestroyGlobal();
        DeviceTest::TearDown();
    }
    void WriteList(const std::string& bytes) { ulctest::WriteHostFile(Host(kPath), bytes); }
};

// Load's answer and the entries are checked apart, because damage makes Load return false yet
// leaves the records read before it in the list. A record counts only when both of its texts are
// complete.
TEST_F(BlackListTest, FileFormat) {
    const std::string abc = Record(u"abc", u"def");
    struct Row {
        const char* why;
        std::string bytes;
        bool whole;
        Entries entries;
    } rows[] = {
        {"the signature alone", kSignature, true, {}},
        {"CR LF stands for an empty second text",
         kSignature + Record(u"abc", u"\r\n"),
         true,
         {{u"abc", u""}}},
        {"two records",
         kSignature + abc + Record(u"+4477", u"x"),
         true,
         {{u"abc", u"def"}, {u"+4477", u"x"}}},
        {"an empty second text", kSignature + Record(u"a", u""), true, {{u"a", u""}}},
        {"CR LF with more is kept", kSignature + Record(u"a", u"\r\nb"), true, {{u"a", u"\r\nb"}}},
        {"texts end at a zero unit",
         kSignature + Record(std::u16string(u"ab\0cd", 5), u"x"),
         true,
         {{u"ab", u"x"}}},
        {"a first text cut to nothing is kept",
         kSignature + Record(std::u16string(u"\0a", 2), u"x"),
         true,
         {{u"", u"x"}}},
        {"non-ASCII units",
         kSignature + Record(u"J\u00f6rg \u4e2d", u"\u20ac"),
         true,
         {{u"J\u00f6rg \u4e2d", u"\u20ac"}}},
        {"an empty first text ends the load",
         kSignature + abc + Record(u"", u"x") + abc,
         false,
         {{u"abc", u"def"}}},
        {"no file content", "", false, {}},
        {"another signature", "\xEF" + abc, false, {}},
        {"a count cut short", kSignature + abc + "\x01\x00", false, {{u"abc", u"def"}}},
        {"a first text cut short",
         kSignature + abc + Count(3) + Units(u"ab"),
         false,
         {{u"abc", u"def"}}},
        {"a second count missing",
         kSignature + abc + Count(1) + Units(u"a"),
         false,
         {{u"abc", u"def"}}},
        {"a second text cut short",
         kSignature + abc + Count(1) + Units(u"a") + Count(2) + "z",
         false,
         {{u"abc", u"def"}}},
        {"a first count past the end",
         kSignature + abc + Count(0xFFFFFFFF) + Units(u"abc"),
         false,
         {{u"abc", u"def"}}},
        {"a second count past the end",
         kSignature + abc + Count(1) + Units(u"a") + Count(0x7FFFFFFF) + Units(u"b"),
         false,
         {{u"abc", u"def"}}},
        {"a count whose bytes wrap 32 bits",
         kSignature + Count(0x80000001) + Units(u"ab"),
         false,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        WriteList(row.bytes);
        // Counted before the list exists and compared after its scope ends, so the destructor must
        // give back everything, also after a load that stopped half way.
        long blocks = ct::LiveHeapBlocks();
        {
            ULC_BlackList list(kPath);
            // The constructor sets the block size, before any load; the test of the node blocks
            // relies on this ten.
            EXPECT_EQ(list.blockSize, 10);
            EXPECT_EQ(Text(list.path), kPath);
            EXPECT_EQ(list.Load(), row.whole);
            EXPECT_EQ(EntriesOf(list), row.entries);
            ExpectLinked(list);
            // A count must be checked against the bytes left before memory is taken for it. In the
            // wrapping row, 0x80000001 units of two bytes come to 2 in 32 bits, which would seem
            // to fit the four bytes of text that follow.
            EXPECT_LT(ct::LastHeapAllocationSize(), 4096u) << "no allocation for a false count";
        }
        EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    }
}

// Load returns false for a missing file even though it creates one. The new file has no signature,
// so it would fail to load as well.
TEST_F(BlackListTest, AMissingFile) {
    {
        ULC_BlackList list(kPath);
        EXPECT_FALSE(list.Load());
        EXPECT_EQ(list.count, 0);
    }
    EXPECT_TRUE(DeviceFileExists(kPath)) << "an empty file is created";
    EXPECT_EQ(ReadDeviceFile(kPath), "");
    {
        ULC_BlackList list(u"\\No Folder\\Blacklist.txt");
        EXPECT_FALSE(list.Load());
        EXPECT_EQ(list.count, 0);
    }
    // Only the file is created when missing, not its folder.
    EXPECT_FALSE(DeviceFileExists(u"\\No Folder\\Blacklist.txt"));
    ULC_BlackList unnamed(nullptr);
    EXPECT_FALSE(unnamed.Load());
    // The two opens belong to the two lists that have a path; the third list fails before it
    // reaches the file system.
    EXPECT_EQ(ct::CallCount(ct::kFileOpen), 2) << "an empty path opens nothing";
}

// Twenty-five records need three blocks of ten nodes, which leaves five nodes free. Each second
// text is CR LF, so it loads as empty and takes no buffer.
TEST_F(BlackListTest, NodesComeFromBlocks) {
    std::string bytes = kSignature;
    for (int i = 0; i < 25; ++i)
        bytes += Record(u"n" + ce::FromUtf8(std::to_string(i)), u"\r\n");
    WriteList(bytes);
    ULC_BlackList list(kPath);
    // Taken after construction, so whatever the list already holds for its path is in the base
    // count. That is why RemoveAll, which keeps the path, can be held to exactly this number.
    long blocks = ct::LiveHeapBlocks();
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.count, 25);
    ExpectLinked(list);
    // Three blocks of ten, the newest first in the chain; each block's nodes
    // are taken first to last.
    std::vector<BlackListNodeBlock*> chain;
    for (BlackListNodeBlock* b = list.blocks; b; b = b->previous)
        chain.push_back(b);
    // An ASSERT, since the loop below indexes the chain up to 2.
    ASSERT_EQ(chain.size(), 3u);
    BlackListNode* node = list.head;
    for (int i = 0; i < 25; ++i, node = node->next) {
        SCOPED_TRACE(i);
        // The chain runs from newest to oldest, so chain[2] is the first block filled. Node 13 is
        // expected in chain[1], at position 3.
        EXPECT_EQ(node, chain[2 - i / 10]->Nodes() + i % 10);
        EXPECT_EQ(Text(node->entry->firstText), u"n" + ce::FromUtf8(std::to_string(i)));
        EXPECT_TRUE(node->entry->secondText.IsEmpty());
    }
    // Nodes not yet used hang in a chain of their own, linked through the same next field as the
    // used ones.
    int free = 0;
    for (BlackListNode* n = list.freeNodes; n; n = n->next)
        ++free;
    EXPECT_EQ(free, 5);
    // 25 entries with one text each (an empty one has no buffer), three blocks.
    EXPECT_EQ(ct::LiveHeapBlocks() - blocks, 25 * 2 + 3);

    // Free nodes lie inside the blocks, so freeNodes must be cleared along with the blocks or it
    // would point into released memory.
    list.RemoveAll();
    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.freeNodes, nullptr);
    EXPECT_EQ(list.blocks, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(Text(list.path), kPath) << "the path stays";
}

TEST_F(BlackListTest, GetBlackListLoadsOncePerSingleton) {
    WriteList(kSignature + Record(u"abc", u"\r\n"));
    ULC_BlackList* list = ULC_Global::GetBlackList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ULC_Global::GetGlobal()->blackList, list);
    EXPECT_EQ(Text(list->path), kPath) << "path setting 8";
    EXPECT_EQ(EntriesOf(*list), (Entries{{u"abc", u""}}));
    // The file is changed after the first load. The same open count and the one old entry together
    // show that the second call answers from memory.
    long opens = ct::CallCount(ct::kFileOpen);
    WriteList(kSignature);
    EXPECT_EQ(ULC_Global::GetBlackList(), list);
    EXPECT_EQ(ct::CallCount(ct::kFileOpen), opens) << "the file is read once";
    EXPECT_EQ(list->count, 1);

    ULC_Global::DestroyGlobal();
    // The list belongs to the singleton: destroying that brings the heap back to where the test
    // began, with no separate call for the list.
    EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_);
    list = ULC_Global::GetBlackList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0) << "a new singleton reads the file anew";
}

// Each round makes the nth allocation or read fail, with nth rising until a load finishes without
// reaching the fault. Every point of failure is thus tried once as a single fault and once as a
// lasting one.
TEST_F(BlackListTest, GetBlackListFaultLoop) {
    std::string bytes = kSignature;
    Entries all;
    for (int i = 0; i < 36; ++i) {
        std::u16string first = u"+44 7700 9000" + ce::FromUtf8(std::to_string(i));
        // Entries 0, 3, 6 and so on have an empty second text, written to the file as CR LF but
        // expected back as empty.
        std::u16string second = i % 3 ? u"note " + ce::FromUtf8(std::to_string(i)) : u"";
        bytes += Record(first, second.empty() ? u"\r\n" : second);
        all.emplace_back(first, second);
    }
    WriteList(bytes);
    for (const char* point : {ct::kHeapAlloc, ct::kFileRead}) {
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                // Stops the loop if the fault is hit every time; the loop has no other upper
                // bound.
                ASSERT_LT(nth, 400);
                ASSERT_TRUE(ct::ArmFault(point, nth, mode));
                ULC_BlackList* list = ULC_Global::GetBlackList();
                // Noted straight after the load, before disarming. The faults must be off for the
                // later calls, or a persistent one would fail the reload that has to succeed.
                bool faulted = ct::FaultsInjected(point) > 0;
                ct::DisarmAllFaults();
                if (list) {
                    ExpectLinked(*list);
                    Entries got = EntriesOf(*list);
                    // Keeps the iterator in the next check inside the expected entries.
                    ASSERT_LE(got.size(), all.size());
                    EXPECT_EQ(got, Entries(all.begin(), all.begin() + got.size()))
                        << "a prefix of whole entries";
                    // The load needed fewer than nth calls, so it must be complete, and a higher
                    // nth would test nothing new.
                    if (!faulted) {
                        EXPECT_EQ(got, all);
                        ULC_Global::DestroyGlobal();
                        break;
                    }
                } else {
                    EXPECT_TRUE(faulted) << "null only for a failed allocation";
                }
                if (list) {
                    // A partly loaded list stays in place, and a second call does not try the file
                    // again. Only destroying the singleton brings a new load.
                    EXPECT_EQ(ULC_Global::GetBlackList(), list) << "kept as it loaded";
                }
                ULC_Global::DestroyGlobal();
                EXPECT_EQ(ct::LiveHeapBlocks(), heapBlocksAtStart_) << "nothing leaked";
                list = ULC_Global::GetBlackList();
                ASSERT_NE(list, nullptr) << "the next load works";
                EXPECT_EQ(EntriesOf(*list), all);
                ULC_Global::DestroyGlobal();
                // The file written before the loops outlasts this reset, as the next round loads
                // it again.
                ct::ResetPlatform();
            }
        }
    }
}

} // namespace
