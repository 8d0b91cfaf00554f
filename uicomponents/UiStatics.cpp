/*
 * Holds the file-wide image decoder loaders and window class records, and hands them out by
 * reference through the accessors at the end. Construction order matters: each loader reads its
 * folder from the settings as it is built, so the settings tables must exist first. Code that runs
 * before these priorities must not use the accessors.
 */
#include "uicomponents/UiStatics.h"

#include "global/Settings.h"
#include "platform/ce/modules.h"

namespace {

// Window messages the views take.
constexpr uint32_t kCreate = 0x0001;
constexpr uint32_t kDestroy = 0x0002;
constexpr uint32_t kSize = 0x0005;
constexpr uint32_t kPaint = 0x000F;
constexpr uint32_t kTimer = 0x0113;
constexpr uint32_t kLButtonDown = 0x0201;
constexpr uint32_t kLButtonUp = 0x0202;
constexpr uint32_t kKeyDown = 0x0100;
constexpr uint32_t kVScroll = 0x0115;

// Pairs a window message with an action number. A message keeps its number across the three maps:
// kPaint is 4 in each, and kTimer is 9 in both maps that take it.
constexpr MessageMapEntry kRichTextMap[] = {
    {kCreate, 1},  {kDestroy, 2},     {kSize, 3},      {kPaint, 4},
    {kKeyDown, 5}, {kLButtonDown, 6}, {kLButtonUp, 7}, {kVScroll, 8},
};
constexpr MessageMapEntry kAnimatedImageMap[] = {
    {kCreate, 1},
    {kDestroy, 2},
    {kPaint, 4},
    {kTimer, 9},
};
constexpr MessageMapEntry kVectorGraphicsMap[] = {
    {kCreate, 1}, {kDestroy, 2}, {kSize, 3}, {kPaint, 4}, {kTimer, 9},
};
} // namespace

ImageDecoderLoader::ImageDecoderLoader(const WCHAR* decoderName)
    : decoderName_(decoderName), module_(nullptr) {
    // The folder is read once, at construction; a setting changed later does not alter folder_
    // here.
    GetPathSetting(ulc_setting::path::kImageDecoders, folder_);
}

ImageDecoderLoader::~ImageDecoderLoader() {
    // module_ starts null, so a decoder that was never loaded has nothing to free.
    if (module_)
        FreeLibrary(module_);
}

// After the settings tables (101 to 107), in this order; the runtime
// releases them in the reverse order after detach.
__attribute__((init_priority(110))) static ImageDecoderLoader g_bmpDecoder(u"BmpDecoder.dll");
// A lower priority is built earlier, so a new static here needs a number above 107 to find the
// settings ready.
__attribute__((init_priority(111))) static ImageDecoderLoader g_gifDecoder(u"GifDecoder.dll");
__attribute__((init_priority(112))) static ImageDecoderLoader g_jpegDecoder(u"JpegDecoder.dll");
__attribute__((init_priority(113))) static ImageDecoderLoader g_pngDecoder(u"PngDecoder.dll");
__attribute__((init_priority(114))) static ImageDecoderLoader g_wbmpDecoder(u"WbmpDecoder.dll");
__attribute__((init_priority(115))) static WindowClassInfo
    g_richTextClass(u"UlcRichTextView", kRichTextMap, sizeof kRichTextMap / sizeof kRichTextMap[0]);
__attribute__((init_priority(116))) static WindowClassInfo
    g_animatedImageClass(u"UlcAnimatedImage", kAnimatedImageMap,
                         sizeof kAnimatedImageMap / sizeof kAnimatedImageMap[0]);
__attribute__((init_priority(117))) static WindowClassInfo
    g_vectorGraphicsClass(u"UlcVectorGraphicsView", kVectorGraphicsMap,
                          sizeof kVectorGraphicsMap / sizeof kVectorGraphicsMap[0]);

namespace uicomponents {
const ImageDecoderLoader& ImageDecoder(int index) {
    // The order fixes the public index: 0 is BMP, 1 GIF, 2 JPEG, 3 PNG and 4 WBMP.
    static const ImageDecoderLoader* const all[kImageDecoderCount] = {
        &g_bmpDecoder, &g_gifDecoder, &g_jpegDecoder, &g_pngDecoder, &g_wbmpDecoder};
    // An index out of range falls back to the BMP loader, so -1 gives the same object as 0.
    return *all[index < 0 || index >= kImageDecoderCount ? 0 : index];
}
const WindowClassInfo& RichTextViewClass() {
    return g_richTextClass;
}
const WindowClassInfo& AnimatedImageClass() {
    return g_animatedImageClass;
}
const WindowClassInfo& VectorGraphicsClass() {
    return g_vectorGraphicsClass;
}
} // namespace uicomponents
