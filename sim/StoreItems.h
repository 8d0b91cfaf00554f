// The pieces the store command's files share: the fields by kind, the
// session of the store a command holds, the reads that note a lack of memory,
// and each verb's entry. Private to sim/Store*.cpp.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/comref.h"
#include "platform/ce/pimstore.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Store.h"

namespace sim::store {

enum KindMask { kContact = 1, kAppointment = 2, kTask = 4, kTimed = kAppointment | kTask };

struct Field {
    const char* name;
    CEPROPID id;
    int kinds;
};

// The fields a person can set and see (StoreAdd.cpp).
extern const std::span<const Field> kFields;

// What a change refused for another process's long hold on the store says.
std::string BusyStore(const std::string& outcome);
// The kind's mask and word of a store item kind (olContactItem, ...).
int MaskOf(int storeKind);
const char* KindWord(int storeKind);

// One logged-on session of the store, as a host application holds it.
class Session {
  public:
    bool Open(std::string* error) {
        if (!StoreReady(error))
            return false;
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
            FAILED(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IPOutlookApp2, app_.OutVoid())) ||
            FAILED(app_->Logon(0))) {
            *error = "cannot log on to the PIM store";
            return false;
        }
        loggedOn_ = true;
        return true;
    }
    // Logs off before app_ releases the application.
    ~Session() {
        if (app_ && loggedOn_)
            app_->Logoff();
    }
    IPOutlookApp2* App() const { return app_.Get(); }

    // The folder's items with a reference for the caller, or null.
    IPOutlookItemCollection* Items(int folderNumber) {
        ComRef<IFolder> folder;
        ComRef<IPOutlookItemCollection> items;
        if (SUCCEEDED(folder.KeepOnSuccess(app_->GetDefaultFolder(folderNumber, folder.Out()))))
            items.KeepOnSuccess(folder->get_Items(items.Out()));
        return items.Detach();
    }

  private:
    ComRef<IPOutlookApp2> app_;
    bool loggedOn_ = false;
};

// The item's IItem, or null.
IItem* AsItem(IDispatch* object);
// Set when a read ran out of memory, so that a command does not show what it
// could not read as if it were not there.
extern bool g_outOfMemory;
// SUCCEEDED(hr), noting E_OUTOFMEMORY in g_outOfMemory.
bool Succeeded(HRESULT hr);
// kOk, or a failure when a read lacked memory: what was shown is incomplete.
int Finished();

// A new item of the folder's kind with the FIELD=VALUE assignments (and, for
// an appointment, the attendees' names and addresses), saved; its identifier,
// or 0 with *error (StoreAdd.cpp).
long AddItem(Session& session, int folderNumber, const std::vector<std::string>& assignments,
             const std::vector<std::pair<std::u16string, std::u16string>>& attendees,
             std::string* error);

// The verbs, each given the words after it: 'store fields', 'store list
// [FOLDER]', 'store show OID' (StoreList.cpp), 'store add' (StoreAdd.cpp) and
// 'store generate' (StoreGenerate.cpp). Each answers the exit code.
int RunFields();
int List(Session& session, const std::string& which);
int RunShow(Session& session, Args& args);
int RunAdd(Session& session, Args& args);
int RunGenerate(Session& session, Args& args);
// The further checks of the words of 'store add' and 'store generate'.
bool CheckStoreAdd(const GivenWords& given, std::string* error);
bool CheckGenerate(const GivenWords& given, std::string* error);

} // namespace sim::store
