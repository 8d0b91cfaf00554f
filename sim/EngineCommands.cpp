// engine, media, drm and wininet: the media engines and the modules around
// them, as the messaging client uses them. Everything an engine does here it
// does through its own copy of the callback table, as a real engine would.
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "global/Engines.h"
#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "modules/Quorvex.h"
#include "platform/ce/bitmap.h"
#include "platform/ce/device.h"
#include "platform/ce/drm.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/registry.h"
#include "platform/ce/wininet.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/Library.h"

namespace sim {
namespace {

constexpr const char16_t* kUiKey = ulc_setting::key::kUi.text;
// The value lives under kUiKey in HKEY_LOCAL_MACHINE. HideFilterForCommand writes it for one
// command and puts the earlier state back.
constexpr const char16_t* kHideValue = u"FilterForGenericObjPickerHide";

std::string Utf8(const std::u16string& s) {
    return ce::ToUtf8(s);
}

// ModuleText falls back on this when a loaded module has no file name to show, so a live module
// never reads as "not loaded".
std::string Hex(const void* p) {
    if (!p)
        return "null";
    std::ostringstream s;
    s << p;
    return s.str();
}

// The width applies to the next item written and no further, so it is set after the "0x" prefix.
// 0x1A comes out as 0x0000001a, in lower-case digits.
std::string Code(uint32_t code) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << code;
    return s.str();
}

// Null when no engine module is loaded or the module has no entry of that name, so callers test
// the result before calling it. The pointer is good only while the module stays loaded: take it
// after an Init call and drop it before the Uninit call that may release the module.
template <typename Fn> Fn EngineEntry(const char16_t* name) {
    HMODULE m = ULC_Global::GetEngineDll();
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddressW(m, name))) : nullptr;
}

std::string ModuleText(HMODULE m) {
    if (!m)
        return "not loaded";
    // The text is built from the returned count and not up to a terminator, so a path that fills
    // all 260 characters is still read within the buffer. A count of 0 means no name was obtained,
    // and the handle is shown instead.
    WCHAR path[260];
    DWORD n = GetModuleFileNameW(m, path, 260);
    return n ? Utf8(std::u16string(path, n)) : Hex(m);
}

// --- engine ----------------------------------------------------------------

struct Kind {
    // `word` is what the user types and also the key in the JSON status; `label` appears in the
    // plain text report.
    const char* word;
    const char* label;
};
// The position in this table is the kind number used throughout: 0 audio, 1 notify, 2 video.
// HandleOf, InstanceOf, Init and Uninit branch on the same numbers, and several loops count to a
// literal 3, so a new kind or another order has to be carried into each of them.
constexpr Kind kKinds[] = {{"audio", "audio"}, {"notify", "audio notify"}, {"video", "video"}};

int KindIndex(const std::string& word) {
    for (int i = 0; i < 3; ++i)
        if (word == kKinds[i].word)
            return i;
    return -1;
}

// 0 stands for both a missing singleton and a kind without an instance. Use InstanceOf to tell
// whether a kind is live.
uint32_t HandleOf(int kind) {
    ULC_Global* g = ULC_Global::GetGlobal();
    if (!g)
        return 0;
    if (kind == 0)
        return g->audioEngine ? g->audioEngine->handle : 0;
    if (kind == 1)
        return g->audioNotifyEngine ? g->audioNotifyEngine->handle : 0;
    return g->videoEngine ? g->videoEngine->handle : 0;
}

// Callers compare the result with null and never look through it. The casts give the three
// unrelated engine pointer types one common type, which the conditional expression needs.
const void* InstanceOf(int kind) {
    ULC_Global* g = ULC_Global::GetGlobal();
    if (!g)
        return nullptr;
    return kind == 0   ? static_cast<const void*>(g->audioEngine)
           : kind == 1 ? static_cast<const void*>(g->audioNotifyEngine)
                       : static_cast<const void*>(g->videoEngine);
}

// Null means that no instance could be had. Asking again for a live kind is allowed:
// RunEngineSteps checks InstanceOf beforehand, so it can report "already live".
const void* Init(int kind) {
    return kind == 0   ? static_cast<const void*>(ULC_Global::InitAudioInstance())
           : kind == 1 ? static_cast<const void*>(ULC_Global::InitAudioNotifyInstance())
                       : static_cast<const void*>(ULC_Global::InitVideoInstance());
}

void Uninit(int kind) {
    if (kind == 0)
        ULC_Global::UninitAudioInstance();
    else if (kind == 1)
        ULC_Global::UninitAudioNotifyInstance();
    else
        ULC_Global::UninitVideoInstance();
}

// The index is the slot number, which is also the bit number in QuorvexEngineInfo::slotsSet. The
// order must therefore follow the callback table. Should kEngineCallbackSlots grow without a name
// added here, the last entries would be null pointers.
const char* const kSlotNames[kEngineCallbackSlots] = {
    "QueryRights",  "CreateBitmap", "FreeBitmap",   "IsDrmSupported",
    "CheckDrmFile", "VerifyDrmUse", "GetMediaType", "ConvertYuvToBgr"};

