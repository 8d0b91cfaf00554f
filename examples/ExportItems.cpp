// Embedding ulcpim: opens a device's PIM store, writes its first contact as a
// vCard 2.1 file and its first appointment as a vCalendar 2.0 file, as the
// messaging client does before it attaches them to a message.
//
//   export_items DEVICE_FILES
//
// DEVICE_FILES is the host folder that holds the device's file system, for
// example the files/ folder of a device that ulcsim made
// (~/.local/share/ulcsim/device/files). The two files go to its \Temp.
#include <cstdio>
#include <string>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/device.h"
#include "platform/ce/pimstore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEVICE_FILES\n", argv[0]);
        return 2;
    }
    // The device: its file system and the PIM store in it. That is all the
    // library needs to read items and write their files.
    std::string error;
    if (!ce::SetDeviceRoot(argv[1])) {
        std::fprintf(stderr, "%s is not a folder\n", argv[1]);
        return 1;
    }
    if (!ce::OpenPimDatabase(ce::HostPathOf(u"\\pim.vol"), &error)) {
        std::fprintf(stderr, "cannot open the PIM store: %s\n", error.c_str());
        return 1;
    }

    int status = 0;
    {
        // One library object per item kind, connected to its default folder.
        ULC_Poom contacts(POOM_CONTACT);
        MMS_VCARD contact{};
        if (contacts.Initialize() && contacts.Get(0, &contact) &&
            contacts.Export(contact.identifier, u"\\Temp\\contact.vcf")) {
            std::printf("contact %ld: %s\n", contact.identifier,
                        ce::HostPathOf(u"\\Temp\\contact.vcf").c_str());
        } else {
            std::fprintf(stderr, "no contact exported\n");
            status = 1;
        }

        ULC_Poom calendar(POOM_APPOINTMENT);
        MMS_APPOINTMENT appointment;
        if (calendar.Initialize() && calendar.Get(0, &appointment) &&
            calendar.Export(appointment.identifier, u"\\Temp\\appointment.vcs")) {
            std::printf("appointment %ld: %s\n", static_cast<long>(appointment.identifier),
                        ce::HostPathOf(u"\\Temp\\appointment.vcs").c_str());
        } else {
            std::fprintf(stderr, "no appointment exported\n");
            status = 1;
        }
    } // the objects disconnect; the last logs off the store
    ce::ClosePimDatabase();
    return status;
}
