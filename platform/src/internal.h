// Machinery shared by the platform's own source files; not part of its surface.
#pragma once

#include <string>

#include "platform/ce/types.h"

namespace ce::detail {

// The fault points, in the order of their names in faults.cpp.
enum class Fault {
    HeapAlloc,
    FileOpen,
    FileRead,
    FileWrite,
    FileClose,
    FileDelete,
    StringLoad,
    RegistryOpen,
    RegistryQuery,
    TimeZoneQuery,
    ComInitialize,
    ComCreateInstance,
    ComCreateGuid,
    StoreLogon,
    StoreFolder,
    StoreItems,
    StoreLookup,
    StoreSave,
    StreamRead,
    StreamWrite,
    StreamCommit,
    ModuleLoad,
    ModuleEntry,
    Count_
};

// Counts a call of `point`; true when this call is to fail.
bool ShouldFail(Fault point);

// Called by ResetPlatform for each service's own state.
void ResetFaults();
void ResetUi();
void ResetResources();
void ResetRegistry();
void ResetTime();
void ResetCom();
void ResetStore();
void ResetSleep();
void ResetDrm();

}  // namespace ce::detail