void ShowStatus() {
    ULC_Global* g = ULC_Global::GetGlobal();
    std::cout << "Instances:\n";
    for (int k = 0; k < 3; ++k) {
        const void* instance = InstanceOf(k);
        // setw pads just the label; `left` stays in force until changed, so `right` is put back
        // for later output on the shared stream.
        std::cout << "  " << std::left << std::setw(14) << kKinds[k].label << std::right;
        if (!instance) {
            std::cout << "none\n";
            continue;
        }
        std::cout << "live, engine handle " << HandleOf(k) << "\n";
    }
    std::cout << "Modules:\n"
              << "  engine module  " << ModuleText(g ? g->engineModule : nullptr) << "\n"
              << "  WinINet        " << ModuleText(g ? g->wininetModule : nullptr) << "\n"
              << "  CDMA support   " << ModuleText(g ? g->cdmaModule : nullptr) << "\n";
    // Without a loaded engine module there is nobody to describe the engines, and the report ends
    // after the instances and modules.
    if (!g || !g->engineModule)
        return;
    // The entry is looked up in the module the singleton holds, and may be null. The loop below
    // has `info` in its condition, so a module without this entry simply yields no engine section.
    auto info = reinterpret_cast<QvxEngineInfoFn>(
        reinterpret_cast<void*>(GetProcAddressW(g->engineModule, u"QvxEngineInfo")));
    bool any = false;
    for (int k = 0; k < 3 && info; ++k) {
        QuorvexEngineInfo e{};
        // A kind that is not live is passed over before the module is asked, as its handle would
        // be 0. A refusal by the module also skips the kind, so `e` is read only after a
        // successful answer.
        if (!InstanceOf(k) || !info(HandleOf(k), &e))
            continue;
        if (!any)
            std::cout << "What each engine was handed at its initialisation:\n";
        any = true;
        std::cout << "  " << kKinds[k].label << ": decoder folder " << Utf8(e.decoderFolder)
                  << ", instance " << (e.instance ? ModuleText(e.instance) : "null")
                  << "\n    callbacks:";
        // One bit per slot, lowest first. With slotsSet 0x05, slot 0 prints QueryRights, slot 1
        // prints "-", slot 2 prints FreeBitmap, and the rest print "-".
        for (int s = 0; s < kEngineCallbackSlots; ++s)
            std::cout << " " << s << " " << ((e.slotsSet >> s) & 1 ? kSlotNames[s] : "-");
        std::cout << "\n";
    }
}

// 'engine ... status --json': one document per status step,
// {"instances": {"audio"|"notify"|"video": {"handle": N} or null},
//  "modules": {"engine"|"wininet"|"cdma": FILE or null},
//  "engines": {KIND: {"decoderFolder": TEXT, "instance": FILE or null,
//              "callbacks": [NAME or null, ... 8 slots]}}}
// where "engines" has the live instances that the engine module describes.
void ShowStatusJson() {
    ULC_Global* g = ULC_Global::GetGlobal();
    JsonWriter json;
    // Writes the key in both cases, with null for a module that is not loaded, so a reader of the
    // document can rely on the key being there.
    auto module = [&json](const char* name, HMODULE m) {
        if (m)
            json.Member(name, ModuleText(m));
        else
            json.Key(name).Null();
    };
    json.BeginObject().Key("instances").BeginObject();
    for (int k = 0; k < 3; ++k) {
        json.Key(kKinds[k].word);
        if (InstanceOf(k)) {
            json.BeginObject().Member("handle", static_cast<unsigned long>(HandleOf(k)));
            json.EndObject();
        } else {
            json.Null();
        }
    }
    json.EndObject().Key("modules").BeginObject();
    module("engine", g ? g->engineModule : nullptr);
    module("wininet", g ? g->wininetModule : nullptr);
    module("cdma", g ? g->cdmaModule : nullptr);
    json.EndObject().Key("engines").BeginObject();
    // Stays null when there is no singleton, no module or no such entry. "engines" is then written
    // as an empty object, and the document keeps its shape.
    QvxEngineInfoFn info = nullptr;
    if (g && g->engineModule)
        info = reinterpret_cast<QvxEngineInfoFn>(
            reinterpret_cast<void*>(GetProcAddressW(g->engineModule, u"QvxEngineInfo")));
    for (int k = 0; k < 3 && info; ++k) {
        QuorvexEngineInfo e{};
        if (!InstanceOf(k) || !info(HandleOf(k), &e))
            continue;
        json.Key(kKinds[k].word).BeginObject().Member("decoderFolder", Utf8(e.decoderFolder));
        module("instance", static_cast<HMODULE>(e.instance));
        json.Key("callbacks").BeginArray();
        // The place in the array is the slot number, so an unset slot must still be written as
        // null; leaving it out would shift the names after it.
        for (int s = 0; s < kEngineCallbackSlots; ++s)
            (e.slotsSet >> s) & 1 ? json.String(kSlotNames[s]) : json.Null();
        json.EndArray().EndObject();
    }
    json.EndObject().EndObject().Print();
}

// What the steps report: with --json, stdout carries only the status
// documents, so the other steps' lines go to stderr.
std::ostream& StepReport() {
    return JsonOutput() ? std::cerr : std::cout;
}

