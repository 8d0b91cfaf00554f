// ulcsim: plays the device's host applications and the messaging client's
// other modules around the library, so that every feature can be run from a
// shell.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/device.h"
#include "sim/Device.h"
#include "strings/CString.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Args {
    std::vector<std::string> words;
    size_t next = 0;

    bool Done() const { return next >= words.size(); }
    const std::string& Peek() const { return words[next]; }
    std::string Take() { return words[next++]; }
};

struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    int (*run)(Args&);
};

int Usage(const std::string& message) {
    std::cerr << "ulcsim: " << message << "\nTry 'ulcsim --help'.\n";
    return kUsage;
}

CString Wide(const std::string& utf8) { return CString(ce::FromUtf8(utf8).c_str()); }

bool ShowDeviceFile(const std::u16string& path) {
    std::string text;
    if (!sim::ReadDeviceText(path, &text)) {
        std::cerr << "ulcsim: cannot read " << ce::ToUtf8(path) << "\n";
        return false;
    }
    std::cout << text;
    if (!text.empty() && text.back() != '\n')
        std::cout << "\n";
    return true;
}

// Writes a simple vCard with the library's exported exporter and shows it.
int ExportSimple(const std::string& name, const std::string& number, const std::u16string& out) {
    ULC_Poom contacts(POOM_CONTACT);
    if (!contacts.ExportSimpleVcard(Wide(name), Wide(number), out.c_str())) {
        std::cerr << "ulcsim: the vCard could not be written to " << ce::ToUtf8(out)
                  << (name.empty() && number.empty() ? " (give a name or a number)" : "") << "\n";
        return kFailed;
    }
    std::cout << "Wrote " << ce::ToUtf8(out) << " (" << ce::HostPathOf(out.c_str()) << ")\n\n";
    return ShowDeviceFile(out) ? kOk : kFailed;
}

int RunDemo(Args& args) {
    if (!args.Done())
        return Usage("demo takes no arguments");
    std::cout << "Device: " << ce::DeviceRoot() << "\n\n"
              << "A simple vCard for a person known only by a name and a number:\n\n";
    return ExportSimple("Ann Lee", "+44 7700 900123", u"\\Temp\\vCard.vcf");
}

int RunVcard(Args& args) {
    std::string name, number, out = "\\Temp\\vCard.vcf";
    bool haveName = false;
    while (!args.Done()) {
        std::string option = args.Take();
        std::string* target = option == "--name"     ? &name
                              : option == "--number" ? &number
                              : option == "--out"    ? &out
                                                     : nullptr;
        if (!target)
            return Usage("vcard: unknown option '" + option + "'");
        if (args.Done())
            return Usage("vcard: " + option + " needs a value");
        *target = args.Take();
        haveName |= target == &name;
    }
    if (!haveName)
        return Usage("vcard: --name is required");
    return ExportSimple(name, number, ce::FromUtf8(out));
}

const Command kCommands[] = {
    {"demo", "demo", "Shows what the library does on the device, step by step.", RunDemo},
    {"vcard", "vcard --name NAME [--number NUMBER] [--out CE-PATH]",
     "Writes a simple vCard 2.1 for a name and a mobile number (default\n"
     "  \\Temp\\vCard.vcf) and shows it.",
     RunVcard},
};

void PrintHelp(std::ostream& out) {
    out << "Usage: ulcsim [--device DIR] [--debug] COMMAND [ARGS...]\n\n"
           "Runs the messaging library on a simulated device.\n\n"
           "Options:\n"
           "  --device DIR  the device folder (default: " << sim::DefaultDeviceFolder() << ";\n"
           "                created on first use)\n"
           "  --debug       show the library's debug output\n"
           "  --help        this text; 'ulcsim COMMAND --help' tells about a command\n\n"
           "Commands:\n";
    for (const Command& c : kCommands)
        out << "  " << c.synopsis << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i < argc; ++i)
        args.words.emplace_back(argv[i]);

    std::string device = sim::DefaultDeviceFolder();
    bool debug = false;
    while (!args.Done() && args.Peek().rfind("--", 0) == 0) {
        std::string option = args.Take();
        if (option == "--help") {
            PrintHelp(std::cout);
            return kOk;
        }
        if (option == "--debug") {
            debug = true;
        } else if (option == "--device") {
            if (args.Done())
                return Usage("--device needs a folder");
            device = args.Take();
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
        if (!sim::OpenDevice(device, debug, &error)) {
            std::cerr << "ulcsim: " << error << "\n";
            return kFailed;
        }
        return c.run(args);
    }
    return Usage("unknown command '" + name + "'");
}
