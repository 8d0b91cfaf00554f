// The mail-compose call and the messaging subsystem: sessions, messages and
// recipient tables over a small table of messages that tests and the
// simulator make. Objects and buffers live on the process heap, so a
// reference or buffer never given back shows as a leaked block.
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <utility>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/interlocked.h"
#include "platform/ce/messaging.h"
#include "platform/ce/shellhost.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

using ce::detail::Fault;
using ce::detail::ShouldFail;

namespace {

// Serves two separate paths over one shared state. In the first, a logon yields a session, which
// looks an entry id up and hands out a message, which in turn hands out a recipient table; each
// object keeps its own copy of the data, so later changes to the store do not reach it. Property
// and row results are buffers linked parent to child, so freeing a parent also frees its texts. In
// the second, a compose call is copied into a request, recorded, and shown to the presenter if it
// succeeded. The state's mutex is not recursive, so code holding it must not call anything that
// takes it.
struct StoredMessage {
    std::u16string subject;
    std::vector<std::u16string> recipients;
};

struct MessagingState {
    // Guards the messages, the next id, the requests, the presenter and the links in Children().
    // The two live counters are atomics and change without it.
    std::mutex lock;
    // Keyed by the raw bytes of the entry id that AddMessage returned.
    std::map<std::string, StoredMessage> messages;
    uint32_t nextId = 1;
    // In call order, including the calls that were made to fail.
    std::vector<ce::ComposeRequest> requests;
    ce::ComposePresenter presenter;
    std::atomic<long> liveObjects{0};
    std::atomic<long> liveBuffers{0};
};

MessagingState& State() {
    static MessagingState* state = new MessagingState; // outlives static destructors
    return *state;
}

// A messaging buffer: counted, on the process heap.
void* AllocateBuffer(size_t bytes) {
    // A size of zero becomes one byte, so GetProps with no tags still returns a block the caller
    // can free. Such blocks must go back through MAPIFreeBuffer, since a bare HeapFree would leave
    // the live count too high and the child links behind.
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1);
    if (block)
        State().liveBuffers++;
    return block;
}

// Copies a text into a buffer of its own; null when memory runs out.
LPWSTR CopyText(const std::u16string& text) {
    // The extra unit is for the terminator: a text of 3 units takes 4, or 8 bytes.
    auto* copy = static_cast<LPWSTR>(AllocateBuffer((text.size() + 1) * sizeof(WCHAR)));
    if (copy)
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

// Records `child` as freed with `parent`.
void Owned(void* parent, void* child);

// Every object here: a count, freed with the last Release.
template <class Interface> class Counted : public Interface {
  public:
    Counted() { State().liveObjects++; }
    // Virtual because Release deletes through a Counted pointer, and the derived members, such as
    // a table's rows, must be destroyed too.
    virtual ~Counted() { State().liveObjects--; }
    ULONG CE_STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    ULONG CE_STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the object, and refs_ with it, is gone after
        // HeapDelete.
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            HeapDelete(this);
        }
        return static_cast<ULONG>(left);
    }

  protected:
    // Shared body of the QueryInterface methods: `own` is the one interface a class answers for
    // besides IUnknown. A refused request nulls *object, so the caller does not go on with a stale
    // pointer.
    HRESULT Answer(REFIID iid, const IID& own, void** object) {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == own) {
            *object = this;
            // The pointer handed out counts as a reference of its own, to be matched by a Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

  private:
    // Starts at one for the creator. The calls that create objects pass that reference on to their
    // caller without another AddRef.
    LONG refs_ = 1;
};