// The steps from the verb on: `first`, then every word after it.
int RunEngineSteps(const char* first, Args& args) {
    // Steps run from left to right, and `verb` is the init or uninit that the next kind words
    // belong to. In "init audio video status uninit audio", audio and video are both initialised,
    // status prints and clears the verb, and the last audio is released. Words are checked as they
    // are reached, so the steps before a bad word have already taken effect.
    std::vector<std::string> steps{first};
    while (!args.Done())
        steps.push_back(args.Take());
    std::string verb;
    // Set by a status, an unload or a kind word that was acted on. A bare "init" names no kind,
    // leaves this false and ends in the usage message below.
    bool did = false;
    for (const std::string& w : steps) {
        if (w == "init" || w == "uninit") {
            verb = w;
            continue;
        }
        if (w == "status" || w == "unload") {
            // The verb does not carry over a status or unload: in "init audio status video", the
            // word video is refused until init or uninit is named again.
            verb.clear();
            did = true;
            if (w == "status") {
                JsonOutput() ? ShowStatusJson() : ShowStatus();
            } else {
                ULC_Global::UnloadEngineModule();
                StepReport() << "UnloadEngineModule: the engine module is released\n";
            }
            continue;
        }
        int kind = KindIndex(w);
        if (kind < 0 || verb.empty())
            return Usage("engine: '" + w +
                         "' is not init, uninit, status, unload or (after init or "
                         "uninit) audio, notify or video");
        did = true;
        if (verb == "init") {
            // Must be read before Init, since afterwards a new instance and one that was already
            // there look the same.
            bool had = InstanceOf(kind) != nullptr;
            const void* made = Init(kind);
            if (!made)
                StepReport() << "Init " << kKinds[kind].label
                             << ": no instance (the engine module is missing or refused)\n";
            else
                StepReport() << "Init " << kKinds[kind].label << ": "
                             << (had ? "already live" : "live") << ", engine handle "
                             << HandleOf(kind) << "\n";
        } else {
            // Fetched before the release because the report below reads engineModule through it,
            // to tell whether the module is still loaded.
            ULC_Global* g = ULC_Global::GetGlobal();
            if (!g)
                return Fail("uninit " + std::string(kKinds[kind].word) +
                            ": the ULC_Global singleton could not be allocated");
            Uninit(kind);
            StepReport() << "Uninit " << kKinds[kind].label << ": released"
                         << (g->engineModule
                                 ? ""
                                 : "; no instance is left, the engine module went with it")
                         << "\n";
        }
    }
    if (!did)
        return Usage("engine needs init, uninit, status or unload");
    return kOk;
}

// What remains live when the command ends is released, as the client does.
void ReleaseAll() {
    // Kinds without an instance are skipped, so Uninit is called just for what is live. The check
    // is made afresh for each kind, after the earlier releases.
    for (int k = 0; k < 3; ++k)
        if (InstanceOf(k))
            Uninit(k);
}

// --- media -----------------------------------------------------------------

const char* CategoryName(uint32_t code) {
    // Tested before the category is taken, so that the unsupported code gets its own text whatever
    // MediaCategory would make of it. Categories without a case below, 6 among them, show as "?".
    if (code == kMediaUnsupported)
        return "not supported";
    switch (MediaCategory(code)) {
    case 1:
        return "image";
    case 2:
        return "audio";
    case 3:
        return "text";
    case 4:
        return "video";
    case 5:
        return "personal-information item";
    case 7:
        return "other accepted file";
    }
    return "?";
}

// The hide filter is a device setting; --hide sets it for this command only.
class HideFilterForCommand {
  public:
    // A null `text` means that --hide was not given: key_ stays null and the destructor leaves the
    // registry alone. An empty string is a real value and is written.
    explicit HideFilterForCommand(const std::string* text) {
        if (!text)
            return;
        // Creates the key if it is missing, else opens it. A key created here remains after the
        // command, as the destructor takes back the value and not the key. If this fails, the
        // command goes on without the hide filter.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUiKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        // The value as it was, whatever its size and type, to be put back.
        DWORD size = 0;
        // The first query passes no buffer and just learns the size; the second fills old_. The
        // type is kept as well, so a value that was not a string goes back as it was.
        if (RegQueryValueExW(key_, kHideValue, nullptr, &oldType_, nullptr, &size) ==
            ERROR_SUCCESS) {
            old_.resize(size);
            hadOld_ = RegQueryValueExW(key_, kHideValue, nullptr, &oldType_, old_.data(), &size) ==
                      ERROR_SUCCESS;
            // The second query may report fewer bytes than the first, and old_ must hold exactly
            // what is to be written back.
            old_.resize(size);
        }
        std::u16string value = ce::FromUtf8(*text);
        // The size is in bytes and includes the terminator, as REG_SZ data should: the five
        // characters of ".dat;" are stored as (5 + 1) * 2 = 12 bytes.
        RegSetValueExW(key_, kHideValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * 2));
    }
    // Runs on each way out of ShowMediaTypes, early failures included. Where there was no value
    // before, it is deleted and not left empty, so the setting reads as absent again.
    ~HideFilterForCommand() {
        if (!key_)
            return;
        if (hadOld_)
            RegSetValueExW(key_, kHideValue, 0, oldType_, old_.data(),
                           static_cast<DWORD>(old_.size()));
        else
            RegDeleteValueW(key_, kHideValue);
        RegCloseKey(key_);
    }
    // The object owns an open key and the duty to restore the value. A copy would do both a second
    // time, on a key already closed.
    HideFilterForCommand(const HideFilterForCommand&) = delete;
    HideFilterForCommand& operator=(const HideFilterForCommand&) = delete;

  private:
    HKEY key_ = nullptr;
    bool hadOld_ = false;
    DWORD oldType_ = 0;
    std::vector<BYTE> old_;
};

// Declared ahead because the lambda in MediaType calls it before its definition.
int ShowMediaTypes(const std::vector<std::u16string>& paths, const std::string* filter,
                   const std::string* hide);

int MediaType(Args& args) {
    std::vector<std::u16string> paths;
    std::string filter, hide;
    // Kept apart from the strings so that an option given with an empty value differs from one not
    // given: the first passes a pointer to an empty string, the second passes null.
    bool haveFilter = false, haveHide = false;
    while (!args.Done()) {
        std::string w = args.Take();
        if (w == "--filter" || w == "--hide") {
            if (args.Done())
                return Usage(w + " needs a value");
            (w == "--filter" ? filter : hide) = args.Take();
            (w == "--filter" ? haveFilter : haveHide) = true;
            continue;
        }
        std::u16string path;
        std::string error;
        if (!DevicePath(w, &path, &error))
            return Usage(error);
        paths.push_back(path);
    }
    if (paths.empty())
        return Usage("media type needs at least one path");
    // The words are all checked before this point, so a usage error costs no library load. The
    // strings are captured by reference, which holds because the lambda's result is what this
    // function returns.
    return WithLibrary([&] {
        return ShowMediaTypes(paths, haveFilter ? &filter : nullptr, haveHide ? &hide : nullptr);
    });
}

