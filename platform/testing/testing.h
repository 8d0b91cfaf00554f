// Fault injection and observation of the platform stand-in, for tests only.
// Library code never includes this header.
//
// Every injectable operation is a named fault point with a countdown: armed
// with nth = 1 the next call fails, with nth = 3 the third call from now.
// A transient fault fails that one call; a persistent one fails it and every
// call after it until disarmed. Each point counts its calls and the faults it
// injected. ResetPlatform() returns everything to a fresh device.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ce/shellhost.h"
#include "platform/ce/types.h"

namespace ce::testing {

using ce::ComposeRequest;

// Stable names of the fault points (kHeapAlloc is "heap.alloc"; the list and
// the calls each point stands for are in faultpoints.def).
#define CE_FAULT_POINT(name, text) inline constexpr const char* k##name = text;
#include "platform/testing/faultpoints.def"

enum class FaultMode { Transient, Persistent };

// Arms `point` so that its nth call from now fails. Returns false for an
// unknown point name.
CE_API bool ArmFault(const std::string& point, int nth, FaultMode mode = FaultMode::Transient);
CE_API void DisarmFault(const std::string& point);
CE_API void DisarmAllFaults();
// Calls made and faults injected since the last reset.
CE_API long CallCount(const std::string& point);
CE_API long FaultsInjected(const std::string& point);
CE_API std::vector<std::string> FaultPointNames();

// Heap observation.
CE_API long LiveHeapBlocks();
CE_API long long LiveHeapBytes();
CE_API SIZE_T LastHeapAllocationSize();

// What the platform was asked to show.
struct MessageBoxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};
CE_API std::vector<MessageBoxRecord> MessageBoxes();
CE_API std::vector<std::u16string> DebugLines();

// Every registry open asked for since the last reset, in order (while
// recording, see RecordObservations).
struct RegistryOpenRecord {
    std::u16string path; // the full path, "HKEY_LOCAL_MACHINE\SOFTWARE\..." as asked
    DWORD access;        // the access mask asked for
    bool create;         // open-or-create rather than plain open
    bool created;        // the key did not exist and was made
    bool succeeded;
};
CE_API std::vector<RegistryOpenRecord> RegistryOpens();
// Full paths of the keys created since the last reset.
CE_API std::vector<std::u16string> KeysCreated();

// A table for the main program's string resources, replacing what it had.
// Returns false when the script does not parse.
CE_API bool SetMainModuleStrings(const char* script);
// A data module of the given name with its own string table, until the next
// reset; null when the script does not parse.
CE_API HMODULE AddDataModule(const std::u16string& name, const char* script);

// The modules loaded now, in load order.
struct LoadedModule {
    std::u16string name;
    std::u16string devicePath;
    std::string hostPath;
    bool dataOnly;
    int references;
    bool threadCallsDisabled;
};
CE_API std::vector<LoadedModule> LoadedModules();
// What happened to the modules of one name since the last reset.
struct ModuleCounts {
    int loads = 0;
    int unloads = 0;
    int attaches = 0; // DllMain calls with DLL_PROCESS_ATTACH
    int detaches = 0; // DllMain calls with DLL_PROCESS_DETACH
};
CE_API ModuleCounts ModuleCountsOf(const std::u16string& name);

// Records of what the platform was asked (RegistryOpens, KeysCreated,
// MessageBoxes, DebugLines) are kept only while recording is on: off in a
// program, so that a process that reads settings a million times keeps its
// memory; on after ResetPlatform, which every test fixture calls.
CE_API void RecordObservations(bool on);
CE_API bool RecordingObservations();

// Every MailComposeMessage call since the last reset, failed ones included
// (their result says so).
CE_API std::vector<ComposeRequest> ComposeRequests();
CE_API void ClearComposeRequests();
// Screen device contexts taken with GetDC and not yet given back.
CE_API int ScreenContextsTaken();
// Called by the loader just before each DllMain call of a code module
// (reason DLL_PROCESS_ATTACH or DLL_PROCESS_DETACH); null removes it, and so
// does the reset.
CE_API void
SetModuleEntryObserver(std::function<void(const std::u16string& module, DWORD reason)> observer);

// Pauses (Sleep): every one asked for since the last reset, in
// milliseconds. With SkipSleeps(true) they are recorded and return at once;
// a reset lets them pause again.
CE_API void SkipSleeps(bool skip);
CE_API std::vector<DWORD> Sleeps();

// Modules taken off the device until the next reset: a load of a hidden
// module fails as for a missing file (a module already loaded stays), and
// a look-up of a hidden entry fails as for a missing one.
CE_API void HideModule(const std::u16string& name);
CE_API void HideModuleEntry(const std::u16string& module, const std::string& entry);

// The shell DRM calls asked of the platform, in order.
struct DrmRequest {
    enum class Kind { IsDrm, VerifyRights } kind;
    std::u16string path;
    HWND owner;
    DWORD right;
    DWORD flags;
};
CE_API std::vector<DrmRequest> DrmRequests();
// The answer of every rights check from now on, whatever the list says;
// cleared by ClearDrmVerifyAnswer or a reset.
CE_API void SetDrmVerifyAnswer(HRESULT answer);
CE_API void ClearDrmVerifyAnswer();

// Returns the platform to a fresh device: recording on, faults disarmed and counters zeroed,
// recorded boxes and debug lines dropped, presenters and sinks removed, string
// tables cleared, the registry emptied, the time zone back to UTC (query
// result TIME_ZONE_ID_UNKNOWN) and the clock following the host, last error 0. The device root and
// live heap blocks are kept (heap counters are absolute, so compare before and after), and so is
// the ROM folder. Pauses pause again, hidden modules are back, the DRM answer follows the list.
// Loaded modules hear detach and are unloaded, last loaded first.
CE_API void ResetPlatform();

} // namespace ce::testing
