// The library's exported interface, demangled, as both builds' export tests
// check it: the shared object's dynamic symbols on Linux, the export table
// of ulcpim.dll in the Windows build.
#pragma once

#include <set>
#include <string>

namespace ulctest {

// Every export but the loader's entry point: on Linux the loader looks up
// "DllMain" by name, on Windows it is the image's entry point.
inline const std::set<std::string>& LibraryInterface() {
    // Each entry must match the demangler's spelling to the character: const stands after its type
    // ("char16_t const*"), typedefs appear as the types behind them, and a comma is followed by
    // one space. Entries without a parameter list are names stored unmangled. Parameters tell
    // overloads apart, as with the two forms of ULC_Poom::Get, but return types do not appear, so
    // a changed return type leaves the text the same. The WriteStringBlock entry is two adjacent
    // literals that the compiler joins into one name; a comma between them would make two entries.
    static const std::set<std::string> names = {
        "GetAddress",
        "GetAddress1",
        "getVolume",
        "isCamp3G",
        "ULC_Poom::ULC_Poom(poom_type)",
        "ULC_Poom::~ULC_Poom()",
        "ULC_Poom::operator=(ULC_Poom const&)",
        "ULC_Poom::GetOutlookApp()",
        "ULC_Poom::Initialize()",
        "ULC_Poom::UnInitialize()",
        "ULC_Poom::Count()",
        "ULC_Poom::IsValidOID(long)",
        "ULC_Poom::GetCurrentOID(IObjectWithSite*, unsigned long**, int&, unsigned int)",
        "ULC_Poom::Export(long, char16_t const*)",
        "ULC_Poom::Get(int, void*)",
        "ULC_Poom::Get(long, void*)",
        "ULC_Poom::GetPoomItemString(poom_type, long, CString*)",
        "ULC_Poom::GetSinglePoomItemString(poom_type, long, CString*, int)",
        "ULC_Poom::GetIFromOid(long)",
        "ULC_Poom::GetItemFromOid(long)",
        "ULC_Poom::GetItemProps(IItem*, unsigned long, CString&)",
        "ULC_Poom::SetItemProps(IItem*, unsigned long, char16_t*)",
        "ULC_Poom::ExportVCard(IContact*, IItem*, char16_t const*)",
        "ULC_Poom::GetContactItemString(long, CString*)",
        "ULC_Poom::GetSingleContactItemString(long, CString*, int)",
        "ULC_Poom::FillVCardInfo(IContact*, MMS_VCARD*)",
        "ULC_Poom::GetPhotoByContact(long, char16_t const*)",
        "ULC_Poom::SavePhotoToContact(long, CString const&)",
        "ULC_Poom::SaveRingToneToContact(long, CString const&)",
        "ULC_Poom::Type() const",
        "ULC_Poom::ExportSimpleVcard(CString const&, CString const&, char16_t const*)",
        "ULC_Poom::WriteStringBlock(void*, char16_t const*, char16_t const*, char16_t const*, "
        "int, int)",
        "ULC_Poom::FormatTimeString(SYSTEMTIME, CString&, int, int)",
        "ULC_Poom::LocalTimeToUTC(SYSTEMTIME const&, SYSTEMTIME&)",
        "ULC_Poom::FormatTriggerTime(long, CString&)",
        "ULC_Poom::ExportAppointment(IAppointment*, char16_t const*)",
        "ULC_Poom::ExportTask(ITask*, char16_t const*)",
        "ULC_Poom::GetAppointmentItemString(long, CString*)",
        "ULC_Poom::GetTaskItemString(long, CString*)",
        "ULC_Poom::GetSingleAppointmentItemString(long, CString*, int)",
        "ULC_Poom::GetSingleTaskItemString(long, CString*, int)",
        "ULC_Poom::FillAppointmentInfo(IAppointment*, MMS_APPOINTMENT*)",
        "ULC_Poom::FillTaskInfo(ITask*, MMS_TASK*)",
        "ULC_Poom::FormatRecurrenceString(IRecurrencePattern*, CString&)",
        "ULC_Poom::FormatDayofWeekMask(CString&, long)",
        "ULC_Poom::WriteTimeZone(void*, CString&)",
        "ULC_Poom::FormatUTCOffset(TIME_ZONE_INFORMATION, CString&, CString&)",
        "ULC_Poom::FormatUID(CString&)",
        "ULC_Global::GetGlobal()",
        "ULC_Global::DestroyGlobal()",
        "ULC_Global::GetItemEntryCF()",
        "ULC_Global::GetBlackList()",
        "ULC_Global::GetEngineDll()",
        "ULC_Global::UnloadEngineModule()",
        "ULC_Global::LoadWinINet()",
        "ULC_Global::UnloadWinINet()",
        "ULC_Global::GetCdmaDll()",
        "ULC_Global::InitAudioInstance()",
        "ULC_Global::InitAudioNotifyInstance()",
        "ULC_Global::InitVideoInstance()",
        "ULC_Global::UninitAudioInstance()",
        "ULC_Global::UninitAudioNotifyInstance()",
        "ULC_Global::UninitVideoInstance()",
        "ULC_Global::ULC_Global(ULC_Global const&)",
        "ULC_Global::operator=(ULC_Global const&)",
        "DllGetClassObject",
        "DllCanUnloadNow",
    };
    // The set is built on the first call and lives until the program ends, so the reference stays
    // valid and later calls cost nothing. Being a set, it holds one entry for each text and
    // iterates in sorted order. Under the Itanium C++ ABI a constructor or destructor can be
    // exported as several symbols that demangle to the same text, such as the complete-object and
    // base-object forms; collected into a set as well, these count as the one entry listed here.
    return names;
}

} // namespace ulctest