// Identifiers the stand-in answers QueryInterface for.
constexpr IID kTableIid = {0x00020301, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kMessageIid = {0x00020307, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kSessionIid = {0x00020300, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kFormIid = {
    0x5C1A2B3D, 0x4E5F, 0x4A6B, {0x8C, 0x7D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}};

// A forward-only list of addresses: just the row count and QueryRows work, and the other table
// calls answer MAPI_E_NO_SUPPORT. With no seeking, reading the rows again takes a new table from
// GetRecipientTable.
class RecipientTable : public Counted<IMAPITable> {
  public:
    explicit RecipientTable(std::vector<std::u16string> rows) : rows_(std::move(rows)) {}
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, kTableIid, object);
    }
    HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE Advise(ULONG, void*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE GetStatus(ULONG*, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE SetColumns(SPropTagArray*, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE QueryColumns(ULONG, SPropTagArray**) override {
        return MAPI_E_NO_SUPPORT;
    }
    // Gives the total number of rows, not those left after the cursor.
    HRESULT CE_STDMETHODCALLTYPE GetRowCount(ULONG, ULONG* count) override {
        if (!count)
            return E_INVALIDARG;
        *count = static_cast<ULONG>(rows_.size());
        return S_OK;
    }
    HRESULT CE_STDMETHODCALLTYPE SeekRow(ULONG, LONG, LONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE SeekRowApprox(ULONG, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE QueryPosition(ULONG*, ULONG*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE FindRow(void*, ULONG, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE Restrict(void*, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE CreateBookmark(ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE FreeBookmark(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE SortTable(void*, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE QuerySortOrder(void**) override { return MAPI_E_NO_SUPPORT; }
    // Returns up to `rows` rows from the cursor on and moves it past them. With 3 recipients and
    // rows = 2, successive calls give 2, then 1, then 0 rows, so the end shows as S_OK with a
    // count of 0, not as an error.
    HRESULT CE_STDMETHODCALLTYPE QueryRows(LONG rows, ULONG, SRowSet** set) override {
        // Negative counts, which would mean reading backwards, are refused here; cast to size_t
        // below, one would become a huge number.
        if (!set || rows < 0)
            return E_INVALIDARG;
        *set = nullptr;
        if (ShouldFail(Fault::MapiRecipients))
            return MAPI_E_CALL_FAILED;
        // The cursor never passes the end, so this subtraction cannot wrap.
        size_t n = std::min(static_cast<size_t>(rows), rows_.size() - cursor_);
        // The set and its row entries share one block, but each row's property is a separate
        // buffer that is not linked to the set. The caller must free every rows[i].props and then
        // the set; freeing the set alone leaks the rows.
        auto* out = static_cast<SRowSet*>(AllocateBuffer(sizeof(SRowSet) + n * sizeof(SRow)));
        if (!out)
            return E_OUTOFMEMORY;
        for (size_t i = 0; i < n; ++i) {
            auto* prop = static_cast<SPropValue*>(AllocateBuffer(sizeof(SPropValue)));
            LPWSTR text = prop ? CopyText(rows_[cursor_ + i]) : nullptr;
            // Undoes a partly built set. If row 2 fails, its property goes first, then those of
            // rows 0 and 1 with their linked texts, then the set. The cursor has not moved, so the
            // same rows can be asked for again.
            if (!text) {
                if (prop)
                    MAPIFreeBuffer(prop);
                for (size_t j = 0; j < i; ++j)
                    MAPIFreeBuffer(out->rows[j].props);
                MAPIFreeBuffer(out);
                return E_OUTOFMEMORY;
            }
            // The text lives in a buffer of its own, freed with the row's.
            prop->tag = PR_EMAIL_ADDRESS_W;
            prop->value.text = text;
            out->rows[i].count = 1;
            out->rows[i].props = prop;
            // Linked only once both buffers exist; from here on, freeing the property frees the
            // text.
            Owned(prop, text);
        }
        out->count = static_cast<ULONG>(n);
        // Advanced only after all rows were built, so a failed call skips none.
        cursor_ += n;
        *set = out;
        return S_OK;
    }

  private:
    std::vector<std::u16string> rows_;
    size_t cursor_ = 0;
};

// Texts that hang off a buffer go with it.
std::multimap<void*, void*>& Children() {
    // A multimap because GetProps can hang several texts on one property array. Use it only with
    // State().lock held. Like the state, it is never destroyed, so a buffer freed late in the
    // process's exit still finds its links.
    static auto* children = new std::multimap<void*, void*>;
    return *children;
}

// Takes State().lock itself, so the caller must not hold it.
void Owned(void* parent, void* child) {
    std::lock_guard<std::mutex> guard(State().lock);
    Children().emplace(parent, child);
}

// A read-only snapshot of a stored message, offering its subject and its recipients; it goes on
// working after the store is reset.
class Message : public Counted<IMessage> {
  public:
    explicit Message(StoredMessage stored) : stored_(std::move(stored)) {}
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, kMessageIid, object);
    }
    HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE SaveChanges(ULONG) override { return MAPI_E_NO_SUPPORT; }
    // Fills one value per requested tag, in the order of the tags, so out[i] answers tags[i] even
    // when the property is unknown. On failure after the argument check, the outputs stay null and
    // 0.
    HRESULT CE_STDMETHODCALLTYPE GetProps(const SPropTagArray* tags, ULONG, ULONG* count,
                                          SPropValue** values) override {
        if (!tags || !count || !values)
            return E_INVALIDARG;
        *values = nullptr;
        *count = 0;
        if (ShouldFail(Fault::MapiProps))
            return MAPI_E_CALL_FAILED;
        auto* out = static_cast<SPropValue*>(AllocateBuffer(tags->count * sizeof(SPropValue)));
        if (!out)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        for (ULONG i = 0; i < tags->count; ++i) {
            // The whole tag is compared, type included, so the subject asked for as another text
            // type takes the error branch.
            if (tags->tags[i] == PR_SUBJECT_W) {
                LPWSTR text = CopyText(stored_.subject);
                if (!text) {
                    MAPIFreeBuffer(out); // with the texts copied so far
                    return E_OUTOFMEMORY;
                }
                out[i].tag = PR_SUBJECT_W;
                out[i].value.text = text;
                Owned(out, text);
            } else {
                // Keeps the property id in the upper 16 bits and replaces the type in the lower
                // 16. With PT_ERROR as 0x000A, 0x1000001F becomes 0x1000000A, which tells the
                // caller to read value.error instead of value.text.
                out[i].tag = (tags->tags[i] & 0xFFFF0000u) | PT_ERROR;
                out[i].value.error = MAPI_E_NOT_FOUND;
                // A warning, not a failure: the array is still returned and must be freed, and the
                // caller has to check the tag of each value.
                hr = MAPI_W_ERRORS_RETURNED;
            }
        }
        *count = tags->count;
        *values = out;
        return hr;
    }
    HRESULT CE_STDMETHODCALLTYPE GetPropList(ULONG, SPropTagArray**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE OpenProperty(ULONG, const IID*, ULONG, ULONG,
                                              IUnknown**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE SetProps(ULONG, SPropValue*, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE DeleteProps(SPropTagArray*, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE CopyTo(ULONG, const IID*, SPropTagArray*, ULONG, void*, const IID*,
                                        void*, ULONG, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE CopyProps(SPropTagArray*, ULONG, void*, const IID*, void*, ULONG,
                                           void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE GetNamesFromIDs(SPropTagArray**, GUID*, ULONG, ULONG*,
                                                 void***) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE GetIDsFromNames(ULONG, void**, ULONG, SPropTagArray**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE GetAttachmentTable(ULONG, IMAPITable**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE OpenAttach(ULONG, const IID*, ULONG, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE CreateAttach(const IID*, ULONG, ULONG*, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE DeleteAttach(ULONG, ULONG, void*, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    // Each call makes a new table with its cursor at the first row, owned by the caller. The fault
    // tested here is the one QueryRows tests too, so a test that sets it can meet it at either
    // step.
    HRESULT CE_STDMETHODCALLTYPE GetRecipientTable(ULONG, IMAPITable** table) override {
        if (!table)
            return E_INVALIDARG;
        *table = nullptr;
        if (ShouldFail(Fault::MapiRecipients))
            return MAPI_E_CALL_FAILED;
        *table = HeapNew<RecipientTable>(stored_.recipients);
        return *table ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT CE_STDMETHODCALLTYPE ModifyRecipients(ULONG, void*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT CE_STDMETHODCALLTYPE SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }

  private:
    StoredMessage stored_;
};

// Holds nothing but its logged-off flag; messages come from the shared state, so every session
// sees the same ones.
class Session : public Counted<IMAPISession> {
  public:
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, kSessionIid, object);
    }
    HRESULT CE_STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE GetMsgStoresTable(ULONG, IMAPITable**) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE OpenMsgStore(ULONG, ULONG, const ENTRYID*, const IID*, ULONG,
                                              void**) override {
        return MAPI_E_NO_SUPPORT;
    }
    // The interface id and the flags are ignored: what comes back is a message with one reference
    // for the caller. The object type is optional.
    HRESULT CE_STDMETHODCALLTYPE OpenEntry(ULONG idSize, const ENTRYID* id, const IID*, ULONG,
                                           ULONG* objectType, IUnknown** object) override {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        if (loggedOff_ || !id || idSize == 0)
            return E_INVALIDARG;
        if (ShouldFail(Fault::MapiOpenEntry))
            return MAPI_E_CALL_FAILED;
        StoredMessage found;
        {
            // The message is copied under the lock, as ResetMessaging may clear the map at any
            // time; the object is then built from the copy with the lock released.
            std::lock_guard<std::mutex> guard(State().lock);
            // Built with an explicit length because AddMessage's ids start with zero bytes, at
            // which a plain C string would end.
            auto it = State().messages.find(std::string(reinterpret_cast<const char*>(id), idSize));
            if (it == State().messages.end())
                return MAPI_E_NOT_FOUND;
            found = it->second;
        }
        Message* message = HeapNew<Message>(std::move(found));
        if (!message)
            return E_OUTOFMEMORY;
        if (objectType)
            *objectType = 5; // a message
        *object = message;
        return S_OK;
    }
    HRESULT CE_STDMETHODCALLTYPE CompareEntryIDs(ULONG, const ENTRYID*, ULONG, const ENTRYID*,
                                                 ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE Advise(ULONG, const ENTRYID*, ULONG, void*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CE_STDMETHODCALLTYPE Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    // Affects this session only: later OpenEntry calls on it fail with E_INVALIDARG, while
    // messages and tables already opened keep working from their copies. The object itself still
    // needs its Release.
    HRESULT CE_STDMETHODCALLTYPE Logoff(ULONG, ULONG, ULONG) override {
        loggedOff_ = true;
        return S_OK;
    }

  private:
    bool loggedOff_ = false;
};

// A form that does nothing but count Detach calls, for ComposerFormDetachCalls to report.
class ComposerForm : public Counted<IComposerForm> {
  public:
    HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        return Answer(iid, kFormIid, object);
    }
    HRESULT CE_STDMETHODCALLTYPE GetMessageEntry(ULONG*, ENTRYID**) override { return E_NOTIMPL; }
    HRESULT CE_STDMETHODCALLTYPE Detach(ULONG) override {
        ++detaches_;
        return S_OK;
    }
    int detaches_ = 0;
};

#if defined(_WIN32)
// The attachment's bytes as they are now, through the platform's own file
// calls (Wine's in the Windows build); *read false when it cannot be opened.
void ReadAttachment(LPCWSTR path, ce::ComposeRequest& r) {
    // Sharing for both reading and writing lets the file be read while another handle still has it
    // open for writing, if that handle's own sharing allows readers.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    r.attachmentRead = file != INVALID_HANDLE_VALUE;
    if (!r.attachmentRead)
        return;
    char chunk[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so success alone would not end the
    // loop.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        r.attachmentBytes.append(chunk, got);
    CloseHandle(file);
}
#else
std::string ReadHost(const std::string& path, bool* read) {
    std::ifstream in(path, std::ios::binary);
    *read = static_cast<bool>(in);
    if (!in)
        return {};
    std::ostringstream s;
    // For an empty file this sets the fail bit of `s`, which does no harm: *read was set from the
    // opening alone, and the result is an empty string.
    s << in.rdbuf();
    return s.str();
}

// The attachment's bytes as they are now, from the file under the device
// root; *read false when it cannot be opened.
void ReadAttachment(LPCWSTR path, ce::ComposeRequest& r) {
    // When there is no host path for the name, the request keeps the attachment fields it was
    // constructed with.
    std::string host = ce::HostPathOf(path);
    if (!host.empty())
        r.attachmentBytes = ReadHost(host, &r.attachmentRead);
}
#endif

// Keeps a missing text apart from an empty one: null gives has = false and leaves `out` alone,
// while "" gives has = true with an empty `out`.
void Take(LPCWSTR text, std::u16string& out, bool& has) {
    has = text != nullptr;
    if (text)
        out = text;
}

} // namespace

extern "C" {

// Copies everything out of the caller's structure, since the recorded request outlives the call.
// Calls refused by the two checks at the top leave no record.
HRESULT CE_WINAPI MailComposeMessage(const MAILCOMPOSEFIELDS* fields) {
    if (!fields)
        return E_POINTER;
    // The size must match exactly; a shorter or longer structure is refused before any other field
    // is read.
    if (fields->size != sizeof(MAILCOMPOSEFIELDS))
        return E_INVALIDARG;
    ce::ComposeRequest r;
    r.size = fields->size;
    r.flags = fields->flags;
    Take(fields->to, r.to, r.hasTo);
    Take(fields->cc, r.cc, r.hasCc);
    Take(fields->bcc, r.bcc, r.hasBcc);
    Take(fields->subject, r.subject, r.hasSubject);
    Take(fields->body, r.body, r.hasBody);
    Take(fields->attachments, r.attachments, r.hasAttachments);
    Take(fields->account, r.account, r.hasAccount);
    Take(fields->messageClass, r.messageClass, r.hasMessageClass);
    r.attachmentCount = fields->attachmentCount;
    // The whole text is taken as a single path; attachmentCount is recorded but does not split it.
    if (fields->attachments)
        ReadAttachment(fields->attachments, r);
    // Decided before the request is stored, so that the record carries the same result the caller
    // gets.
    r.result = ShouldFail(Fault::MailCompose) ? E_FAIL : S_OK;
    ce::ComposePresenter presenter;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().requests.push_back(r);
        // Copied so that it can run after the lock is released. A presenter that called back into
        // messaging, say to add a message, would otherwise deadlock.
        presenter = State().presenter;
    }
    if (presenter && r.result == S_OK)
        presenter(r);
    return r.result;
}

// The profile, password and flags are ignored, and each call makes a new session whose first
// reference belongs to the caller.
HRESULT CE_WINAPI MAPILogonEx(ULONG, LPWSTR, LPWSTR, ULONG, IMAPISession** session) {
    if (!session)
        return E_INVALIDARG;
    *session = nullptr;
    if (ShouldFail(Fault::MapiLogon))
        return MAPI_E_LOGON_FAILED;
    *session = HeapNew<Session>();
    return *session ? S_OK : E_OUTOFMEMORY;
}

// Frees a buffer together with whatever was linked under it through Owned, to any depth. Null is
// accepted and leaves the count alone.
ULONG CE_WINAPI MAPIFreeBuffer(void* buffer) {
    if (!buffer)
        return 0;
    std::vector<void*> children;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        auto range = Children().equal_range(buffer);
        for (auto it = range.first; it != range.second; ++it)
            children.push_back(it->second);
        // The links go before the block does. Otherwise a new buffer given the same address by the
        // heap would inherit them, and freeing it would free the old children again.
        Children().erase(range.first, range.second);
    }
    // Runs with the lock released, because each nested call takes it again.
    for (void* child : children)
        MAPIFreeBuffer(child);
    HeapFree(GetProcessHeap(), 0, buffer);
    State().liveBuffers--;
    return 0;
}

} // extern "C"

namespace ce {

// An empty presenter means requests are only recorded. A compose call that has already copied the
// old one may still run it after this returns.
void SetComposePresenter(ComposePresenter presenter) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().presenter = std::move(presenter);
}

std::string AddMessage(const std::u16string& subject,
                       const std::vector<std::u16string>& recipients) {
    std::lock_guard<std::mutex> guard(State().lock);
    uint32_t serial = State().nextId++;
    std::string id(8, '\0');
    // The id is four zero bytes followed by the serial in the machine's byte order: on a
    // little-endian machine the first is 00 00 00 00 01 00 00 00. Callers must pass all 8 bytes to
    // OpenEntry, not a C string.
    std::memcpy(&id[4], &serial, 4);
    State().messages[id] = StoredMessage{subject, recipients};
    return id;
}

long LiveMessagingObjects() {
    return State().liveObjects.load();
}
long LiveMessagingBuffers() {
    return State().liveBuffers.load();
}

// The caller holds the only reference, and the form counts as a live object until it is released.
IComposerForm* CreateComposerForm() {
    return HeapNew<ComposerForm>();
}

// The cast is unchecked, so the form must come from CreateComposerForm; null gives 0.
int ComposerFormDetachCalls(IComposerForm* form) {
    return form ? static_cast<ComposerForm*>(form)->detaches_ : 0;
}

// Builds the selection as raw bytes that hold pointers into `selection` itself and to the form.
// The selection must therefore stay in place, unmoved and unchanged, while the block is in use. No
// reference is added to the form, so the caller must keep it alive as long.
void BuildComposerSelection(const std::string& entryId, IComposerForm* form,
                            ComposerSelection& selection) {
    // Copied first, because ref.id below points into this copy and not into the caller's string.
    selection.idBytes = entryId;
    selection.ref.idSize = static_cast<ULONG>(entryId.size());
    selection.ref.id = reinterpret_cast<ENTRYID*>(selection.idBytes.data());
    ComposerEntry entries[2] = {{&kComposerMessageEntryType, &selection.ref},
                                {&kComposerFormEntryType, form}};
    const int32_t count = 2;
    // The layout is a 4-byte count of 2, then both entries starting at byte 4 with no padding
    // between; a reader of the block has to use the same offsets.
    selection.block.assign(reinterpret_cast<const char*>(&count), sizeof count);
    selection.block.append(reinterpret_cast<const char*>(entries), sizeof entries);
}

namespace detail {
// Leaves the live counters and the child links alone, since objects and buffers already handed out
// still exist and must be freed properly. Ids start again from 1, so an id kept from before the
// reset can name a new message.
void ResetMessaging() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().messages.clear();
    State().nextId = 1;
    State().requests.clear();
    State().presenter = nullptr;
}
#if defined(_WIN32)
// In the Windows build the messaging service is a DLL of its own.
const ServiceReset g_messagingReset(ResetMessaging);
#endif
} // namespace detail

namespace testing {
// Returns a copy, which stays valid while further compose calls add to the list.
std::vector<ComposeRequest> ComposeRequests() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().requests;
}
// Drops only the recorded requests; messages, ids and the presenter stay, unlike in
// ResetMessaging.
void ClearComposeRequests() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().requests.clear();
}
} // namespace testing

} // namespace ce
