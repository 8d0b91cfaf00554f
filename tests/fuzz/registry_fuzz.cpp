// The .reg loader on any text: a refused text leaves the registry as it was;
// an accepted one saves and loads back exactly, and written back into its own
// text after a change it loads back as the registry then is; and a change
// saved over a file another process rewrote since the load keeps both.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ce/registry.h"

namespace {

const std::string& ScratchFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/registry_fuzz.XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        return std::string(folder) + "/registry.reg";
    }();
    return path;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void AddValue(const char16_t* subKey, const char16_t* name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        DWORD one = 1;
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
        RegCloseKey(key);
    }
}

// The file as the registry was loaded from it.
void WriteScratch(const std::string& text) {
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    Check(f && std::fwrite(text.data(), 1, text.size(), f) == text.size());
    Check(std::fclose(f) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ce::ClearRegistry();
    HKEY key = nullptr;
    Check(RegCreateKeyExW(HKEY_CURRENT_USER, u"Before", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string before = ce::RegistryText();

    int line = -1;
    std::string message;
    if (!ce::LoadRegistryText(text, &line, &message)) {
        Check(line >= 0 && !message.empty());
        Check(ce::RegistryText() == before);
        return 0;
    }
    const std::string loaded = ce::RegistryText();
    Check(ce::LoadRegistryText(loaded, &line, &message));
    Check(ce::RegistryText() == loaded);

    // Written back into the input's own lines after a change.
    WriteScratch(text);
    Check(ce::LoadRegistryText(text, nullptr, nullptr));
    AddValue(u"SOFTWARE\\Added", u"n");
    const std::string changed = ce::RegistryText();
    Check(ce::UpdateRegistryFile(ScratchFile()));
    Check(ce::LoadRegistryFile(ScratchFile(), &line, &message));
    Check(ce::RegistryText() == changed);

    // Another process saved that change after this one loaded the input: this
    // one's own change goes into the file as the other left it.
    Check(ce::LoadRegistryText(changed, nullptr, nullptr));
    AddValue(u"SOFTWARE\\Other", u"m");
    const std::string both = ce::RegistryText();
    Check(ce::LoadRegistryText(text, nullptr, nullptr));
    AddValue(u"SOFTWARE\\Other", u"m");
    Check(ce::UpdateRegistryFile(ScratchFile()));
    Check(ce::LoadRegistryFile(ScratchFile(), &line, &message));
    Check(ce::RegistryText() == both);
    return 0;
}
