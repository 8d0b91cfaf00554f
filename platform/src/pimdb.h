// The PIM store's database and the item data the object model works on.
// Not part of the platform's surface.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// An item's property values by number, in ascending order, in one block:
// an item holds a few dozen and is read far more often than changed, so a
// sorted array costs one allocation where a tree costs one per value. The
// members are those of std::map that the store uses; a value's address holds
// until the table is changed.
class PimPropTable {
  public:
    using value_type = std::pair<CEPROPID, PimValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(size_t n) { items_.reserve(n); } // throws std::bad_alloc

    iterator find(CEPROPID id) {
        auto it = LowerBound(id);
        return it != items_.end() && it->first == id ? it : items_.end();
    }
    const_iterator find(CEPROPID id) const {
        auto it = const_cast<PimPropTable*>(this)->LowerBound(id);
        return it != items_.end() && it->first == id ? const_iterator(it) : items_.end();
    }
    size_t count(CEPROPID id) const { return find(id) != end() ? 1 : 0; }
    bool contains(CEPROPID id) const { return count(id) != 0; }
    // The value of `id`, a new empty one when it has none; throws std::bad_alloc.
    PimValue& operator[](CEPROPID id) {
        auto it = LowerBound(id);
        if (it == items_.end() || it->first != id)
            it = items_.emplace(it, id, PimValue());
        return it->second;
    }
    size_t erase(CEPROPID id) {
        auto it = find(id);
        if (it == items_.end())
            return 0;
        items_.erase(it);
        return 1;
    }
    void clear() { items_.clear(); }
    // Holds `rows` (ascending, each number once) in place of its values, in
    // room for them and at most a quarter more; `rows` is left empty, with
    // room for as many again (it gathers the next item's rows). Throws
    // std::bad_alloc, and then neither changes.
    void Take(std::vector<value_type>& rows) {
        const size_t room = rows.capacity();
        if (room - rows.size() <= rows.size() / 4) {
            // Its own block, without moving every value into a new one.
            std::vector<value_type> next;
            next.reserve(room);
            items_.swap(rows);
            rows.swap(next);
            return;
        }
        std::vector<value_type> items(std::make_move_iterator(rows.begin()),
                                      std::make_move_iterator(rows.end()));
        items_.swap(items);
        rows.clear();
    }

    // Hands its values, and the room they hold, to `out` (emptied first);
    // the table is left empty.
    void GiveValues(std::vector<value_type>& out) {
        out.clear();
        out.swap(items_);
    }

  private:
    iterator LowerBound(CEPROPID id) {
        return std::lower_bound(items_.begin(), items_.end(), id,
                                [](const value_type& v, CEPROPID key) { return v.first < key; });
    }
    std::vector<value_type> items_;
};

// An item's property values. Copies share one table until one of them is
// changed (Edit), so the objects of one load (the kind's interface and IItem
// of the same item, looked up one after the other) read the same table
// instead of copying ~55 values and a picture each. A table is only ever
// changed through a holder that holds it alone.
class PimProps {
  public:
    using Map = PimPropTable;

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
    // When no other holder shares the table: its values go to `out` (see
    // GiveValues) and this holder is left empty; true then. Otherwise false
    // and nothing changes.
    bool GiveValuesIfAlone(std::vector<Map::value_type>& out);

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
bool PimOpen(const std::string& path, std::string* error, bool readOnly = false);
void PimClose();
bool PimWasBusy();
// The wait for another process's hold, from the next open on; -1: the usual.
void SetPimBusyWait(int milliseconds);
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
