// demo and vcard: the simple vCard export.
#include <iostream>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"
#include "sim/Library.h"
#include "strings/CString.h"

namespace sim {
namespace {

// Runs the demo tour and the vcard command, which both write their simple card through
// ExportSimple. That function converts the texts, lets ULC_Poom write the file and reads it back
// from the device to show it. RunDemo goes through nine steps that lean on each other: the first
// contact found in step 2 feeds steps 3 and 8, and the library loaded before step 7 serves steps 7
// and 9. A failed step does not stop the later ones; its status is kept for the end. CheckVcard is
// the early check that main's CheckWords calls before the device is opened.
CString Wide(const std::string& utf8) {
    return CString(ce::FromUtf8(utf8).c_str());
}

bool ShowDeviceFile(const std::u16string& path) {
    std::string text;
    if (!ReadDeviceText(path, &text)) {
        std::cerr << "ulcsim: cannot read " << ce::ToUtf8(path) << "\n";
        return false;
    }
    std::cout << text;
    // Ends the output with a line break when the file has none, so that what follows starts on its
    // own line. The empty test has to come first, since back() needs at least one character.
    if (!text.empty() && text.back() != '\n')
        std::cout << "\n";
    return true;
}

// Writes a simple vCard with the library's exported exporter and shows it.
int ExportSimple(const std::string& name, const std::string& number, const std::u16string& out) {
    // A text that could not be converted would be left out of the card.
    const CString wideName = Wide(name), wideNumber = Wide(number);
    // Emptiness must agree before and after the conversion. An empty number that gives an empty
    // wide text passes, while "Ann" turning into an empty text means that the conversion failed.
    if (wideName.IsEmpty() != name.empty() || wideNumber.IsEmpty() != number.empty())
        return Fail("out of memory: the vCard was not written");
    ULC_Poom contacts(POOM_CONTACT);
    if (!contacts.ExportSimpleVcard(wideName, wideNumber, out.c_str()))
        return Fail("the vCard could not be written to " + ce::ToUtf8(out) +
                    (name.empty() && number.empty() ? " (give a name or a number)" : ""));
    std::cout << "Wrote " << ce::ToUtf8(out) << " (" << ce::HostPathOf(out.c_str()) << ")\n\n";
    // ShowDeviceFile has already printed its reason, so the plain status is returned instead of a
    // second message through Fail.
    return ShowDeviceFile(out) ? kOk : kFailed;
}

} // namespace

int RunDemo(Args& args) {
    if (!args.Done())
        return Usage("demo takes no arguments");
    std::cout << "Device: " << DeviceFolder() << " (its files in " << ce::DeviceRoot() << ")\n\n"
              << "1. Settings, read from the device registry:\n\n";
    ShowSetting("MaxSubject");
    ShowSetting("MaxPhoneChars");
    ShowSetting("string:5");
    std::cout << "\n2. The PIM store (\\pim.vol), through the library's ULC_Poom objects:\n\n";
    MMS_VCARD first;
    // Zero means "no contact". It has to be set here because the store may not open, and steps 3
    // and 8 test it to decide whether they have anything to send.
    first.identifier = 0;
    {
        // The block ends the life of these three store objects before the exports of the later
        // steps begin.
        ULC_Poom contacts(POOM_CONTACT), calendar(POOM_APPOINTMENT), tasks(POOM_TASK);
        // All three have to open, since the line printed below counts all three kinds. The first
        // that fails skips the rest.
        if (contacts.Initialize() && calendar.Initialize() && tasks.Initialize()) {
            std::cout << "  " << contacts.Count() << " contacts, " << calendar.Count()
                      << " appointments, " << tasks.Count()
                      << " tasks; 'ulcsim store list' shows them\n";
            contacts.Get(0, &first);
        } else {
            std::cout << "  the store cannot be opened (see 'ulcsim store list')\n";
        }
    }
    // The first contact of the demo store is Ann Lee, with a ring tone and a
    // picture; the contacts menu sends this file as the attachment.
    std::cout << "\n3. The first contact as a vCard 2.1 (ULC_Poom::Export), as the contacts menu\n"
                 "   attaches it; 'ulcsim contact export --help' tells more:\n\n";
    int status = kOk;
    if (first.identifier)
        status = ExportContact(first.identifier, u"\\Temp\\vCard.vcf", true);
    else
        std::cout << "  no contact to export\n";
    // The calendar menu sends an appointment the same way; the demo store's
    // recurring meeting carries the device's zone, attendees and an alarm.
    std::cout << "\n4. The recurring meeting as a vCalendar 2.0 file (ULC_Poom::Export), as the\n"
                 "   calendar menu attaches it; 'ulcsim calendar export --help' tells more:\n\n";
    int meetingStatus = kOk;
    // A result of 0 stands for no such meeting, which is reported but leaves the step's status at
    // kOk.
    if (long meeting = FindRecurringMeeting())
        meetingStatus = ExportCalendarItem(false, meeting, u"\\Temp\\vCalendar.vcs", true);
    else
        std::cout << "  no recurring meeting to export\n";
    // The contact's failure goes ahead of the meeting's; the meeting's status counts only when the
    // contact was exported or there was none.
    if (status == kOk)
        status = meetingStatus;
    std::cout << "\n5. A simple vCard for a person known only by a name and a number:\n\n";
    // Beside the contact's vCard, which stays as it was shown.
    int simple = ExportSimple("Ann Lee", "+44 7700 900123", u"\\Temp\\Simple.vcf");
    std::cout << "\n6. Menu texts, localized from the language file in \\Windows; 'ulcsim strings\n"
                 "   --help' tells more:\n\n";
    ShowDemoTexts();
    // Steps 7 and 9 use the library's process-wide services, with the library
    // attached as the messaging client has it; its start-up needs the store,
    // so a device whose store cannot be used shows why they are left out.
    std::string libraryError;
    // A null handle is not fatal here. The reason stays in libraryError, which steps 7 and 9 print
    // in place of their output.
    HMODULE library = LoadDeviceModule(kLibraryModuleName, &libraryError);
    std::cout
        << "\n7. The messaging client's black list; 'ulcsim blacklist --help' tells more:\n\n";
    // Starts as kOk so that leaving the step out for want of the library does not make the demo
    // fail.
    int blackList = kOk;
    if (library)
        blackList = ShowDemoBlackList();
    else
        std::cout << "  (left out: " << libraryError << ")\n";
    std::cout << "\n8. The road of one request: Contacts loads the library's menu extension,\n"
                 "   shows its menu for the first contact and sends the contact as a vCard;\n"
                 "   'ulcsim contacts --help' tells more:\n\n";
    int request = first.identifier ? ShowDemoContactsRequest(first.identifier) : kOk;
    std::cout << "\n9. A test picture decoded by the video engine (Quorvex.dll) into a bitmap,\n"
                 "   through the library's CreateBitmap and ConvertYuvToBgr callbacks; 'ulcsim\n"
                 "   media --help' tells more:\n\n  ";
    // The picture is written even without the library; only the conversion needs it.
    // ConvertPicture is told the same 176 by 144 again, so the two calls must be changed together.
    int picture = WriteTestPicture(u"\\Temp\\TestPicture.yuv", 176, 144);
    // Three outcomes: written but no library to convert it, written and converted, or not written.
    // In the last case nothing more is printed here and the status of the writing goes to the end.
    if (picture == kOk && !library) {
        std::cout << "  (the conversion is left out: " << libraryError << ")\n";
    } else if (picture == kOk) {
        std::cout << "  ";
        picture =
            ConvertPicture(u"\\Temp\\TestPicture.yuv", 176, 144, u"\\Temp\\TestPicture.bmp", false);
        if (picture == kOk)
            std::cout << "  (open the .bmp with any picture viewer)\n";
    }
    // Step 9 is the last to use the library, so it is released here and not after step 7.
    if (library)
        FreeLibrary(library);
    // The first failure in the order of the steps becomes the exit status. If the simple vCard and
    // the picture both failed, the simple vCard's status is returned.
    return status != kOk      ? status
           : simple != kOk    ? simple
           : blackList != kOk ? blackList
           : request != kOk   ? request
                              : picture;
}

int RunVcard(Args& args) {
    // The value of out is the default path and is replaced only when --out is given.
    std::string name, number, out = "\\Temp\\vCard.vcf";
    bool haveName = false;
    while (!args.Done()) {
        std::string option = args.Take();
        // Points at the variable that the next word goes into; null marks an unknown option. An
        // option given twice overwrites its first value.
        std::string* target = option == "--name"     ? &name
                              : option == "--number" ? &number
                              : option == "--out"    ? &out
                                                     : nullptr;
        if (!target)
            return Usage("vcard: unknown option '" + option + "'");
        if (args.Done())
            return Usage("vcard: " + option + " needs a value");
        *target = args.Take();
        // Records that --name was given, not that it has text. An empty name therefore gets as far
        // as ExportSimple, where a number may still be enough.
        haveName |= target == &name;
    }
    if (!haveName)
        return Usage("vcard: --name is required");
    std::u16string path;
    std::string error;
    // A path that cannot be understood is a usage error, while a folder that is not there is a
    // failure, so the two end with different exit statuses.
    if (!DevicePath(out, &path, &error))
        return Usage("vcard --out: " + error);
    if (!FolderThere(path, &error))
        return Fail(error);
    return ExportSimple(name, number, path);
}

namespace {

// The result is read from *error, so the caller has to pass an empty string; a text left in it
// would count as a refusal. RunVcard repeats the test for its own reading of the words.
bool CheckVcard(const GivenWords& given, std::string* error) {
    if (!given.Has("--name"))
        *error = "vcard: --name is required";
    return error->empty();
}

} // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kDemoCommand = {
    "demo",
    "demo",
    "Shows what the library does on the device, step by step: settings from the\n"
    "registry, the PIM store, the first contact's vCard as the contacts menu\n"
    "attaches it (\\Temp\\vCard.vcf), the recurring meeting as the calendar menu\n"
    "attaches it (\\Temp\\vCalendar.vcs), a simple vCard (\\Temp\\Simple.vcf), menu\n"
    "texts from the language file, the black list, Contacts sending a contact\n"
    "through the library's menu extension, and a test picture that the video\n"
    "engine converts into \\Temp\\TestPicture.bmp.",
    RunDemo,
    {},
    "",
    ""};

// The option words drive CheckWords. "--name=" takes any value, "--out=CE-PATH" has its value
// tried as a device path, and the empty pattern refuses words that belong to no option.
const Command kVcardCommand = {
    "vcard",
    "vcard --name NAME [--number NUMBER] [--out CE-PATH]",
    "Writes a simple vCard 2.1 for a name and a mobile number (default\n"
    "\\Temp\\vCard.vcf) with the library's simple exporter, and shows it.",
    RunVcard,
    {},
    "--name= --number= --out=CE-PATH",
    "",
    CheckVcard};

} // namespace sim
