// The static objects of the messaging client's user-interface components
// that live in this library: built when the library is loaded (after the
// settings tables, before the entry point runs) and released after detach,
// the last built first. Nothing in this library creates their windows.
#pragma once

#include <cstdint>

#include "platform/ce/types.h"
#include "strings/CString.h"

class ULC_TestAccess;

// Finds one image decoder in the decoder folder (path setting 12,
// "ImageDecPath"), read once at construction. The decoder itself is loaded
// by the window that shows such an image, on first use.
class ImageDecoderLoader {
  public:
    explicit ImageDecoderLoader(const WCHAR* decoderName);
    // Releases the decoder module when one was loaded.
    ~ImageDecoderLoader();
    ImageDecoderLoader(const ImageDecoderLoader&) = delete;
    ImageDecoderLoader& operator=(const ImageDecoderLoader&) = delete;

    const CString& Folder() const { return folder_; }
    const CString& DecoderName() const { return decoderName_; }

  private:
    friend class ULC_TestAccess;

    CString folder_;
    CString decoderName_;
    HMODULE module_;
};

// One entry of a window class's message map: a window message and the
// number of the handler that takes it.
struct MessageMapEntry {
    uint32_t message;
    uint32_t handler;
};

// A window class of the components: its registered name and message map.
class WindowClassInfo {
  public:
    WindowClassInfo(const WCHAR* className, const MessageMapEntry* map, int entries)
        : className_(className), map_(map), entries_(entries) {}
    const CString& ClassName() const { return className_; }
    const MessageMapEntry* Map() const { return map_; }
    int Entries() const { return entries_; }

  private:
    CString className_;
    const MessageMapEntry* map_;
    int entries_;
};

namespace uicomponents {
constexpr int kImageDecoderCount = 5;
// The five loaders in their order of construction.
const ImageDecoderLoader& ImageDecoder(int index);
// The rich text view, the animated-image window and the vector-graphics view.
const WindowClassInfo& RichTextViewClass();
const WindowClassInfo& AnimatedImageClass();
const WindowClassInfo& VectorGraphicsClass();
} // namespace uicomponents