int ShowMediaTypes(const std::vector<std::u16string>& paths, const std::string* filter,
                   const std::string* hide) {
    ULC_Global* g = ULC_Global::GetGlobal();
    if (!g)
        return Fail("the singleton could not be allocated");
    // Set before the engine is created and asked, and declared in this scope so that the old value
    // comes back after the last path has been answered.
    HideFilterForCommand hideForCommand(hide);
    if (filter)
        g->genericTypeFilter = ce::FromUtf8(*filter).c_str();
    if (!ULC_Global::InitAudioInstance())
        return Fail("no audio engine: the engine module Quorvex.dll is missing or refused");
    auto mediaType = EngineEntry<QvxGetMediaTypeFn>(u"QvxGetMediaType");
    int status = kOk;
    // --json: {"types": [{"path": P, "code": "0x...", "category": TEXT}, ...]}
    // with the paths the engine answered, in order.
    JsonWriter json;
    if (JsonOutput())
        json.BeginObject().Key("types").BeginArray();
    for (const std::u16string& p : paths) {
        uint32_t code = 0;
        // A path the engine cannot answer, or a module without the entry, fails that path and the
        // loop goes on. Nothing sets `status` back to kOk, so one failure among several paths
        // still decides the command's result.
        if (!mediaType || !mediaType(g->audioEngine->handle, p.c_str(), &code)) {
            status = Fail("the engine could not ask for " + Utf8(p));
            continue;
        }
        if (JsonOutput())
            json.BeginObject()
                .Member("path", Utf8(p))
                .Member("code", Code(code))
                .Member("category", CategoryName(code))
                .EndObject();
        else
            std::cout << Code(code) << "  " << std::left << std::setw(26) << CategoryName(code)
                      << std::right << Utf8(p) << "\n";
    }
    ULC_Global::UninitAudioInstance();
    if (JsonOutput())
        json.EndArray().EndObject().Print();
    return status;
}

// The whole file or none of it.
bool WriteDeviceFile(const std::u16string& path, const void* a, size_t aSize, const void* b,
                     size_t bSize) {
    // CREATE_ALWAYS empties a file that is already there, and the share mode 0 keeps others from
    // opening it during the write.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    // Each count is compared with the full size_t, so a short write fails, and so does a size that
    // does not fit in a DWORD. An empty second part is allowed: WriteTestPicture passes "" with 0
    // bytes.
    bool ok = WriteFile(f, a, static_cast<DWORD>(aSize), &done, nullptr) && done == aSize &&
              WriteFile(f, b, static_cast<DWORD>(bSize), &done, nullptr) && done == bSize;
    // The handle is closed first in this expression, whatever `ok` holds. An error on closing
    // counts as a failed write, and the file has to be closed before it is deleted.
    ok = CloseHandle(f) && ok;
    if (!ok)
        DeleteFileW(path.c_str());
    return ok;
}

// Size of an I420 frame: a full Y plane, then two chroma planes at half size, rounded up. For 3x3
// that is 9 + 2 * (2 * 2) = 17 bytes. The cast comes before the multiplication so that large sizes
// are not computed in int.
size_t FrameBytes(int w, int h) {
    size_t cw = (static_cast<size_t>(w) + 1) / 2, ch = (static_cast<size_t>(h) + 1) / 2;
    return static_cast<size_t>(w) * h + 2 * cw * ch;
}

} // namespace

namespace {
// Reopening the unnamed namespace adds to the same one, so this declares the function defined
// further down. ConvertPicture stands outside it, as it is not local to this file.
int ConvertFrame(const std::string& frame, int w, int h, const std::u16string& out, bool bottomUp);
} // namespace

int ConvertPicture(const std::u16string& in, int w, int h, const std::u16string& out,
                   bool bottomUp) {
    std::string frame;
    if (!ReadDeviceFile(in, &frame))
        return Fail("cannot read " + Utf8(in));
    // The engine gets a pointer and the dimensions but no length, so this check is what keeps it
    // inside the data. A longer file is accepted, and just its first frame is converted.
    if (frame.size() < FrameBytes(w, h))
        return Fail(Utf8(in) + " holds " + std::to_string(frame.size()) +
                    " bytes; an I420 frame of " + std::to_string(w) + "x" + std::to_string(h) +
                    " needs " + std::to_string(FrameBytes(w, h)));
    std::string error;
    if (!FolderThere(out, &error))
        return Fail(error);
    return WithLibrary([&] { return ConvertFrame(frame, w, h, out, bottomUp); });
}

