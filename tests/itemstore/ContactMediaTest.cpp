/*
 * Checks how contact pictures travel between the item store and device files, and how a sound
 * file's path becomes a contact's ring tone. Each test starts from a fresh store, an existing
 * \Temp folder and a connected poom_, sets up a contact and files, makes the call, then reads the
 * stored property or the file back. Counters of platform calls show how the work was done and that
 * refusals come early. The last two tests make the nth call of one service fail, raising nth until
 * a pass meets no fault, and demand a complete result or an untouched one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/ULC_TestAccess.h"

namespace ct = ce::testing;

namespace {

constexpr const char16_t* kOut = u"\\Temp\\photo.jpg";
constexpr const char16_t* kIn = u"\\Temp\\new.jpg";
constexpr const char16_t* kSound = u"\\Temp\\ring.wav";

// Bytes that a text-mode copy or a NUL-terminated one would spoil.
std::string Picture(size_t size, int start = 0) {
    // The values run through 0 to 250, so NUL, CR, LF and 0x1A all occur. The cycle of 251 does
    // not divide 4096, so each chunk starts at another point of it and a chunk that is repeated or
    // swapped shows. A different start gives pictures of equal size but different content.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(start)) % 251);
    return bytes;
}

class ContactMediaTest : public ulctest::DeviceTest {
  protected:
    // The store and the folder come before Initialize, so poom_ connects to the fresh store and
    // the tests can write their files at once.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(ct::OpenFreshPimStore());
        ASSERT_TRUE(CreateDirectoryW(u"\\Temp", nullptr));
        // The members need only the application object, not this kind.
        ASSERT_EQ(poom_.Initialize(), 1);
    }
    void TearDown() override {
        // One test calls UnInitialize itself, and SetUp can stop before Initialize, so the call is
        // made only while there is still something to release. After it the logons must balance to
        // zero.
        if (ULC_TestAccess::Items(poom_))
            poom_.UnInitialize();
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);
        DeviceTest::TearDown();
    }
    // Returns the id of the saved contact, with 0 standing for a failed save.
    long ContactWithPicture(const std::string& bytes) {
        return ct::PimBuilder().Contact().Set(kPropFileAs, u"Ann").Set(kPropPicture, bytes).Save();
    }

    ULC_Poom poom_{POOM_APPOINTMENT};
};

TEST_F(ContactMediaTest, PictureOutToAFile) {
    struct Row {
        size_t size;
        int result;
        long reads, writes; // stream reads and file writes it takes
    };
    // The copy goes in chunks of 4096 and ends at the first short read, so it takes size / 4096 +
    // 1 reads. 4095 bytes need one, but 4096 need a second that finds nothing. Writes happen only
    // for chunks with data: 20000 bytes are four full chunks and one of 3616, so five of each.
    std::vector<Row> rows = {
        {0, 0, 1, 0},    {1, 1, 1, 1},    {4095, 1, 1, 1}, {4096, 1, 2, 1},
        {4097, 1, 2, 2}, {5000, 1, 2, 2}, {8192, 1, 3, 2}, {20000, 1, 5, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string bytes = Picture(row.size, static_cast<int>(row.size));
        long oid = ContactWithPicture(bytes);
        ASSERT_NE(oid, 0);
        // An older, longer file is replaced, not overwritten in part.
        ulctest::WriteHostFile(Host(kOut), std::string(30000, 'x'));
        // Taken after the contact and the old file are in place, so that only the calls of
        // GetPhotoByContact are counted.
        long reads = ct::CallCount(ct::kStreamRead), writes = ct::CallCount(ct::kFileWrite);
        EXPECT_EQ(poom_.GetPhotoByContact(oid, kOut), row.result);
        EXPECT_EQ(ct::CallCount(ct::kStreamRead) - reads, row.reads);
        EXPECT_EQ(ct::CallCount(ct::kFileWrite) - writes, row.writes);
        if (row.result)
            EXPECT_EQ(ReadDeviceFile(kOut), bytes);
        else
            EXPECT_FALSE(DeviceFileExists(kOut)) << "an empty picture leaves no file";
    }
}

TEST_F(ContactMediaTest, PictureRefusals) {
    long without = ct::PimBuilder().Contact().Set(kPropFileAs, u"Bo").Save();
    long with = ContactWithPicture(Picture(100));

    // Without a picture nothing is created, and what was there stays.
    ulctest::WriteHostFile(Host(kOut), "old");
    EXPECT_EQ(poom_.GetPhotoByContact(without, kOut), 0);
    EXPECT_EQ(ReadDeviceFile(kOut), "old");
    DeleteFileIfPresent(kOut);
    EXPECT_EQ(poom_.GetPhotoByContact(999999, kOut), 0);
    EXPECT_FALSE(DeviceFileExists(kOut));
    EXPECT_EQ(poom_.GetPhotoByContact(with, u"\\Nowhere\\photo.jpg"), 0);

    // The contact is a valid one with a picture, so the empty or null path is the only ground for
    // refusing. The unchanged counter shows that the path is tested before the store is asked.
    long lookups = ct::CallCount(ct::kStoreLookup);
    EXPECT_EQ(poom_.GetPhotoByContact(with, u""), 0);
    EXPECT_EQ(poom_.GetPhotoByContact(with, nullptr), 0);
    EXPECT_EQ(poom_.SavePhotoToContact(with, CString()), 0);
    EXPECT_EQ(poom_.SaveRingToneToContact(with, CString()), 0);
    EXPECT_EQ(ct::CallCount(ct::kStoreLookup), lookups) << "refused before the look-up";
}

TEST_F(ContactMediaTest, NothingWithoutTheApplicationObject) {
    const std::string old = Picture(100);
    long oid = ContactWithPicture(old);
    // The contact, the picture file and the sound file are all valid, so the missing application
    // object alone explains the zeros below.
    ulctest::WriteHostFile(Host(kIn), Picture(50, 3));
    ulctest::WriteHostFile(Host(kSound), "RIFF");
    poom_.UnInitialize();
    ASSERT_EQ(ULC_TestAccess::App(), nullptr);

    ULC_Poom other(POOM_CONTACT); // an object that never connected
    for (ULC_Poom* poom : {&poom_, &other}) {
        EXPECT_EQ(poom->GetPhotoByContact(oid, kOut), 0);
        EXPECT_EQ(poom->SavePhotoToContact(oid, CString(kIn)), 0);
        EXPECT_EQ(poom->SaveRingToneToContact(oid, CString(kSound)), 0);
    }
    EXPECT_FALSE(DeviceFileExists(kOut));
    EXPECT_EQ(ct::StoredBytes(oid, kPropPicture), old);
    // nullopt means the property is absent, not merely empty.
    EXPECT_EQ(ct::StoredText(oid, kPropRingTone), std::nullopt);
}

TEST_F(ContactMediaTest, PictureInFromAFile) {
    struct Row {
        const char* label;
        std::optional<std::string> old; // the contact's picture before
        size_t size;
    };
    // The sizes end on and off the 4096 boundary. When 4100 bytes replace 12000, the stream has to
    // be cut, or 7900 bytes of the old picture would follow the new one. An empty file counts as a
    // success and leaves an empty picture.
    std::vector<Row> rows = {
        {"a first picture", std::nullopt, 5000},
        {"two full chunks", Picture(10), 8192},
        {"one full chunk", Picture(10), 4096},
        {"a longer picture is cut", Picture(12000), 4100},
        {"an empty file empties the picture", Picture(300), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        b.Contact().Set(kPropFileAs, u"Ann");
        if (row.old)
            b.Set(kPropPicture, *row.old);
        long oid = b.Save();
        ASSERT_NE(oid, 0);
        const std::string bytes = Picture(row.size, 5);
        ulctest::WriteHostFile(Host(kIn), bytes);
        EXPECT_EQ(poom_.SavePhotoToContact(oid, CString(kIn)), 1);
        EXPECT_EQ(ct::StoredBytes(oid, kPropPicture), bytes);
        // An empty picture cannot make the trip back, since GetPhotoByContact answers 0 for it.
        if (row.size) {
            EXPECT_EQ(poom_.GetPhotoByContact(oid, kOut), 1) << "and back out";
            EXPECT_EQ(ReadDeviceFile(kOut), bytes);
        }
    }

    // A missing file changes nothing and saves nothing.
    const std::string old = Picture(64);
    long oid = ContactWithPicture(old);
    // Counted after the contact is built, so its own save is left out. In the second call below
    // the file does exist, and only the contact is unknown.
    long saves = ct::CallCount(ct::kStoreSave);
    EXPECT_EQ(poom_.SavePhotoToContact(oid, CString(u"\\Temp\\missing.jpg")), 0);
    EXPECT_EQ(poom_.SavePhotoToContact(999999, CString(kIn)), 0);
    EXPECT_EQ(ct::StoredBytes(oid, kPropPicture), old);
    EXPECT_EQ(ct::CallCount(ct::kStoreSave), saves);
}

TEST_F(ContactMediaTest, RingTone) {
    const std::u16string oldTone = u"\\Temp\\old.wav";
    long oid = ct::PimBuilder().Contact().Set(kPropRingTone, oldTone).Save();
    ulctest::WriteHostFile(Host(kSound), "RIFF");

    // The file must exist before its path is stored, and an unknown contact is refused even when
    // it does. Neither call may touch the old tone.
    EXPECT_EQ(poom_.SaveRingToneToContact(oid, CString(u"\\Temp\\missing.wav")), 0);
    EXPECT_EQ(poom_.SaveRingToneToContact(999999, CString(kSound)), 0);
    EXPECT_EQ(ct::StoredText(oid, kPropRingTone), oldTone);

    // A failing save still reports the property as set.
    ct::ArmFault(ct::kStoreSave, 1);
    EXPECT_EQ(poom_.SaveRingToneToContact(oid, CString(kSound)), 1);
    EXPECT_EQ(ct::FaultsInjected(ct::kStoreSave), 1);
    EXPECT_EQ(ct::StoredText(oid, kPropRingTone), oldTone);

    const CString path(kSound);
    EXPECT_EQ(poom_.SaveRingToneToContact(oid, path), 1);
    EXPECT_EQ(ct::StoredText(oid, kPropRingTone), std::u16string(kSound));

    // The property cannot be written: nothing is saved.
    ct::FailPropertyWrite(oid, kPropRingTone);
    long saves = ct::CallCount(ct::kStoreSave);
    EXPECT_EQ(poom_.SaveRingToneToContact(oid, CString(u"\\Temp\\ring.wav")), 0);
    EXPECT_EQ(ct::CallCount(ct::kStoreSave), saves);
}

// Fail the 1st, 2nd, ... call of a service until the copy runs clean, in
// both modes. Each pass either answers 0 and leaves no file, or answers 1
// with the whole picture; nothing leaks.
TEST_F(ContactMediaTest, PictureOutCompleteOrAbsent) {
    // 12388 bytes make three full chunks and a tail, so faults can strike at the start, in the
    // middle and at the end. The copy takes four writes, so for kFileWrite the passes 1 to 4 fail
    // and the fifth is clean.
    const std::string bytes = Picture(3 * 4096 + 100);
    long oid = ContactWithPicture(bytes);
    for (const char* point :
         {ct::kFileOpen, ct::kFileWrite, ct::kFileClose, ct::kStreamRead, ct::kHeapAlloc}) {
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            bool clean = false;
            // The limit of 50 ends the loop if a pass never runs without a fault, and the check
            // after the loop then reports it.
            for (int nth = 1; nth < 50 && !clean; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                long blocks = ct::LiveHeapBlocks();
                long injected = ct::FaultsInjected(point);
                ct::ArmFault(point, nth, mode);
                int result = poom_.GetPhotoByContact(oid, kOut);
                // No new fault means the copy made fewer than nth calls to this service, so every
                // call it makes has had its turn at failing.
                clean = ct::FaultsInjected(point) == injected;
                if (clean)
                    ulctest::RecordCleanPass(point, mode == ct::FaultMode::Persistent, nth);
                // Disarmed before the results are read, so that the checks themselves cannot run
                // into the fault.
                ct::DisarmAllFaults();
                if (result == 1)
                    EXPECT_EQ(ReadDeviceFile(kOut), bytes);
                else
                    EXPECT_FALSE(DeviceFileExists(kOut));
                // A failed allocation does not settle the answer, so either value is accepted
                // there. Whichever it is, the file check above still demands a complete picture or
                // none.
                if (point != ct::kHeapAlloc || clean) {
                    EXPECT_EQ(result, clean ? 1 : 0);
                }
                if (ulctest::kHeapCountIsExact) {
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                }
                // Each pass has to start without a file, or a picture left by this one could be
                // taken for the result of the next.
                DeleteFileIfPresent(kOut);
            }
            EXPECT_TRUE(clean) << point << " kept failing";
        }
    }
}

// The same for the way in: each pass either answers 0 with the old picture
// kept, or 1 with the whole new one.
TEST_F(ContactMediaTest, PictureInAllOrNothing) {
    // The two pictures differ in length and content, so a mixture of them matches neither.
    const std::string old = Picture(700, 1);
    const std::string bytes = Picture(3 * 4096 + 100, 2);
    ulctest::WriteHostFile(Host(kIn), bytes);
    const CString path(kIn);
    for (const char* point : {ct::kFileOpen, ct::kFileRead, ct::kStreamWrite, ct::kStreamCommit,
                              ct::kStoreSave, ct::kHeapAlloc}) {
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            bool clean = false;
            for (int nth = 1; nth < 50 && !clean; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                // A new contact for each pass, because a successful one replaces the old picture.
                // It is built before the counts are taken and the fault is armed, so its own store
                // calls are neither counted nor made to fail.
                long oid = ContactWithPicture(old);
                long blocks = ct::LiveHeapBlocks();
                long injected = ct::FaultsInjected(point);
                ct::ArmFault(point, nth, mode);
                int result = poom_.SavePhotoToContact(oid, path);
                clean = ct::FaultsInjected(point) == injected;
                if (clean)
                    ulctest::RecordCleanPass(point, mode == ct::FaultMode::Persistent, nth);
                ct::DisarmAllFaults();
                // The answer and the store must agree: 1 goes with all 12388 new bytes, 0 with the
                // 700 old ones. This holds for a fault in the commit or the save too, after the
                // whole file has been read.
                EXPECT_EQ(ct::StoredBytes(oid, kPropPicture), result == 1 ? bytes : old);
                if (point != ct::kHeapAlloc || clean) {
                    EXPECT_EQ(result, clean ? 1 : 0);
                }
                if (ulctest::kHeapCountIsExact) {
                    EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                }
            }
            EXPECT_TRUE(clean) << point << " kept failing";
        }
    }
}

} // namespace
