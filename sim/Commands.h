// The commands of ulcsim, one group of what a person does per file.
#pragma once

#include <string>
#include <vector>

namespace sim {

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

// Prints "ulcsim: message" and the hint to --help; returns kUsage.
int Usage(const std::string& message);
// Prints "ulcsim: message"; returns kFailed.
int Fail(const std::string& message);

int RunDemo(Args& args);
int RunVcard(Args& args);
int RunSettings(Args& args);
int RunRegistry(Args& args);
int RunTime(Args& args);
int RunDevice(Args& args);
int RunStore(Args& args);
int RunContact(Args& args);
int RunBlacklist(Args& args);
int RunStrings(Args& args);
int RunMessage(Args& args);
int RunGlobal(Args& args);

// Writes the contact's vCard through ULC_Poom::Export and, with show, shows
// the file. kOk, or kFailed with the reason on stderr.
int ExportContact(long oid, const std::u16string& path, bool show);

// What the demo shows of the library's texts and of the black list (which
// it fills with two entries when the list is empty).
void ShowDemoTexts();
int ShowDemoBlackList();

// What the demo shows of the settings.
void ShowSetting(const std::string& which);

}  // namespace sim