namespace {

int ConvertFrame(const std::string& frame, int w, int h, const std::u16string& out, bool bottomUp) {
    ULC_VideoEngine* video = ULC_Global::InitVideoInstance();
    // Nothing has to be undone here. From the next line on, each path must reach
    // UninitVideoInstance at the end, so failures set `status` instead of returning.
    if (!video)
        return Fail("no video engine: the engine module Quorvex.dll is missing or refused");
    auto convert = EngineEntry<QvxConvertFrameFn>(u"QvxConvertFrame");
    auto release = EngineEntry<QvxFreeBitmapFn>(u"QvxFreeBitmap");
    void* block = nullptr;
    int status = kOk;
    if (!convert || !release ||
        !convert(video->handle, reinterpret_cast<const uint8_t*>(frame.data()), w, h, bottomUp,
                 &block) ||
        !block) {
        status = Fail("the engine could not convert the frame (no bitmap block)");
    } else {
        // The block is the header, the palette and the rows, and its header's
        // image size counts the whole block (the library's CreateBitmap does
        // so for the engines). A .bmp file puts its own 14-byte header before
        // them, and in the file the image size counts the pixel bytes only.
        BITMAPINFOHEADER header;
        // The block comes as untyped bytes, so the header is copied out. The copy can then be
        // changed for the file while the engine's block stays as it was.
        std::memcpy(&header, block, sizeof header);
        const uint32_t blockSize = header.biSizeImage;
        // Where the pixels start in the file: the file header, the info header and 4 bytes for
        // each palette entry. For a 4x2 picture of 24 bits without a palette, the rows take 2 * 12
        // = 24 bytes and the block 40 + 24 = 64. The offset is then 14 + 40 = 54, the file size
        // 78, and the image size below 64 - (54 - 14) = 24.
        const uint32_t offset = 14 + sizeof header + header.biClrUsed * 4;
        const uint32_t fileSize = 14 + blockSize;
        header.biSizeImage = blockSize - (offset - 14);
        // The rest of the array starts as zero, which leaves the reserved bytes 6 to 9 between the
        // file size and the pixel offset at 0. The fields sit at odd places for a 32-bit integer,
        // hence the memcpy calls.
        uint8_t heads[14 + sizeof header] = {'B', 'M'};
        std::memcpy(heads + 2, &fileSize, 4);
        std::memcpy(heads + 10, &offset, 4);
        std::memcpy(heads + 14, &header, sizeof header);
        // The changed header goes out with `heads`, so the second part starts after the block's
        // own header; otherwise the file would hold two of them.
        if (!WriteDeviceFile(out, heads, sizeof heads,
                             static_cast<const uint8_t*>(block) + sizeof header,
                             blockSize - sizeof header))
            status = Fail("cannot write " + Utf8(out));
        else
            std::cout << "Wrote " << Utf8(out) << " (" << w << "x" << h << ", 24-bit, " << fileSize
                      << " bytes): " << ce::HostPathOf(out.c_str()) << "\n";
        // The block is handed back through the engine that made it, so this must come before the
        // instance is released. It runs whether or not the file could be written.
        release(video->handle, block);
    }
    ULC_Global::UninitVideoInstance();
    return status;
}

} // namespace

int WriteTestPicture(const std::u16string& out, int w, int h) {
    // Colour bars (75 %) above, a grey ramp below.
    static const uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                        {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                        {35, 212, 114},  {16, 128, 128}};
    // The same rounding as in FrameBytes. The two must agree, or the V plane would run past the
    // buffer or leave a gap.
    size_t cw = (static_cast<size_t>(w) + 1) / 2, ch = (static_cast<size_t>(h) + 1) / 2;
    std::string frame(FrameBytes(w, h), '\0');
    auto* y = reinterpret_cast<uint8_t*>(frame.data());
    // The planes follow one another without padding. For 4x2, Y takes bytes 0 to 7, U starts at 8
    // and V at 10, in a frame of 12 bytes.
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + cw * ch;
    // The bars end on a row pair, and each chroma sample takes the colour of
    // its block's first column.
    int barsEnd = h * 3 / 4 / 2 * 2;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            bool bars = row < barsEnd;
            // The ramp runs from 16 at the left edge to 16 + 219 = 235 at the right one. A picture
            // one column wide would divide by zero, so it takes 16.
            y[static_cast<size_t>(row) * w + col] =
                bars ? kBars[col * 8 / w][0]
                     : static_cast<uint8_t>(16 + (w > 1 ? col * 219 / (w - 1) : 0));
            // Rounds the column down to an even one before choosing the bar. With w = 8, column 3
            // takes its brightness from bar 3 but its chroma from bar 2, the same as column 2. The
            // pixels of a block thus write the same value to their shared sample, and the order of
            // the loops does not matter.
            const uint8_t* bar = kBars[col / 2 * 2 * 8 / w];
            size_t c = static_cast<size_t>(row / 2) * cw + col / 2;
            // 128 is the neutral chroma value, which makes the ramp grey.
            u[c] = bars ? bar[1] : 128;
            v[c] = bars ? bar[2] : 128;
        }
    std::string error;
    if (!FolderThere(out, &error))
        return Fail(error);
    if (!WriteDeviceFile(out, frame.data(), frame.size(), "", 0))
        return Fail("cannot write " + Utf8(out));
    std::cout << "Wrote " << Utf8(out) << " (I420, " << w << "x" << h << ", " << frame.size()
              << " bytes)\n";
    return kOk;
}

