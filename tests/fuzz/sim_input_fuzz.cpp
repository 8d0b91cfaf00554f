// The simulator's command-line words: item numbers, dates and times, device
// paths, zones, picture sizes, and the nearest known word to a misspelt one.
// The first byte picks the reader, the rest is the word.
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
    const unsigned reader = data[0] % 7;
    switch (reader) {
    case 0: {
        long oid = 0;
        if (sim::ParseItemNumber(word, &oid, &error) && (oid < INT32_MIN || oid > INT32_MAX))
            std::abort(); // beyond the device's long
        break;
    }
    case 5: {
        int width = 0, height = 0;
        if (sim::ParseSize(word, &width, &height, &error) &&
            (width < 1 || height < 1 || width > 16384 || height > 16384))
            std::abort(); // a size the converter cannot take
        break;
    }
    case 6: {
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
        if (sim::ParseDateTime(word, reader == 2, &t, &error) &&
            !SystemTimeToVariantTime(&t, &date))
            std::abort(); // taken, yet no real date and time
        break;
    }
    case 4: {
        TIME_ZONE_INFORMATION zone;
        if (sim::ParseZone(word, &zone, &error)) {
            // A zone taken is offsets within a day with real transitions.
            const long day = 24 * 60;
            if (zone.Bias <= -day || zone.Bias >= day || zone.Bias + zone.StandardBias <= -day ||
                zone.Bias + zone.StandardBias >= day || zone.Bias + zone.DaylightBias <= -day ||
                zone.Bias + zone.DaylightBias >= day || zone.StandardDate.wMonth > 12 ||
                zone.DaylightDate.wMonth > 12)
                std::abort();
        } else if (error.empty()) {
            std::abort(); // refused without a reason
        }
        break;
    }
    case 3: {
        std::u16string path;
        if (sim::DevicePath(word, &path, &error)) {
            if (path.empty() || path[0] != u'\\' || path.find(u'/') != std::u16string::npos)
                std::abort();
            sim::FolderThere(path, &error);
        } else if (error.empty()) {
            std::abort(); // refused without a reason
        }
    }
    }
    return 0;
}
