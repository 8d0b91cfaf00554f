// A small code module for the loader's tests, built under several device
// names: "Probe.dll" accepts the attach, "Refuser.dll" refuses it and
// "Plain.dll" has no entry point at all.
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"

namespace {

#if !defined(PROBE_NO_ENTRY)
const char kStrings[] = "STRINGTABLE\n"
                        "BEGIN\n"
                        "    1, \"Probe one\"\n"
                        "    2, \"Probe two\"\n"
                        "END\n";
// The language file the strings go to when it is there: "Probe.dll.0409.mui".
const char16_t kLanguageFile[] = u"Probe.dll";

const CeResourceEntry kResources[] = {
    {RT_STRING_TYPE, 1, 0x0409, kStrings, sizeof kStrings},
    {222, 1, 2052, kLanguageFile, sizeof kLanguageFile - sizeof(char16_t)},
};
const ce::ModuleResources kDeclared(kResources, 2);
#endif

// Static state of this image: a fresh image starts at zero again.
int g_attaches = 0;
HINSTANCE g_instance = nullptr;
int g_stringAtAttach = -1;

} // namespace

extern "C" {

#if !defined(PROBE_NO_ENTRY)
__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        ++g_attaches;
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
        // The module's resources are there before its entry point runs.
        WCHAR text[32];
        g_stringAtAttach = LoadStringW(instance, 1, text, 32);
#if defined(PROBE_REFUSES)
        return FALSE;
#endif
    }
    return TRUE;
}
#endif

__attribute__((visibility("default"))) int ProbeAttaches() {
    return g_attaches;
}
__attribute__((visibility("default"))) HINSTANCE ProbeInstance() {
    return g_instance;
}
__attribute__((visibility("default"))) int ProbeStringAtAttach() {
    return g_stringAtAttach;
}
__attribute__((visibility("default"))) int ProbeAdd(int a, int b) {
    return a + b;
}
}
