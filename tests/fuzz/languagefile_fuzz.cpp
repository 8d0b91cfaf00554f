// The language file on any bytes, read as the library reads it: loaded as a
// data module on the first text, every text the library asks for, and the
// start-up's format of 40791 with 40920 (formats come from the file too). A
// text is true only when it is there, a format that asks for more than the
// one text it is given is refused, and everything goes with the holder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "global/ResourceModule.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/testing/testing.h"
#include "tests/fuzz/FuzzDevice.h"

namespace {

const char16_t* const kPath = u"\\Windows\\Tavistra.dll.0409.mui";

void Check(bool ok, const char* what) {
    ulcfuzz::Check(ok, "languagefile_fuzz", what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ulcfuzz::SetUpDevice("languagefile_fuzz", kPath, {u"\\Windows"});
    ulcfuzz::WriteInput("languagefile_fuzz", data, size);

    // What the simulator tells of a file that does not load: a reason, on a
    // line the file has, exactly when the loader refuses it.
    int line = -1;
    std::string problem;
    const bool parses = ce::CheckStringTableFile(kPath, &line, &problem);
    Check(parses || !problem.empty(), "refused without a reason");
    const size_t lines = 1 + static_cast<size_t>(std::count(data, data + size, '\n'));
    Check(line >= 0 && static_cast<size_t>(line) <= lines, "a line the file does not have");
    bool loaded = false;

    long blocks = ce::testing::LiveHeapBlocks();
    {
        ResourceModule holder;
        holder.SetFile(ulc_text::kLanguageFileName, ulc_text::kResourceDllName);
        for (int32_t id : ulc_text::kLoadedIds) {
            CString text(u"stale");
            bool loaded = holder.LoadText(text, id);
            Check(loaded == !text.IsEmpty(), "a result that disagrees with the text");
            Check(ce_wcslen(text) == static_cast<size_t>(text.Length()), "a zero unit in a text");
            Check(static_cast<size_t>(text.Length()) <= size, "a text longer than the file");
        }
        HMODULE module = holder.GetHandle();
        loaded = module != nullptr;
        if (module) {
            for (int32_t formatId : ulc_text::kLoadedIds) {
                CString format, out(u"stale");
                format.LoadFromResource(static_cast<UINT>(formatId), module);
                int result =
                    FormatResourceString(module, formatId, ulc_text::kLanguageArgument, out);
                Check(result == 0 || !out.IsEmpty(), "1 for an empty text");
                if (format.IsEmpty() || !FormatTakesOnlyStrings(format, 1))
                    Check(result == 0 && ce_wcscmp(out, u"stale") == 0,
                          "an unusable format was used");
            }
        }
    }
    Check(loaded == parses, "the check and the loader disagree");
    Check(ce::testing::LoadedModules().empty(), "the language file stayed loaded");
    Check(ce::testing::LiveHeapBlocks() <= blocks, "heap blocks left behind");
    return 0;
}
