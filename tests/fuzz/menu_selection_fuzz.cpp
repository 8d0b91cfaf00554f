// The menu extensions on whatever a host hands them: the "ItemRefArray"
// selection block of Contacts, Calendar and Tasks, the invoke record, and the
// text-message composer's block of two entries. Nothing is read past what
// was handed over, every object goes again, and every request that opens the
// composer is whole.
//
// Input: byte 0 picks the case (mod 3), the rest is its data.
//   0: byte 1 picks the extension (mod 3), then the selection block; small
//      identifiers 0-3 name the items the harness made.
//   1: byte 1 picks the extension, then a 36-byte invoke record's size and
//      verb words; a verb above 0xFFFF is replaced by the text that follows.
//   2: the composer's block: a count, then for two entries a type choice and
//      a reference choice (entry 0: the message's record, an empty record, a
//      null identifier or null; entry 1: the form or null).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <stdlib.h>

#include "comserver/ClassIds.h"
#include "comserver/ModuleContext.h"
#include "platform/ce/comhost.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/shell.h"
#include "platform/ce/shellhost.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "menu_selection_fuzz: %s\n", what);
        std::abort();
    }
}

std::string g_root;
HMODULE g_instance = nullptr;
long g_items[4] = {};
const CLSID* const kClasses[] = {&CLSID_ContactsMenuExtension, &CLSID_CalendarMenuExtension,
                                 &CLSID_TasksMenuExtension};

void RemoveDevice() {
    DllMain(g_instance, DLL_PROCESS_DETACH, nullptr);
    DeleteFileW(u"\\Temp\\vCard.vcf");
    DeleteFileW(u"\\Temp\\vCalendar.vcs");
    RemoveDirectoryW(u"\\Temp");
    std::remove(g_root.c_str());
}

void SetUp() {
    if (!g_root.empty())
        return;
    const char* base = std::getenv("TMPDIR");
    g_root = std::string(base && *base ? base : "/tmp") + "/ulcfuzz.XXXXXX";
    Check(mkdtemp(g_root.data()) != nullptr, "no temporary folder");
    Check(ce::SetDeviceRoot(g_root), "no device root");
    CreateDirectoryW(u"\\Temp", nullptr);
    Check(ce::testing::OpenFreshPimStore(), "no store");
    namespace ct = ce::testing;
    g_items[0] = ct::PimBuilder()
                     .Contact()
                     .Set(kPropFirstName, u"Ann")
                     .Set(kPropMobileTelephoneNumber, u"+44 7700 900123")
                     .Set(kPropEmail1Address, u"ann@example.com")
                     .Save();
    g_items[1] = ct::PimBuilder()
                     .Contact()
                     .Set(kPropFirstName, u"Bo")
                     .Set(kPropMobileTelephoneNumber, u"12#3")
                     .Save();
    g_items[2] = ct::PimBuilder().Appointment().Set(kPropSubject, u"Review").Save();
    g_items[3] = ct::PimBuilder().Task().Set(kPropSubject, u"Report").Save();
    // The texts the extensions compare verbs with.
    ct::AddDataModule(u"Tavistra.dll.0409.mui",
                      "STRINGTABLE BEGIN 40456, \"Mobile\" 40457, \"E-mail\" 40458, \"vCard\" "
                      "40461, \"Send\" 41136, \"Picture\" 40255, \"Sound\" 40340, \"Video\" "
                      "40341, \"Record\" 41137, \"Attach\" END");
    g_instance = ct::AddDataModule(u"ulcpim.dll", "STRINGTABLE BEGIN END");
    Check(DllMain(g_instance, DLL_PROCESS_ATTACH, nullptr), "attach");
    std::atexit(RemoveDevice);
}

IContextMenu* Make(const CLSID& clsid, const std::string& block) {
    IClassFactory* factory = nullptr;
    Check(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK,
          "class object");
    IContextMenu* menu = nullptr;
    Check(factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu)) ==
              S_OK,
          "extension");
    factory->Release();
    IUnknown* site =
        CeCreateSelectionSite(g_moduleContext->itemRefFormat, block.data(), block.size());
    IObjectWithSite* withSite = nullptr;
    menu->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&withSite));
    withSite->SetSite(site);
    withSite->Release();
    if (site)
        site->Release();
    return menu;
}

// Every request that opened the composer carries its whole attachment.
void CheckRequests() {
    for (const auto& r : ce::testing::ComposeRequests())
        if (r.result == S_OK && r.hasAttachments)
            Check(r.attachmentRead && r.attachmentBytes.find("END:") != std::string::npos,
                  "a request without its attachment");
    ce::testing::ClearComposeRequests();
}