namespace {

int RunEngine(const char* first, Args& args) {
    // The steps and the clean-up run in one WithLibrary call, so the instances are released while
    // the library is still there.
    return WithLibrary([&] {
        // The status is kept and not returned at once: a usage error or failure halfway through
        // the steps must still reach the release below.
        int status = RunEngineSteps(first, args);
        bool live = false;
        for (int k = 0; k < 3; ++k)
            live = live || InstanceOf(k);
        if (live) {
            ReleaseAll();
            StepReport() << "(the command ends: the instances still live are released)\n";
        }
        return status;
    });
}
int EngineInit(Args& args) {
    return RunEngine("init", args);
}
int EngineStatus(Args& args) {
    return RunEngine("status", args);
}
int EngineUninit(Args& args) {
    return RunEngine("uninit", args);
}
int EngineUnload(Args& args) {
    return RunEngine("unload", args);
}

// The words of 'media convert' and 'media picture': the picture's file and
// size, and the second file for convert (`paths` 2), --bottom-up too where
// `bottomUp` is given. False with *status set.
struct PictureWords {
    // `last` and --bottom-up are for convert; picture leaves `last` empty.
    std::u16string first, last;
    int width = 0, height = 0;
};
bool TakePictureWords(Args& args, size_t paths, const char* usage, PictureWords* picture,
                      bool* bottomUp, int* status) {
    std::vector<std::string> words;
    while (!args.Done()) {
        std::string w = args.Take();
        // The option may stand anywhere among the words. Where `bottomUp` is null it is counted as
        // an ordinary word, so "picture OUT.yuv 16x16 --bottom-up" has three words instead of two
        // and is refused.
        if (w == "--bottom-up" && bottomUp)
            *bottomUp = true;
        else
            words.push_back(w);
    }
    std::string error;
    // The count is checked first, because the branches after it index words[0], words[1] and, for
    // two paths, words[2] without a further test.
    if (words.size() != paths + 1)
        *status = Usage(usage);
    else if (!DevicePath(words[0], &picture->first, &error) ||
             (paths == 2 && !DevicePath(words[2], &picture->last, &error)))
        *status = Usage(error);
    else if (!ParseSize(words[1], &picture->width, &picture->height, &error))
        *status = Usage(error);
    else
        return true;
    return false;
}

int MediaConvert(Args& args) {
    PictureWords p;
    bool bottomUp = false;
    // Left without a value on purpose of the contract with TakePictureWords, which sets it
    // whenever it returns false; it is not read otherwise.
    int status;
    if (!TakePictureWords(args, 2, "media convert needs IN.yuv WIDTHxHEIGHT OUT.bmp", &p, &bottomUp,
                          &status))
        return status;
    return ConvertPicture(p.first, p.width, p.height, p.last, bottomUp);
}

int MediaPicture(Args& args) {
    PictureWords p;
    int status;
    if (!TakePictureWords(args, 1, "media picture needs OUT.yuv WIDTHxHEIGHT", &p, nullptr,
                          &status))
        return status;
    return WriteTestPicture(p.first, p.width, p.height);
}

} // namespace

// --- drm -------------------------------------------------------------------

namespace {
int CheckDrm(const std::u16string& path);
} // namespace

namespace {

// The words of a drm verb: one path (and --refuse where `refuse` is given).
// False with *status set.
bool TakeDrmWords(Args& args, const std::string& verb, std::u16string* path, bool* refuse,
                  int* status) {
    bool havePath = false;
    while (!args.Done()) {
        std::string w = args.Take();
        // Where `refuse` is null the option is not known, and the word goes on to be read as a
        // path.
        if (w == "--refuse" && refuse) {
            *refuse = true;
            continue;
        }
        std::string error;
        // havePath is tested first, so a second word never overwrites the path already taken. The
        // same flag then picks which of the two messages is shown.
        if (havePath || !DevicePath(w, path, &error)) {
            *status = Usage(havePath ? "drm " + verb + " takes one path" : error);
            return false;
        }
        havePath = true;
    }
    if (!havePath)
        *status = Usage("drm " + verb + " needs a path");
    return havePath;
}

int DrmProtect(Args& args) {
    bool refuse = false;
    std::u16string path;
    int status;
    if (!TakeDrmWords(args, "protect", &path, &refuse, &status))
        return status;
    HKEY key = nullptr;
    // The path itself is the name of the registry value and this is its data, so listing a path
    // again replaces its earlier rights. No engine or library is needed for it.
    DWORD value = refuse ? DRM_LISTED_REFUSED : DRM_LISTED_GRANTED;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDrmListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value) != ERROR_SUCCESS) {
        // Two failures meet here: with the key not opened `key` is still null, while a failed
        // write leaves it open and it must be closed.
        if (key)
            RegCloseKey(key);
        return Fail("cannot write the DRM list in the registry");
    }
    RegCloseKey(key);
    std::cout << Utf8(path) << " is listed as DRM-protected, its rights "
              << (refuse ? "refused" : "granted") << " (HKEY_LOCAL_MACHINE" << Utf8(kDrmListKey)
              << ")\n";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        std::cout << "(there is no such file yet; a missing file counts as not protected)\n";
    return kOk;
}

int DrmCheck(Args& args) {
    std::u16string path;
    int status;
    if (!TakeDrmWords(args, "check", &path, nullptr, &status))
        return status;
    return WithLibrary([&path] { return CheckDrm(path); });
}

