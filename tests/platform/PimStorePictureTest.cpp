// The contact picture's stream: reads in chunks, a write kept until Commit,
// and a stream that keeps the picture of its open.
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/platform/PimStoreFixture.h"

namespace {

using ce::testing::PimBuilder;
using ulctest::PimStoreTest;
using ulctest::Read;

TEST_F(PimStoreTest, PictureStreamReadsInChunksAndWritesAtCommit) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    std::string picture(5000, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7 + 1);
    const long withPicture = PimBuilder().Contact().Set(kPropPicture, picture).Save();
    const long without = PimBuilder().Contact().Set(kPropFirstName, u"Bare").Save();
    IPOutlookApp2* app = App();

    ComRef<IItem> item;
    ASSERT_EQ(app->GetItemFromOidEx(withPicture, 0, item.Out()), S_OK);
    ComRef<IStream> stream;
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), S_OK);
    std::string read;
    std::vector<ULONG> chunks;
    for (;;) {
        char buffer[4096];
        ULONG got = 0xDEADBEEF;
        ASSERT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
        chunks.push_back(got);
        read.append(buffer, got);
        if (got < sizeof buffer)
            break;
    }
    EXPECT_EQ(chunks, (std::vector<ULONG>{4096, 904}));
    EXPECT_EQ(read, picture);
    ULONG written = 9;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(item->OpenProperty(kPropFirstName, GENERIC_READ, stream.Out()), E_INVALIDARG);

    // Writing from the start replaces the picture, at Commit and Save.
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()), S_OK);
    EXPECT_EQ(stream->Write("short", 5, &written), S_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), picture); // not committed
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), picture); // not saved
    EXPECT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(withPicture, kPropPicture), "short");

    // A contact without a picture: none to read, an empty one to write.
    ASSERT_EQ(app->GetItemFromOidEx(without, 0, item.Out()), S_OK);
    EXPECT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()), E_FAIL);
    EXPECT_EQ(stream.Get(), nullptr);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()), S_OK);
    char buffer[16];
    ULONG got = 9;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(stream->Write("\x89PNG", 4, nullptr), S_OK);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    item.Reset(); // the stream keeps its item alive
    stream.Reset();
    EXPECT_FALSE(ce::testing::StoredBytes(without, kPropPicture).has_value());
}

// A stream gives the bytes as they were at its open, whatever the item's
// other streams commit meanwhile; its own first change starts from them too.
TEST_F(PimStoreTest, AStreamKeepsThePictureOfItsOpen) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    const std::string first(5000, 'a');
    const long oid = PimBuilder().Contact().Set(kPropPicture, first).Save();
    ComRef<IItem> item;
    ASSERT_EQ(App()->GetItemFromOidEx(oid, 0, item.Out()), S_OK);
    ComRef<IStream> reader, later, changer;
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, reader.Out()), S_OK);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, later.Out()), S_OK);
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, changer.Out()), S_OK);
    ASSERT_EQ(changer->Write("new", 3, nullptr), S_OK);
    ASSERT_EQ(changer->Commit(STGC_DEFAULT), S_OK);

    auto readAll = [](IStream* s) {
        std::string bytes;
        char buffer[4096];
        for (ULONG got = sizeof buffer; got == sizeof buffer;) {
            got = 0;
            EXPECT_EQ(s->Read(buffer, sizeof buffer, &got), S_OK);
            bytes.append(buffer, got);
        }
        return bytes;
    };
    EXPECT_EQ(readAll(reader.Get()), first);
    ULONGLONG end = 0;
    ASSERT_EQ(later->Seek(0, 2, &end), S_OK);
    EXPECT_EQ(end, first.size());
    ASSERT_EQ(later->Write("!", 1, nullptr), S_OK); // appends to the bytes of its open
    ASSERT_EQ(later->Seek(0, 0, nullptr), S_OK);
    EXPECT_EQ(readAll(later.Get()), first + "!");
    ComRef<IStream> fresh;
    ASSERT_EQ(item->OpenProperty(kPropPicture, GENERIC_READ, fresh.Out()), S_OK);
    EXPECT_EQ(readAll(fresh.Get()), "new");
    ASSERT_EQ(later->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(item->Save(), S_OK);
    EXPECT_EQ(ce::testing::StoredBytes(oid, kPropPicture), first + "!");
}

} // namespace
