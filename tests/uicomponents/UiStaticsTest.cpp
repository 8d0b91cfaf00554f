// The user-interface components' static objects: the image-decoder loaders
// read the decoder folder (path setting 12) when they are made.
#include <gtest/gtest.h>

#include "platform/ce/files.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/RegistryHelpers.h"
#include "uicomponents/UiStatics.h"

namespace {

// Checks when an ImageDecoderLoader reads its folder setting and what it makes of it, then that
// the library's own static objects are filled in. The fixture adds nothing to DeviceTest. The
// loader test depends on order: one loader is made before the registry value exists and one after.
class UiStaticsTest : public ulctest::DeviceTest {};

TEST_F(UiStaticsTest, ALoaderReadsTheDecoderFolderWhenMade) {
    {
        // Made while the setting is absent, so the default folder applies. The block ends this
        // loader's life before the value is written.
        ImageDecoderLoader loader(u"PngDecoder.dll");
        EXPECT_EQ(std::u16string(loader.Folder()), u"\\windows\\") << "the default";
        EXPECT_EQ(std::u16string(loader.DecoderName()), u"PngDecoder.dll");
    }
    // Written without a closing backslash: the loader is expected to add it, turning "\Decoders"
    // into "\Decoders\".
    ASSERT_TRUE(ulctest::SetString(HKEY_LOCAL_MACHINE,
                                   u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\Folder",
                                   u"ImageDecPath", u"\\Decoders"));
    // Taken after SetString, so that any key opened to write the value is not charged to the
    // loader.
    const long opens = static_cast<long>(ce::testing::RegistryOpens().size());
    ImageDecoderLoader loader(u"GifDecoder.dll");
    EXPECT_EQ(std::u16string(loader.Folder()), u"\\Decoders\\") << "a folder, made when missing";
    EXPECT_EQ(GetFileAttributesW(u"\\Decoders") & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // Compared only after Folder() has been called, so a loader that went back to the registry on
    // each question would show more than one open.
    EXPECT_EQ(static_cast<long>(ce::testing::RegistryOpens().size()), opens + 1)
        << "one read, at construction";
}

TEST_F(UiStaticsTest, TheLibrarysStaticObjects) {
    // The index is streamed into the failure message, since the loop would not otherwise tell
    // which loader has no name.
    for (int i = 0; i < uicomponents::kImageDecoderCount; ++i)
        EXPECT_FALSE(uicomponents::ImageDecoder(i).DecoderName().IsEmpty()) << i;
    EXPECT_EQ(std::u16string(uicomponents::RichTextViewClass().ClassName()), u"UlcRichTextView");
    EXPECT_GT(uicomponents::AnimatedImageClass().Entries(), 0);
    EXPECT_NE(uicomponents::VectorGraphicsClass().Map(), nullptr);
}

} // namespace