int CheckDrm(const std::u16string& path) {
    ULC_Global* g = ULC_Global::GetGlobal();
    // Once this has succeeded, each return has to release the audio instance first, as the branch
    // for missing entries does.
    if (!g || !ULC_Global::InitAudioInstance())
        return Fail("no audio engine: the engine module Quorvex.dll is missing or refused");
    uint32_t h = g->audioEngine->handle;
    // The results start at zero and the calls' own return values are not looked at, so a result
    // that an entry does not fill in is shown as 0.
    uint32_t supported = 0;
    int32_t check = 0, verify = 0;
    uint32_t code = 0;
    RightsStatus rights = {};
    BOOL listed = FALSE;
    // The platform's own answer, asked without the engine, to be shown beside what the callbacks
    // say.
    FileDrmIsDRM(path.c_str(), &listed);
    auto isSupported = EngineEntry<QvxIsDrmSupportedFn>(u"QvxIsDrmSupported");
    auto checkFile = EngineEntry<QvxCheckDrmFileFn>(u"QvxCheckDrmFile");
    auto verifyUse = EngineEntry<QvxVerifyDrmUseFn>(u"QvxVerifyDrmUse");
    auto mediaType = EngineEntry<QvxGetMediaTypeFn>(u"QvxGetMediaType");
    auto queryRights = EngineEntry<QvxQueryRightsFn>(u"QvxQueryRights");
    // All five entries are required before the first is called, so the report is either complete
    // or not printed.
    if (!isSupported || !checkFile || !verifyUse || !mediaType || !queryRights) {
        ULC_Global::UninitAudioInstance();
        return Fail("the engine module lacks the entries that call the callbacks");
    }
    isSupported(h, &supported);
    checkFile(h, path.c_str(), 0, nullptr, &check);
    verifyUse(h, path.c_str(), &verify);
    mediaType(h, path.c_str(), &code);
    // As the client does when it wants DRM files checked.
    uint32_t checksBefore = g->drmCheckEnabled;
    // The flag belongs to the shared singleton, so it is raised for this one call and then put
    // back. The calls above run with the flag as they found it.
    g->drmCheckEnabled = 1;
    queryRights(h, &rights, path.c_str(), 0);
    g->drmCheckEnabled = checksBefore;
    ULC_Global::UninitAudioInstance();

    const char* checkText = check == 3   ? "protected, may be forwarded"
                            : check == 1 ? "protected, may not be forwarded"
                                         : "no DRM support, or not protected";
    std::cout << Utf8(path) << "\n"
              << "  file                          "
              << (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "missing"
                                                                              : "present")
              << "\n"
              << "  protected (the platform)      " << (listed ? "yes" : "no") << "\n"
              << "  IsDrmSupported                " << supported << "\n"
              << "  media type                    " << Code(code) << " (" << CategoryName(code)
              << ")\n"
              << "  CheckDrmFile                  " << check << " (" << checkText << ")\n"
              << "  VerifyDrmUse                  " << verify
              << (verify ? " (use allowed)" : " (use refused)") << "\n"
              << "  QueryRights, mode 0, checks on {" << rights.first << ", " << rights.second
              << ", " << rights.third << "}\n";
    return kOk;
}

} // namespace

// --- wininet ---------------------------------------------------------------

namespace {
int CrackUrl(const std::u16string& url);
} // namespace

namespace {

int WininetCrack(Args& args) {
    if (args.Done())
        return Usage("wininet crack needs a URL");
    // The URL is one word. A second word is taken as a sign that the shell split an unquoted URL,
    // and is refused rather than joined.
    std::u16string url = ce::FromUtf8(args.Take());
    if (!args.Done())
        return Usage("wininet crack takes one URL (quote it)");
    return WithLibrary([&url] { return CrackUrl(url); });
}

int CrackUrl(const std::u16string& url) {
    // Once loaded, the module is released by UnloadWinINet at the end. Later failures therefore
    // set `status` and go on, and the second half still runs when the first one failed.
    if (!ULC_Global::LoadWinINet())
        return Fail("Wininet.Dll could not be loaded");
    ULC_Global* g = ULC_Global::GetGlobal();
    // Both pointers belong to the loaded WinINet module and must not be called after
    // UnloadWinINet. Either may be null, and each is tested on its own.
    auto crack = reinterpret_cast<InternetCrackUrlWFn>(reinterpret_cast<void*>(g->crackUrl));
    auto canonicalize =
        reinterpret_cast<InternetCanonicalizeUrlWFn>(reinterpret_cast<void*>(g->canonicalizeUrl));
    int status = kOk;
    if (!crack) {
        status = Fail("Wininet.Dll has no InternetCrackUrlW");
    } else {
        URL_COMPONENTSW c{};
        c.dwStructSize = sizeof c;
        // A null pointer with a length other than zero asks InternetCrackUrlW to point into the
        // URL instead of copying. The parts are then not terminated, so they must be read with
        // their lengths, and `url` must outlive `c`.
        c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength =
            c.dwUrlPathLength = c.dwExtraInfoLength = 1;
        if (!crack(url.c_str(), 0, 0, &c)) {
            status = Fail("InternetCrackUrlW refused the URL (error " +
                          std::to_string(GetLastError()) + ")");
        } else {
            // A part missing from the URL can come back as a null pointer, which is shown as empty
            // text.
            auto part = [](const WCHAR* p, DWORD n) { return p ? Utf8(std::u16string(p, n)) : ""; };
            std::cout << "InternetCrackUrlW:\n"
                      << "  scheme     " << part(c.lpszScheme, c.dwSchemeLength) << " ("
                      << c.nScheme << ")\n"
                      << "  host       " << part(c.lpszHostName, c.dwHostNameLength) << "\n"
                      << "  port       " << c.nPort << "\n"
                      << "  user       " << part(c.lpszUserName, c.dwUserNameLength)
                      << "\n"
                      // A password is not shown on the terminal.
                      << "  password   "
                      << (c.dwPasswordLength
                              ? "(" + std::to_string(c.dwPasswordLength) + " characters, not shown)"
                              : std::string())
                      << "\n"
                      << "  path       " << part(c.lpszUrlPath, c.dwUrlPathLength) << "\n"
                      << "  extra      " << part(c.lpszExtraInfo, c.dwExtraInfoLength) << "\n";
        }
    }
    if (canonicalize) {
        // The length asked with no buffer, or room for the longest URL (the
        // desktop's WinINet answers no length without a buffer).
        DWORD length = 0;
        // The result is ignored, since this call is made for the length alone. If none is given,
        // `length` stays 0 and the buffer below gets 2084 characters.
        canonicalize(url.c_str(), nullptr, &length, 0);
        std::u16string buffer(length > 2084 ? length : 2084, u'\0');
        DWORD capacity = static_cast<DWORD>(buffer.size());
        if (!canonicalize(url.c_str(), buffer.data(), &capacity, 0)) {
            status = Fail("InternetCanonicalizeUrlW refused the URL (error " +
                          std::to_string(GetLastError()) + ")");
        } else {
            // After success `capacity` holds the length written, no longer the room offered. A
            // result of 20 characters cuts the buffer from 2084 to 20, without the zero padding.
            buffer.resize(capacity);
            URL_COMPONENTSW c{};
            c.dwStructSize = sizeof c;
            c.dwPasswordLength = 1;
            if (crack && crack(buffer.c_str(), 0, 0, &c) && c.lpszPassword && c.dwPasswordLength)
                buffer.replace(static_cast<size_t>(c.lpszPassword - buffer.c_str()),
                               c.dwPasswordLength, u"****");
            std::cout << "InternetCanonicalizeUrlW:\n  " << Utf8(buffer) << "\n";
        }
    }
    ULC_Global::UnloadWinINet();
    return status;
}

} // namespace

