// settings, registry and device: what the library reads from the registry.
#include <cstring>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "global/DeviceState.h"
#include "global/Settings.h"
#include "platform/ce/device.h"
#include "platform/ce/registry.h"
#include "platform/ce/wstring.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"
#include "sim/Json.h"

namespace sim {
namespace {

// Turns typed words into settings, reads them through the library's own getters and prints the
// value together with where it came from. Resolve maps a word to a Setting, which is a table kind
// and a row index; Read fetches the value and its source, and Describe or WriteSettingJson renders
// the result for Show. Checking words goes through Resolve alone, because a read can create
// registry keys and folders. The registry and device handlers are thin wrappers over the platform
// layer. The command tables at the end bind verbs to handlers, which return the exit code.
enum class Kind { Dword, String, Path };

// The id is a row index into the table that kind selects, so {Dword, 5} and {String, 5} are
// different settings.
struct Setting {
    Kind kind;
    int id;
};

// These words match the prefixes Resolve accepts, so a printed kind and id can be typed back as
// KIND:NUMBER.
const char* KindName(Kind k) {
    return k == Kind::Dword ? "dword" : k == Kind::String ? "string" : "path";
}

// The length is passed along, so the copy goes by count and does not depend on a terminator.
std::string Utf8(const CString& s) {
    return ce::ToUtf8(std::u16string(s.GetBuffer(), s.Length()));
}

// Returns a reference into the static tables and does not check the index. Resolve and
// SettingsList build ids within the table counts, and a new caller has to do the same.
const CString& ValueName(const Setting& s) {
    switch (s.kind) {
    case Kind::Dword:
        return DwordSettingTable[s.id].valueName;
    case Kind::String:
        return StringSettingTable[s.id].valueName;
    default:
        return PathSettingTable[s.id].valueName;
    }
}

// Whether the registry holds the value the reader looks for, asked without
// creating anything.
bool InRegistry(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, DWORD limit) {
    HKEY key;
    // Opening, unlike creating, fails on a missing key, which keeps this probe free of side
    // effects.
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // With no data buffer the query reports just the size. A value larger than the limit counts as
    // absent: Read passes 4 bytes for a number and 520 for text, which is 260 UTF-16 units.
    DWORD size = 0;
    bool present =
        RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS &&
        size <= limit;
    RegCloseKey(key);
    return present;
}

// What a setting reads as, and where the value came from.
struct Reading {
    // The flag tells which of number and text is filled; the other keeps its initial value. The
    // source points at string literals, so nobody frees it.
    bool numeric = false;
    uint32_t number = 0;
    std::u16string text;
    const char* source = "default"; // "registry", "default" or "not set"
};

Reading Read(const Setting& s) {
    Reading r;
    if (s.kind == Kind::Dword) {
        const DwordSetting& row = DwordSettingTable[s.id];
        r.numeric = true;
        // The value comes from the library's getter, while the source is worked out separately by
        // InRegistry, since the getter returns a bare number.
        r.number = GetDwordSetting(s.id);
        // The voice-mail setting answers from the registry whether the type is installed.
        r.source = s.id == ulc_setting::dword::kVoiceMailInstalled ||
                           InRegistry(row.rootKey, row.keyPath, row.valueName, 4)
                       ? "registry"
                       : "default";
        return r;
    }
    CString value;
    bool registry;
    if (s.kind == Kind::String) {
        const StringSetting& row = StringSettingTable[s.id];
        // Probed before the getter runs, so the answer describes the registry as it was before
        // this read.
        registry = InRegistry(row.rootKey, row.keyPath, row.valueName, 520);
        GetStringSetting(s.id, value);
    } else {
        registry = InRegistry(HKEY_LOCAL_MACHINE, PathSettingKey(s.id),
                              PathSettingTable[s.id].valueName, 520);
        GetPathSetting(s.id, value);
        // A stored path equal to the built-in one is reported as "default", because the two cannot
        // be told apart by their effect.
        registry = registry && ce_wcscmp(value, PathSettingTable[s.id].defaultPath) != 0;
    }
    r.text.assign(value.GetBuffer(), value.Length());
    // A string without a registry value is "not set", whereas a path in the same position has a
    // default to fall back on.
    r.source = registry ? "registry" : s.kind == Kind::String ? "not set" : "default";
    return r;
}

// One line: kind, id, value name, value, and where the value came from.
std::string Describe(const Setting& s) {
    std::ostringstream line;
    // Padding does not cut: a value name longer than 28 characters pushes the rest of the line
    // right, and the extra space still separates it from the value.
    line << std::left << std::setw(7) << KindName(s.kind) << std::setw(5) << s.id << std::setw(28)
         << Utf8(ValueName(s)) << " ";
    const Reading r = Read(s);
    if (s.kind == Kind::Dword && s.id == ulc_setting::dword::kVoiceMailInstalled) {
        line << r.number << "  (registry: the VoiceMail message type is "
             << (r.number ? "installed" : "not installed") << ")";
    } else if (r.numeric) {
        line << r.number;
        // From 65536 up the number is repeated in hex, so 65536 prints as 65536 (0x10000). The
        // stream is set back to decimal afterwards because the base is sticky.
        if (r.number >= 0x10000)
            line << " (0x" << std::hex << r.number << std::dec << ")";
        line << "  " << r.source;
    } else {
        // The quotes make an empty text visible as "".
        line << '"' << ce::ToUtf8(r.text) << "\"  " << r.source;
    }
    return line.str();
}

// One setting as an element of --json's "settings": {"kind": K, "id": N,
// "name": VALUE-NAME, "value": NUMBER or TEXT, "source": "registry"|
// "default"|"not set"}.
void WriteSettingJson(const Setting& s, JsonWriter& json) {
    const Reading r = Read(s);
    const CString& name = ValueName(s);
    json.BeginObject().Member("kind", KindName(s.kind)).Member("id", s.id);
    json.Member("name", std::u16string_view(name.GetBuffer(), name.Length()));
    // The value is a JSON number or a JSON string depending on the kind, so a consumer has to look
    // at "kind" before using it.
    if (r.numeric)
        json.Member("value", static_cast<unsigned long>(r.number));
    else
        json.Member("value", r.text);
    json.Member("source", r.source).EndObject();
}

// "dword:139", "string:5", "path:8", a bare number (numeric), or a value name.
bool Resolve(const std::string& which, Setting* out, std::string* error) {
    auto number = [](const std::string& t, int* v) {
        // Six characters at most keep stoi within int. The minus sign is let through so that
        // dword:-1 gets the message with the valid range instead of being looked up as a name.
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789-") != std::string::npos)
            return false;
        *v = std::stoi(t);
        return true;
    };
    size_t colon = which.find(':');
    // A word with a colon is treated as KIND:NUMBER and is not tried as a value name.
    if (colon != std::string::npos) {
        std::string kind = which.substr(0, colon);
        int id;
        if (!number(which.substr(colon + 1), &id)) {
            *error = "'" + which + "' does not end in a setting number";
            return false;
        }
        Kind k;
        int count;
        if (kind == "dword")
            k = Kind::Dword, count = kDwordSettingCount;
        else if (kind == "string")
            k = Kind::String, count = kStringSettingCount;
        else if (kind == "path")
            k = Kind::Path, count = kPathSettingCount;
        else {
            *error = "unknown kind '" + kind + "' (dword, string or path)";
            return false;
        }
        // The count is one past the last valid id, hence the count - 1 in the message.
        if (id < 0 || id >= count) {
            *error = "there is no " + kind + " setting " + std::to_string(id) + " (0.." +
                     std::to_string(count - 1) + ")";
            return false;
        }
        *out = {k, id};
        return true;
    }
    int id;
    // A bare 139 becomes dword:139 and takes the branch above. The recursion ends after one step
    // because the new word has a colon.
    if (number(which, &id))
        return Resolve("dword:" + which, out, error);

    std::u16string name = ce::FromUtf8(which);
    // All three tables are searched to the end, ignoring case, because one value name can occur in
    // several rows and the first hit would hide the others.
    std::vector<Setting> found;
    for (int i = 0; i < kDwordSettingCount; ++i)
        if (ce_wcsicmp(DwordSettingTable[i].valueName, name.c_str()) == 0)
            found.push_back({Kind::Dword, i});
    for (int i = 0; i < kStringSettingCount; ++i)
        if (ce_wcsicmp(StringSettingTable[i].valueName, name.c_str()) == 0)
            found.push_back({Kind::String, i});
    for (int i = 0; i < kPathSettingCount; ++i)
        if (ce_wcsicmp(PathSettingTable[i].valueName, name.c_str()) == 0)
            found.push_back({Kind::Path, i});
    if (found.size() == 1) {
        *out = found[0];
        return true;
    }
    if (found.empty()) {
        // Names from every table are candidates for the suggestion, since the word gives no hint
        // of its kind.
        std::vector<std::string> names;
        for (int i = 0; i < kDwordSettingCount; ++i)
            names.push_back(Utf8(DwordSettingTable[i].valueName));
        for (int i = 0; i < kStringSettingCount; ++i)
            names.push_back(Utf8(StringSettingTable[i].valueName));
        for (int i = 0; i < kPathSettingCount; ++i)
            names.push_back(Utf8(PathSettingTable[i].valueName));
        *error = "no setting is named '" + which + "'" + DidYouMean(which, names) +
                 " (see 'ulcsim settings list')";
        return false;
    }
    *error = "'" + which + "' names several settings:";
    // Lists the matches as KIND:NUMBER, the form that picks one of them without ambiguity.
    for (auto& f : found)
        *error += std::string(" ") + KindName(f.kind) + ":" + std::to_string(f.id);
    return false;
}

} // namespace

// Stops at the first word that does not resolve and reads no setting. It shares Resolve with
// SettingsGet, so both accept the same words; an empty list passes.
bool CheckSettingWords(const std::vector<std::string>& words, std::string* error) {
    for (const std::string& w : words) {
        Setting s;
        if (!Resolve(w, &s, error)) {
            *error = "settings get: " + *error;
            return false;
        }
    }
    return true;
}

// Prints nothing for a word that does not resolve and drops the message; a caller that wants the
// reason can use CheckSettingWords first.
void ShowSetting(const std::string& which) {
    Setting s;
    std::string error;
    if (Resolve(which, &s, &error))
        std::cout << "  " << Describe(s) << "\n";
}

namespace {

// The settings one line each, or with --json as {"settings": [...]}.
void Show(const std::vector<Setting>& settings) {
    if (!JsonOutput()) {
        for (const Setting& s : settings)
            std::cout << Describe(s) << "\n";
        return;
    }
    JsonWriter json;
    // An empty list still gives a complete document with an empty array.
    json.BeginObject().Key("settings").BeginArray();
    for (const Setting& s : settings)
        WriteSettingJson(s, json);
    json.EndArray().EndObject().Print();
}

} // namespace

namespace {

int SettingsGet(Args& args) {
    if (args.Done())
        return Usage("settings get: which setting? (139, dword:139, string:5, MaxSubject)");
    // Every name is resolved before any is read: a misspelt one is a usage
    // error, with nothing shown.
    std::vector<Setting> settings;
    while (!args.Done()) {
        Setting s;
        std::string error;
        if (!Resolve(args.Take(), &s, &error))
            return Usage("settings get: " + error);
        settings.push_back(s);
    }
    Show(settings);
    return kOk;
}

int SettingsList(Args& args) {
    if (!args.Done())
        return Usage("settings list takes no arguments");
    std::vector<Setting> settings;
    for (int i = 0; i < kDwordSettingCount; ++i)
        settings.push_back({Kind::Dword, i});
    for (int i = 0; i < kStringSettingCount; ++i)
        settings.push_back({Kind::String, i});
    for (int i = 0; i < kPathSettingCount; ++i)
        settings.push_back({Kind::Path, i});
    Show(settings);
    return kOk;
}

int RegistryExport(Args& args) {
    if (args.Done())
        return Usage("registry export: which file?");
    std::string file = args.Take();
    // A surplus word is refused before the file is written, so a usage error leaves the host file
    // untouched.
    if (!args.Done())
        return Usage("registry export takes one file");
    if (!ce::SaveRegistryFile(file))
        return Fail("cannot write " + file);
    std::cout << "Wrote the device registry to " << file << "\n";
    return kOk;
}

int RegistryShow(Args&) {
    std::cout << ce::RegistryText();
    return kOk;
}

int DeviceVolume(Args& args) {
    if (!args.Done())
        return Usage("device volume takes no arguments");
    // The position in this array is the kind number passed to getVolume: 0 for system, 1 for
    // ringer.
    const char* names[] = {"system volume", "ringer volume"};
    for (uint32_t kind = 0; kind < 2; ++kind) {
        uint32_t level = 0;
        // A level that cannot be read is reported as not set and does not change the exit code.
        if (getVolume(kind, &level))
            std::cout << names[kind] << ": level " << level << " of 5\n";
        else
            std::cout << names[kind] << ": not set (HKEY_CURRENT_USER\\ControlPanel\\Volume "
                      << (kind ? "Ringer" : "Volume") << ")\n";
    }
    return kOk;
}

int Device3g(Args& args) {
    if (!args.Done())
        return Usage("device 3g takes no arguments");
    std::cout << (isCamp3G() ? "3G: yes\n" : "3G: no\n");
    return kOk;
}

} // namespace

namespace {

bool CheckSettingsGet(const GivenWords& given, std::string* error) {
    return CheckSettingWords(given.positional, error);
}

} // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kSettingsCommand = {
    "settings",
    "",
    "Shows settings as the library reads them, and whether the registry or the\n"
    "built-in default gave each.",
    nullptr,
    {{"get", SettingsGet, "get ID-OR-NAME... [--json]",
      "Shows each setting. A setting is a value name (MaxSubject), a number (139,\n"
      "a numeric setting) or KIND:NUMBER (dword:139, string:5, path:8). As on the\n"
      "device, reading a setting whose key is missing creates the key, and path\n"
      "settings create their folders.",
      "--json", "ID-OR-NAME+", CheckSettingsGet},
     {"list", SettingsList, "list [--json]",
      "Shows every setting of the three tables (numeric, string, path).", "--json", ""}}};

const Command kRegistryCommand = {
    "registry",
    "",
    "The device registry, as the library sees it (registry.reg in the device\n"
    "folder, or the file given with --registry).",
    nullptr,
    {{"export", RegistryExport, "export FILE.reg",
      "Writes the registry as a REGEDIT4 file on the host, for example to start a\n"
      "file for --registry.",
      "", "FILE.reg"},
     {"show", RegistryShow, "show", "Prints the registry as REGEDIT4 text.", "", ""}}};

const Command kDeviceCommand = {
    "device",
    "",
    "Reads the device state as the library's exported readers do.",
    nullptr,
    {{"volume", DeviceVolume, "volume",
      "The system and ringer volume levels (0-5) from the registry.", "", ""},
     {"3g", Device3g, "3g", "Whether the radio is on a 3G network.", "", ""}}};

} // namespace sim
