// ulcsim: plays the device's host applications and the messaging client's
// other modules around the library, so that every feature can be run from a
// shell.
#include <iostream>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "sim/Commands.h"
#include "sim/Device.h"

namespace sim {

int Usage(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\nTry 'ulcsim --help'.\n";
    return kUsage;
}

int Fail(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\n";
    return kFailed;
}

}  // namespace sim

namespace {

using namespace sim;

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(Args&);
};

const Command kCommands[] = {
    {"demo", "demo", "Shows what the library does on the device, step by step.", RunDemo},
    {"vcard", "vcard --name NAME [--number NUMBER] [--out CE-PATH]",
     "Writes a simple vCard 2.1 for a name and a mobile number (default\n"
     "  \\Temp\\vCard.vcf) and shows it.",
     RunVcard},
    {"settings", "settings get ID-OR-NAME... | settings list",
     "Shows settings as the library reads them, and whether the registry or the\n"
     "  built-in default gave each. A setting is a value name (MaxSubject), a\n"
     "  number (139, a numeric setting) or KIND:NUMBER (dword:139, string:5,\n"
     "  path:8). As on the device, reading a setting whose key is missing creates\n"
     "  the key, and path settings create their folders.",
     RunSettings},
    {"registry", "registry export FILE.reg | registry show",
     "Writes the device registry as a REGEDIT4 file, or prints it.", RunRegistry},
    {"time", "time [--zone ZONE] [--no-zone-info] [YYYY-MM-DDTHH:MM[:SS]]",
     "Converts a local time (default: now) to UTC as the exports do. ZONE is\n"
     "  BIAS (minutes, UTC = local + BIAS) or\n"
     "  BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN where WHEN is\n"
     "  a local time or a yearly rule M.W.D@HH:MM (month, week 1-5 with 5 the\n"
     "  last, weekday 0 = Sunday), e.g. 0,0,-60,10.5.0@03:00,3.5.0@02:00.\n"
     "  --no-zone-info makes the zone query answer 0, so that the platform's own\n"
     "  conversion is used.",
     RunTime},
    {"store",
     "store list [contacts|appointments|tasks] | store show OID | store fields |\n"
     "         store add contact|appointment|task FIELD=VALUE... [--attendee 'NAME <ADDRESS>']... |\n"
     "         store generate --contacts N",
     "Works on the device's PIM store (\\pim.vol) as Contacts, Calendar and Tasks do.\n"
     "  A new device gets a demo store. FIELD is a name of 'store fields'; dates are\n"
     "  YYYY-MM-DD[THH:MM], flags yes or no, \\n in a text is a line break, and\n"
     "  Picture=FILE takes the picture from a host file.",
     RunStore},
    {"contact",
     "contact export OID [--out CE-PATH] [--show] | contact export --all [--out-dir CE-FOLDER] |\n"
     "         contact fields OID | contact photo get|set OID CE-PATH | contact ringtone OID CE-PATH",
     "Does with a contact what the messaging client does, through the library.\n"
     "  export writes its vCard 2.1 (default \\Temp\\vCard.vcf; --show prints it, the\n"
     "  raw SOUND and PHOTO bytes as their sizes); --all writes every contact to\n"
     "  CE-FOLDER\\OID.vcf (default \\Temp\\vCards, made when missing). fields shows\n"
     "  the 59 display strings. photo get copies the picture to a device file,\n"
     "  photo set takes it from one, ringtone makes a device file the ring tone; to\n"
     "  bring a host file onto the device, copy it into the device folder's files/.",
     RunContact},
    {"device", "device volume | device 3g",
     "Reads the volume levels (0-5) and the radio's 3G state as the library's\n"
     "  exported readers do.",
     RunDevice},
};

void PrintHelp(std::ostream& out) {
    out << "Usage: ulcsim [--device DIR] [--registry FILE.reg] [--debug] COMMAND [ARGS...]\n\n"
           "Runs the messaging library on a simulated device.\n\n"
           "Options:\n"
           "  --device DIR         the device folder (default: "
        << DefaultDeviceFolder()
        << ";\n"
           "                       created on first use)\n"
           "  --registry FILE.reg  run with this registry instead of the device's own\n"
           "                       registry.reg (which is saved back after each command)\n"
           "  --debug              show the library's debug output\n"
           "  --help               this text; 'ulcsim COMMAND --help' tells about a command\n\n"
           "Commands:\n";
    for (const Command& c : kCommands)
        out << "  " << c.synopsis << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);

    DeviceOptions options;
    options.folder = DefaultDeviceFolder();
    while (!args.Done() && args.Peek().rfind("--", 0) == 0) {
        std::string option = args.Take();
        if (option == "--help") {
            PrintHelp(std::cout);
            return kOk;
        }
        if (option == "--debug") {
            options.debug = true;
        } else if (option == "--device" || option == "--registry") {
            if (args.Done())
                return Usage(option + " needs a value");
            (option == "--device" ? options.folder : options.registryFile) = args.Take();
        } else {
            return Usage("unknown option '" + option + "'");
        }
    }
    if (args.Done()) {
        PrintHelp(std::cerr);
        return kUsage;
    }

    std::string name = args.Take();
    for (const Command& c : kCommands) {
        if (name != c.name)
            continue;
        for (const std::string& w : args.words)
            if (w == "--help" || w == "-h") {
                std::cout << "Usage: ulcsim " << c.synopsis << "\n\n  " << c.help << "\n";
                return kOk;
            }
        std::string error;
        if (!OpenDevice(options, &error))
            return Fail(error);
        const long blocks = ce::HeapBlocksInUse();
        int status = c.run(args);
        // A command frees what it allocates; --debug says when one did not.
        if (options.debug && ce::HeapBlocksInUse() > blocks)
            std::cerr << "[debug] the command left " << ce::HeapBlocksInUse() - blocks
                      << " heap blocks allocated\n";
        if (!CloseDevice(&error) && status == kOk)
            return Fail(error);
        return status;
    }
    return Usage("unknown command '" + name + "'");
}
