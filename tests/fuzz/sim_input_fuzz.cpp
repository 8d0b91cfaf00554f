// The simulator's command-line words: item numbers, dates and times, device
// paths, picture sizes, and the nearest known word to a misspelt one. The
// first byte picks the reader (0-3 as before, 4 and 5 the later readers),
// the rest is the word.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ce/device.h"
#include "sim/Commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string word(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    const unsigned reader = data[0] == 4 || data[0] == 5 ? data[0] : data[0] % 4;
    switch (reader) {
    case 4: {
        int width = 0, height = 0;
        if (sim::ParseSize(word, &width, &height, &error) &&
            (width < 1 || height < 1 || width > 16384 || height > 16384))
            std::abort();  // a size the converter cannot take
        break;
    }
    case 5: {
        // A suggestion names one of the known words, whatever was typed.
        const std::string hint = sim::DidYouMean(word, {"list", "show", "FirstName"});
        if (!hint.empty() && hint != " (did you mean 'list'?)" &&
            hint != " (did you mean 'show'?)" && hint != " (did you mean 'FirstName'?)")
            std::abort();
        break;
    }
    case 1:
    case 2: {
        SYSTEMTIME t;
        double date;
        if (sim::ParseDateTime(word, data[0] % 4 == 2, &t, &error) &&
            !SystemTimeToVariantTime(&t, &date))
            std::abort();  // taken, yet no real date and time
        break;
    }
    default: {
        std::u16string path;
        if (sim::DevicePath(word, &path, &error)) {
            if (path.empty() || path[0] != u'\\' || path.find(u'/') != std::u16string::npos)
                std::abort();
            sim::FolderThere(path, &error);
        } else if (error.empty()) {
            std::abort();  // refused without a reason
        }
    }
    }
    return 0;
}
