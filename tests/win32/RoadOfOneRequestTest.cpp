// The road of one request under Wine: a host registers the library's classes
// as the device's set-up does, gets the Contacts menu extension through the
// platform's CoCreateInstance, fills a real popup menu, invokes "Send Contact
// as vCard", and the composer stand-in (cemapi.dll) receives the file; once
// everything is released the library answers that it can go and the loader
// unloads it. Along the road the PIM store's own fault points fail one call
// after another. And with a frozen clock and fixed GUIDs every item of the
// Linux build's demo store is sent as the Linux build sends it, byte for
// byte (run by tests/win32/on-demo-device.sh, which has the Linux build
// write its files first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "global/ComRef.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/shellhost.h"
#include "platform/src/pim/pimserver.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/win32/FrozenImports.h"
#include "tests/win32/WineHost.h"

namespace {

namespace ct = ce::testing;
using ulctest::HostApp;
using ulctest::MenuHost;

constexpr const char16_t* kCard = u"\\Temp\\vCard.vcf";
constexpr const char16_t* kCalendar = u"\\Temp\\vCalendar.vcs";
constexpr const char16_t* kSendCard = u"Send Contact as vCard";

class RoadTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(ulctest::RegisterLibraryClasses());
        ASSERT_EQ(DllRegisterServer(), S_OK); // the PIM store's, as the device has it
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        CreateDirectoryW(u"\\Temp", nullptr);
        DeleteFileW(kCard);
        DeleteFileW(kCalendar);
    }
    void TearDown() override {
        DeleteFileW(kCard);
        DeleteFileW(kCalendar);
        DeviceTest::TearDown();
    }

    // One request: the host's extension over one item, the item invoked by
    // its text, everything released and the library let go. *sent is the
    // attachment the composer received complete, "" when nothing was sent.
    HRESULT SendOne(HostApp app, long oid, const std::u16string& item, std::string* sent) {
        sent->clear();
        HRESULT hr;
        {
            MenuHost host;
            hr = host.Open(app, {oid});
            if (SUCCEEDED(hr)) {
                EXPECT_EQ(ulctest::FreezeDevice(ulctest::LoadedLibrary(), device_), 3)
                    << "the library imports GetLocalTime, GetTimeZoneInformation and "
                       "CoCreateGuid";
            }
            if (SUCCEEDED(hr)) {
                ct::ClearComposeRequests();
                hr = host.Invoke(item);
                for (const ce::ComposeRequest& r : ct::ComposeRequests())
                    if (r.result == S_OK && r.attachmentRead)
                        *sent = r.attachmentBytes;
            }
        }
        const bool wasLoaded = ulctest::LoadedLibrary() != nullptr;
        HRESULT canUnload;
        EXPECT_TRUE(ulctest::LetTheLibraryGo(&canUnload)) << "the loader keeps the library";
        if (wasLoaded) {
            EXPECT_EQ(canUnload, S_OK) << "an object of the library is left";
        }
        return hr;
    }

    // The device a request runs on: the Linux build's new device, its clock
    // frozen, so that what is sent is the same on every run.
    ulctest::FrozenDevice device_ = ulctest::NewDeviceAt({2027, 1, 6, 2, 10, 0, 0, 0});
};

TEST_F(RoadTest, SendContactAsVcardReachesTheComposerAndTheLibraryUnloads) {
    ASSERT_TRUE(ct::OpenFreshPimStore());
    const long oid = ct::PimBuilder()
                         .Contact()
                         .Set(kPropFirstName, u"Bo")
                         .Set(kPropLastName, u"Chen")
                         .Set(kPropMobileTelephoneNumber, u"(0161) 496-0000")
                         .Save();
    ASSERT_NE(oid, 0);
    ASSERT_EQ(ulctest::LoadedLibrary(), nullptr);
    {
        MenuHost host;
        ASSERT_EQ(host.Open(HostApp::Contacts, {oid}), S_OK);
        EXPECT_NE(ulctest::LoadedLibrary(), nullptr) << "CoCreateInstance loaded the library";
        const std::vector<std::u16string> items = host.Items();
        ASSERT_NE(std::find(items.begin(), items.end(), kSendCard), items.end());
        ct::ClearComposeRequests();
        EXPECT_EQ(host.Invoke(kSendCard), S_OK);
        const std::vector<ce::ComposeRequest> requests = ct::ComposeRequests();
        ASSERT_EQ(requests.size(), 1u);
        const ce::ComposeRequest& r = requests[0];
        EXPECT_EQ(r.result, S_OK);
        EXPECT_EQ(r.attachments, kCard);
        ASSERT_TRUE(r.attachmentRead) << "the file was there when the composer opened";
        EXPECT_EQ(r.attachmentBytes, ReadDeviceFile(kCard));
        const std::string& card = r.attachmentBytes;
        EXPECT_EQ(card.rfind("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Chen;Bo\r\n", 0), 0u) << card;
        EXPECT_NE(card.find("\r\nTEL;CELL:(0161) 496-0000\r\n"), std::string::npos) << card;
        EXPECT_EQ(card.substr(card.size() - 11), "END:VCARD\r\n");
    }
    HRESULT canUnload;
    EXPECT_TRUE(ulctest::LetTheLibraryGo(&canUnload)) << "the loader has unloaded it";
    EXPECT_EQ(canUnload, S_OK);
    EXPECT_EQ(ulctest::LoadedLibrary(), nullptr);
}

