#include "global/ResourceModule.h"

#include "global/Settings.h"
#include "platform/ce/format.h"
#include "platform/ce/modules.h"
#include "platform/ce/ui.h"

namespace {

void AssignOrEmpty(CString& target, const WCHAR* text) {
    if (text)
        target = CString(text);
    else
        target.Clear();
}

} // namespace

ResourceModule::ResourceModule() : module(nullptr), ownsModule(0) {}

ResourceModule::~ResourceModule() {
    Unload();
}

int ResourceModule::SetFile(const WCHAR* file, const WCHAR* resourceDll) {
    AssignOrEmpty(fileName, file);
    AssignOrEmpty(resourceDllName, resourceDll);
    return 1;
}

int ResourceModule::SetModule(HMODULE given, const WCHAR* resourceDll) {
    Unload();
    module = given;
    ownsModule = 0;
    AssignOrEmpty(resourceDllName, resourceDll);
    return 1;
}

HMODULE ResourceModule::GetHandle() {
    if (!module && !fileName.IsEmpty()) {
        module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ownsModule = 1;
    }
    return module;
}

bool ResourceModule::LoadText(CString& out, int32_t id) {
    if (id == ulc_text::kSendMenu && GetDwordSetting(ulc_setting::dword::kVoiceMailInstalled) != 0)
        id = ulc_text::kVoiceMailMenu;
    HMODULE source = GetHandle();
    // A null module would mean the main program's own strings.
    if (!source) {
        out.Clear();
        return false;
    }
    // A text that could not be copied for lack of memory counts as not loaded.
    return out.LoadFromResource(static_cast<UINT>(id), source) && !out.IsEmpty();
}

int ResourceModule::ShowMessage(HWND owner, int32_t textId, int32_t captionId, UINT style) {
    CString text, caption;
    bool textLoaded = LoadText(text, textId);
    bool captionLoaded = LoadText(caption, captionId);
    // The stand-in texts are shown from the literals, so that they need no
    // memory of their own.
    if (!textLoaded) {
        return MessageBoxW(owner,
                           captionLoaded ? u"Load text failed!"
                                         : u"Load text failed!\nLoad caption failed!",
                           caption, style);
    }
    if (!captionLoaded)
        text += u"\nLoad caption failed!";
    return MessageBoxW(owner, text, caption, style);
}

int ResourceModule::Unload() {
    if (module) {
        if (ownsModule)
            FreeLibrary(module);
        module = nullptr;
    }
    fileName.Clear();
    resourceDllName.Clear();
    ownsModule = 0;
    return 1;
}

bool FormatTakesOnlyStrings(const WCHAR* format, int maxStrings) {
    int strings = 0;
    const WCHAR* p = format;
    while (*p) {
        if (*p++ != u'%')
            continue;
        // Read as the formatter reads it, so the two cannot disagree.
        CeFormatDirective directive;
        p = ce_wparse_directive(p, &directive);
        if (directive.conversion == u'%')
            continue;
        // A '*' would take an int argument the caller never gives.
        if (directive.argument != CeFormatArgument::WideText || directive.widthFromArgument ||
            directive.precisionFromArgument || ++strings > maxStrings)
            return false;
    }
    return true;
}

int FormatResourceString(HMODULE module, int32_t formatId, int32_t argumentId, CString& out) {
    CString format, argument;
    format.LoadFromResource(static_cast<UINT>(formatId), module);
    argument.LoadFromResource(static_cast<UINT>(argumentId), module);
    // The format comes from a file: one that asks for anything but the one
    // text it is given counts as not there.
    if (format.IsEmpty() || !FormatTakesOnlyStrings(format, 1))
        return 0;
    if (argument.IsEmpty()) {
        out.Format(format, u"0409");
        return 0;
    }
    out.Format(format, static_cast<const WCHAR*>(argument));
    return out.IsEmpty() ? 0 : 1;
}
