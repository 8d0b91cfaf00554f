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
    FileList,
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
    ClipboardRegister,
    MenuInsert,
    ScreenDc,
    MailCompose,
    MapiLogon,
    MapiOpenEntry,
    MapiProps,
    MapiRecipients,
    Count_
};

// Files the platform is writing, for the removal on a signal (see
// ce::RemoveUnfinishedFilesOnSignals): NoteUnfinished records a host path and
// returns its slot (-1 before that removal is asked for, or when the table
// is full: that file is then not removed); NoteFinished(slot) drops the
// record once the file is whole.
int NoteUnfinished(const std::string& hostPath);
void NoteFinished(int slot);

// Counts a call of `point`; true when this call is to fail.
bool ShouldFail(Fault point);

// Whether the platform keeps records of what it was asked (registry opens,
// keys created, message boxes, debug lines) for tests to read. Off in every
// program until a test turns it on, so nothing grows with use.
bool Observing();

// Called by ResetPlatform for each service's own state.
void ResetFaults();
void ResetUi();
void ResetResources();
void ResetRegistry();
void ResetTime();
void ResetCom();
void ResetStore();
void ResetWindows();
void ResetMessaging();
void ResetSleep();
void ResetDrm();

}  // namespace ce::detail