// The PIM store's fault points that the road asks, failed one call after
// another until the road runs clean, in both modes: each pass sends the whole
// card, or the card without its picture (the contact's generic item could
// not be looked up), or nothing and leaves no file; the library goes every
// time.
TEST_F(RoadTest, EveryStoreFaultOnTheRoadSendsTheWholeCardOrNothing) {
    ASSERT_TRUE(ct::OpenFreshPimStore());
    const long oid = ct::PimBuilder()
                         .Contact()
                         .Set(kPropFirstName, u"Ann")
                         .Set(kPropLastName, u"Lee")
                         .Set(kPropBody, u"Met at the workshop.\r\nPrefers e-mail.")
                         .Set(kPropPicture, std::string("\x89PNG\r\n\x1a\n-a-small-picture", 24))
                         .Save();
    ASSERT_NE(oid, 0);
    std::string expected;
    ASSERT_EQ(SendOne(HostApp::Contacts, oid, kSendCard, &expected), S_OK);
    const size_t photo = expected.find("PHOTO:");
    ASSERT_NE(photo, std::string::npos) << expected;
    const std::string withoutPicture =
        expected.substr(0, photo) + expected.substr(expected.find("END:VCARD", photo));
    DeleteFileW(kCard);

    int pointsAsked = 0;
    for (const char* point :
         {ct::kStoreLogon, ct::kStoreFolder, ct::kStoreItems, ct::kStoreLookup, ct::kStoreSave,
          ct::kStreamRead, ct::kStreamWrite, ct::kStreamCommit}) {
        std::string sent;
        const long before = ct::CallCount(point);
        ASSERT_EQ(SendOne(HostApp::Contacts, oid, kSendCard, &sent), S_OK);
        const long calls = ct::CallCount(point) - before;
        DeleteFileW(kCard);
        if (calls == 0)
            continue;
        ++pointsAsked;
        for (auto mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            bool clean = false;
            for (long nth = 1; nth <= calls + 1 && !clean; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                const long injected = ct::FaultsInjected(point);
                ct::ArmFault(point, static_cast<int>(nth), mode);
                SendOne(HostApp::Contacts, oid, kSendCard, &sent);
                clean = ct::FaultsInjected(point) == injected;
                ct::DisarmAllFaults();
                if (!sent.empty()) {
                    EXPECT_TRUE(sent == expected ||
                                (sent == withoutPicture && point == ct::kStoreLookup))
                        << sent;
                } else {
                    EXPECT_FALSE(DeviceFileExists(kCard)) << "a file of a failed send";
                }
                DeleteFileW(kCard);
            }
            EXPECT_TRUE(clean) << point << " kept failing";
        }
    }
    EXPECT_GE(pointsAsked, 3) << "the logon, the look-up and the picture's stream at least";
}