namespace {

// Shared by the verbs of kEngineCommand, because after the first step the others may follow in one
// command. The words must match those RunEngineSteps accepts.
const char kEngineSteps[] = "init|uninit|status|unload|audio|notify|video*";

} // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kEngineCommand = {
    "engine",
    "",
    "The media engines of the engine module Quorvex.dll, as the messaging client\n"
    "creates them through ULC_Global. The instances live as long as the command:\n"
    "chain the steps in one command, e.g. 'engine init audio video status uninit\n"
    "audio status'; what is still live at the end is released.",
    nullptr,
    {{"init", EngineInit, "init audio|notify|video...",
      "Creates the instance (InitAudioInstance, InitAudioNotifyInstance,\n"
      "InitVideoInstance): the engine module is loaded, the engine created and\n"
      "initialised with its decoder folder and the callback table. HKEY_LOCAL_MACHINE\n"
      "\\Software\\Quorvex \"FailCreate\" or \"FailInit\"=dword:1 makes the engine refuse.",
      "--json", kEngineSteps},
     {"status", EngineStatus, "status [--json]",
      "Shows the instances, the loaded modules, and what each engine was handed:\n"
      "its decoder folder, the library's instance and the callback slots set.",
      "--json", kEngineSteps},
     {"uninit", EngineUninit, "uninit audio|notify|video...",
      "Releases the instance through the engine; the last one takes the engine\n"
      "module with it (after a 150 ms pause).",
      "--json", kEngineSteps},
     {"unload", EngineUnload, "unload", "Releases the engine module (UnloadEngineModule).",
      "--json", kEngineSteps}}};

// The tables in Device.cpp depend on these verbs. CommandChangesDevice counts each media verb
// except "type" as changing the device, so a new one is refused on a read-only device until it is
// named there. A verb that writes files for the user also belongs in kFileWritingCommands, beside
// convert and picture.
const Command kMediaCommand = {
    "media",
    "",
    "What the engines ask the library about media, through their callback table.",
    nullptr,
    {{"type", MediaType, "type PATH... [--filter LIST] [--hide LIST] [--json]",
      "The media type code of each path and its category, as the audio engine's\n"
      "GetMediaType callback answers. --filter sets the client's generic filter\n"
      "(extensions with dot and ';', e.g. '.dat;.log;', or '*' for all); --hide\n"
      "sets the hide filter (string setting FilterForGenericObjPickerHide) for\n"
      "this command.",
      "--filter= --hide= --json", "PATH+"},
     {"convert", MediaConvert, "convert IN.yuv WIDTHxHEIGHT OUT.bmp [--bottom-up]",
      "Converts an I420 file (Y, U, V planes; chroma (WIDTH+1)/2 by (HEIGHT+1)/2)\n"
      "into a 24-bit .bmp: the video engine takes a bitmap from its table's\n"
      "CreateBitmap and fills it through ConvertYuvToBgr. --bottom-up: the file's\n"
      "rows are stored last row first. An odd last row or column stays black.",
      "--bottom-up", "IN.yuv WIDTHxHEIGHT OUT.bmp"},
     {"picture", MediaPicture, "picture OUT.yuv WIDTHxHEIGHT",
      "Writes a test picture as an I420 file: colour bars over a grey ramp.", "",
      "OUT.yuv WIDTHxHEIGHT"}}};

// On a read-only device "protect" is refused and "check" still runs, as "check" is the one drm
// verb listed in kChangingCommands as only reading.
const Command kDrmCommand = {
    "drm",
    "",
    "The device's DRM stand-in: a device file is protected when the registry\n"
    "lists it (HKEY_LOCAL_MACHINE\\Software\\CeStandIn\\Drm).",
    nullptr,
    {{"protect", DrmProtect, "protect PATH [--refuse]",
      "Lists the file as DRM-protected, its rights granted (or refused).", "--refuse", "PATH"},
     {"check", DrmCheck, "check PATH",
      "Asks the callbacks an engine would: IsDrmSupported, CheckDrmFile,\n"
      "VerifyDrmUse and QueryRights (mode 0, with the client's DRM checks on).",
      "", "PATH"}}};

// This command is not in the tables of Device.cpp and so counts as only reading. A verb added here
// that changes the device would need an entry there.
const Command kWininetCommand = {
    "wininet",
    "",
    "The platform's Wininet.Dll as ULC_Global loads it (LoadWinINet).",
    nullptr,
    {{"crack", WininetCrack, "crack URL",
      "Splits the URL with InternetCrackUrlW and shows InternetCanonicalizeUrlW's\n"
      "form. A password in the URL is not shown.",
      "", "URL"}}};

} // namespace sim