void RunMenu(const CLSID& clsid, const std::string& block, const CMINVOKECOMMANDINFO* info) {
    HMENU menu = CreatePopupMenu();
    IContextMenu* ext = Make(clsid, block);
    HRESULT added = ext->QueryContextMenu(menu, 0, 100, 120, 0);
    Check(added >= 0 && added <= 5, "item count");
    Check(static_cast<size_t>(added) == ce::MenuTree(menu).size(), "items inserted");
    if (info) {
        CMINVOKECOMMANDINFO copy = *info;
        Check(ext->InvokeCommand(&copy) == (copy.size == kInvokeRecordSize ? S_OK : E_INVALIDARG),
              "invoke result");
    } else {
        for (UINT id = 100; id < 100 + static_cast<UINT>(added); ++id) {
            CMINVOKECOMMANDINFO byId{};
            byId.size = kInvokeRecordSize;
            byId.verb = reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(id));
            Check(ext->InvokeCommand(&byId) == S_OK, "invoke by identifier");
        }
    }
    ext->Release();
    DestroyMenu(menu);
    CheckRequests();
}

void RunComposer(const uint8_t* data, size_t size) {
    IComposerForm* form = ce::CreateComposerForm();
    static const std::string entry = ce::AddMessage(u"Subject", {u"a@example.com"});
    std::string id = entry;
    ComposerMessageRef good{static_cast<ULONG>(id.size()), reinterpret_cast<ENTRYID*>(id.data())};
    ComposerMessageRef empty{0, reinterpret_cast<ENTRYID*>(id.data())};
    ComposerMessageRef nullId{8, nullptr};
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const GUID* types[] = {&kComposerMessageEntryType, &kComposerFormEntryType, &other, nullptr};
    // A host hands real pointers: the message entry one of the records (or
    // null), the form entry the form (or null).
    void* messageRefs[] = {&good, &empty, &nullId, nullptr};
    void* formRefs[] = {form, nullptr};

    int32_t count = 0;
    std::memcpy(&count, data, size < 4 ? size : 4);
    std::string block(reinterpret_cast<const char*>(&count), 4);
    for (size_t e = 0; e < 2 && 4 + 2 * e + 1 < size; ++e) {
        void* reference = e == 0 ? messageRefs[data[5] % 4] : formRefs[data[7] % 2];
        ComposerEntry entryWords{types[data[4 + 2 * e] % 4], reference};
        block.append(reinterpret_cast<const char*>(&entryWords), sizeof entryWords);
    }
    // The block may also end early, as a host's might.
    if (size > 8)
        block.resize(block.size() - data[8] % (block.size() + 1));

    HMENU menu = CreatePopupMenu();
    HMENU insert = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"Send");
    AppendMenuW(menu, MF_STRING, 2, u"Cancel");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(insert), u"Insert");
    AppendMenuW(insert, MF_STRING, 10, u"My Text");
    IContextMenu* ext = Make(CLSID_InsertMenuExtension, block);
    Check(ext->QueryContextMenu(menu, 0, 100, 110, 0) == S_OK, "insert menu");
    CMINVOKECOMMANDINFO info{};
    info.size = kInvokeRecordSize;
    info.verb = u"Video";
    HRESULT hr = ext->InvokeCommand(&info);
    auto requests = ce::testing::ComposeRequests();
    Check(SUCCEEDED(hr) == !requests.empty(), "a request exactly when the command succeeds");
    ext->Release();
    DestroyMenu(menu);
    form->Release();
    CheckRequests();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    if (size < 1)
        return 0;
    const long blocks = ce::testing::LiveHeapBlocks();
    const uint8_t mode = data[0] % 3;
    if (mode == 2) {
        RunComposer(data + 1, size - 1);
    } else if (size >= 2) {
        const CLSID& clsid = *kClasses[data[1] % 3];
        std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
        if (mode == 0) {
            // Identifiers 0-3 stand for the harness's items.
            for (size_t at = 8; at + 4 <= rest.size(); at += 8) {
                uint32_t oid;
                std::memcpy(&oid, &rest[at], 4);
                if (oid < 4) {
                    oid = static_cast<uint32_t>(g_items[oid]);
                    std::memcpy(&rest[at], &oid, 4);
                }
            }
            RunMenu(clsid, rest, nullptr);
        } else {
            CMINVOKECOMMANDINFO info{};
            uint32_t words[2] = {};
            std::memcpy(words, rest.data(), rest.size() < 8 ? rest.size() : 8);
            info.size = words[0];
            std::u16string text;
            for (size_t i = 8; i + 1 < rest.size(); i += 2)
                text.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) |
                                                     static_cast<uint8_t>(rest[i + 1]) << 8));
            info.verb = words[1] > 0xFFFF
                            ? text.c_str()
                            : reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(words[1]));
            RunMenu(clsid, CeItemRefArrayBlock({g_items[0]}), &info);
        }
    }
    Check(ce::testing::LiveHeapBlocks() == blocks, "heap blocks leaked");
    Check(moduleRefCount == 0, "a COM object was left");
    return 0;
}