// Why the byte comparison freezes the zone too: Wine names the host's UTC
// after the first zone of its list with no offset and no daylight saving,
// where the Linux build's new device (and the platform's own UTC zone) says
// "Coordinated Universal Time"; the name reaches a recurring item's
// VTIMEZONE as TZNAME.
TEST(WineZone, NamesTheHostsUtcAsGreenwichStandardTime) {
    TIME_ZONE_INFORMATION zone;
    std::memset(&zone, 0xCC, sizeof zone);
    EXPECT_EQ(GetTimeZoneInformation(&zone), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(zone.Bias, 0);
    EXPECT_EQ(std::u16string(zone.StandardName), u"Greenwich Standard Time");
    EXPECT_NE(std::u16string(zone.StandardName),
              std::u16string(ulctest::NewDeviceAt({}).zone.StandardName));
}

// The clock of a "YYYY-MM-DDTHH:MM" text (ulcsim's --clock), its day of week
// the platform's.
bool ParseClock(const char* text, SYSTEMTIME* time) {
    SYSTEMTIME t = {};
    if (std::sscanf(text, "%hu-%hu-%huT%hu:%hu", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                    &t.wMinute) != 5)
        return false;
    FILETIME ticks;
    return SystemTimeToFileTime(&t, &ticks) && FileTimeToSystemTime(&ticks, time);
}

TEST_F(RoadTest, EveryItemOfTheDemoStoreIsSentAsTheLinuxBuildSendsIt) {
    const char* demo = std::getenv("ULC_DEMO_DEVICE");
    const char* linuxFiles = std::getenv("ULC_LINUX_EXPORTS");
    const char* clock = std::getenv("ULC_CLOCK");
    if (!demo || !linuxFiles || !clock) {
        FAIL() << "no demo device: tests/win32/on-demo-device.sh runs this with the Linux "
                  "build's demo device and files";
    }
    SYSTEMTIME frozen;
    ASSERT_TRUE(ParseClock(clock, &frozen)) << clock;
    device_ = ulctest::NewDeviceAt(frozen);
    // The demo device's files (its store, the contact's ring tone) on this
    // test's device drive.
    namespace fs = std::filesystem;
    std::error_code copied;
    fs::copy(fs::path(ce::FromUtf8(demo)), fs::path(ce::FromUtf8(root_ + "\\")),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, copied);
    ASSERT_FALSE(copied) << copied.message();
    ASSERT_TRUE(DeviceFileExists(u"\\My Documents\\My Ringtones\\chime.wav"));
    std::string error;
    ASSERT_TRUE(ce::OpenPimDatabase(root_ + "\\pim.vol", &error, true)) << error;

    // The store's items, as the hosts list them.
    struct Item {
        long oid;
        HostApp app;
        const char16_t* command;
        const char* extension;
    };
    std::vector<Item> items;
    {
        ComRef<IPOutlookApp2> app;
        ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPOutlookApp2, reinterpret_cast<void**>(app.Out())),
                  S_OK);
        ASSERT_EQ(app->Logon(0), S_OK);
        const struct {
            int folder;
            HostApp app;
            const char16_t* command;
            const char* extension;
        } folders[] = {{olFolderContacts, HostApp::Contacts, kSendCard, ".vcf"},
                       {olFolderCalendar, HostApp::Calendar, u"Send via MMS", ".vcs"},
                       {olFolderTasks, HostApp::Tasks, u"Send via MMS", ".vcs"}};
        for (const auto& f : folders) {
            ComRef<IFolder> folder;
            ComRef<IPOutlookItemCollection> collection;
            ASSERT_EQ(app->GetDefaultFolder(f.folder, folder.Out()), S_OK);
            ASSERT_EQ(folder->get_Items(collection.Out()), S_OK);
            int count = 0;
            ASSERT_EQ(collection->get_Count(&count), S_OK);
            for (int i = 1; i <= count; ++i) {
                ComRef<IDispatch> object;
                ComRef<IItem> item;
                ASSERT_EQ(collection->Item(i, object.Out()), S_OK);
                ASSERT_EQ(object->QueryInterface(IID_IItem, reinterpret_cast<void**>(item.Out())),
                          S_OK);
                LONG oid = 0;
                ASSERT_EQ(item->get_Oid(&oid), S_OK);
                items.push_back({oid, f.app, f.command, f.extension});
            }
        }
    }
    // The Linux build wrote one file for each of them, and no other.
    std::set<std::string> written, listed;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(ce::FromUtf8(linuxFiles))))
        written.insert(ce::ToUtf8(entry.path().filename().u16string()));
    for (const Item& item : items)
        listed.insert(std::to_string(item.oid) + item.extension);
    ASSERT_EQ(listed, written);
    ASSERT_GE(items.size(), 3u) << "a contact, an appointment and a task at least";

    for (const Item& item : items) {
        SCOPED_TRACE("item " + std::to_string(item.oid));
        std::string sent;
        ASSERT_EQ(SendOne(item.app, item.oid, item.command, &sent), S_OK);
        ASSERT_FALSE(sent.empty()) << "nothing reached the composer";
        const std::string linuxFile =
            std::string(linuxFiles) + "/" + std::to_string(item.oid) + item.extension;
        const std::string expected = ulctest::ReadHostFile(linuxFile);
        ASSERT_FALSE(expected.empty()) << "the Linux build wrote no " << linuxFile;
        EXPECT_EQ(sent.size(), expected.size());
        if (sent != expected) {
            // Beside the Linux build's file, for a look at what differs.
            ulctest::WriteHostFile(linuxFile + ".wine", sent);
            ADD_FAILURE() << "not the Linux build's bytes; see " << linuxFile << ".wine";
        }
        DeleteFileW(kCard);
        DeleteFileW(kCalendar);
    }
}

} // namespace
