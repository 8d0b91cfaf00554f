// The PIM store's database and the item data the object model works on.
// Not part of the platform's surface.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ce/pimstore.h"

namespace ce::detail {

// One property value; which member counts follows the type.
struct PimValue {
    uint16_t type = 0;   // CEVT_*
    int64_t number = 0;  // integers, flags (0 or 1), file times
    double real = 0;     // CEVT_R8
    std::u16string text; // CEVT_LPWSTR
    std::string bytes;   // CEVT_BLOB, CEVT_PIM_STREAM
};

struct PimRecipient {
    std::u16string name;
    std::u16string address;
};

// An item's property values. Copies share one table until one of them is
// changed (Edit), so the objects of one load (the kind's interface and IItem
// of the same item, looked up one after the other) read the same table
// instead of copying ~55 values and a picture each. A table is only ever
// changed through a holder that holds it alone.
class PimProps {
  public:
    using Map = std::map<CEPROPID, PimValue>;

    const Map& Get() const;
    const PimValue* Find(CEPROPID id) const {
        if (!map_)
            return nullptr;
        auto it = map_->find(id);
        return it == map_->end() ? nullptr : &it->second;
    }
    // The table to change, copied first when others share it; throws
    // std::bad_alloc.
    Map& Edit();
    void Replace(Map&& map); // throws std::bad_alloc

  private:
    std::shared_ptr<Map> map_;
};

// An item as the objects hold it between loading and saving.
struct PimItemData {
    LONG oid = 0; // 0: never saved
    int kind = 0; // olAppointmentItem, olContactItem, olTaskItem
    PimProps props;
    // Shared so a recipient object stays valid when the list changes.
    std::vector<std::shared_ptr<PimRecipient>> recipients;
};

// Types the property table can hold.
bool IsStorableType(uint16_t type);

// The open database. A close or reopen starts a new generation, which ends
// every logon of the one before.
bool PimOpen(const std::string& path, std::string* error);
void PimClose();
bool PimIsOpen();
unsigned long PimGeneration();

// E_FAIL when no store is open or SQLite fails; E_OUTOFMEMORY on exhaustion.
HRESULT PimCount(int kind, int* count);
// The identifier at a 1-based position among the items of a kind.
HRESULT PimOidAt(int kind, int index, LONG* oid); // E_INVALIDARG out of range
HRESULT PimLoad(LONG oid, PimItemData* item);     // E_INVALIDARG for no such item
// Writes the whole item in one transaction; a new item (oid 0) gets its
// identifier in *oid. Nothing is written on failure; E_FAIL too when a saved
// item is no longer in the store.
HRESULT PimSave(const PimItemData& item, LONG* oid);
HRESULT PimDelete(LONG oid);
// A batch: the saves and deletes until its end share one transaction, so a
// bulk add syncs the file once. Batches nest; the outermost end commits
// (true when it did) or, with commit false, undoes every save of the batch.
// Each save in a batch still undoes itself alone when it fails.
// A batch begun for reads takes the write lock only at its first save.
bool PimBeginBatch(bool writes);
bool PimEndBatch(bool commit);
// What the store holds, bypassing the object model.
bool PimExists(LONG oid);
std::optional<PimValue> PimStoredValue(LONG oid, CEPROPID id);

// Per-property faults (armed from platform/testing/pim.h).
bool PropertyReadFails(LONG oid, CEPROPID id);
bool PropertyWriteFails(LONG oid, CEPROPID id);
bool RecipientReadFails(LONG oid, int position);
void ArmPropertyReadFault(LONG oid, CEPROPID id);
void ArmPropertyWriteFault(LONG oid, CEPROPID id);
void ArmRecipientFault(LONG oid, int position);
void ClearPimFaults();

// Logon bookkeeping for the tests: application objects logged on in the
// current generation, and Logoff calls, both since the last reset.
void NoteLogon();
void NoteLogonEnded(unsigned long generation);
void NoteLogoffCall();
long ActiveLogons();
long LogoffCalls();
void ResetLogonCounters();

} // namespace ce::detail
