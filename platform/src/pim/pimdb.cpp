// The PIM store's SQLite database: one row per item (identifiers shared by
// the three kinds), one per property, one per recipient, and a meta table
// that marks the file as ours.
#include "platform/src/pimdb.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/ce/device.h"

namespace ce::detail {
namespace {

constexpr const char* kFormatMarker = "ulcpim-store";
constexpr const char* kFormatVersion = "1";

// Texts are kept as UTF-16 so that every code unit comes back as it went in,
// paired surrogates or not. Identifiers start above 1000, so a position in a
// folder is never mistaken for an identifier.
constexpr const char* kEncoding = "PRAGMA encoding = 'UTF-16le';";
constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO meta VALUES('format', 'ulcpim-store'), ('version', '1');"
    "CREATE TABLE items(oid INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL);"
    "INSERT INTO sqlite_sequence(name, seq) VALUES('items', 1000);"
    "CREATE TABLE props(oid INTEGER NOT NULL, propid INTEGER NOT NULL, value,"
    " PRIMARY KEY(oid, propid)) WITHOUT ROWID;"
    "CREATE TABLE recipients(oid INTEGER NOT NULL, position INTEGER NOT NULL,"
    " name TEXT NOT NULL, address TEXT NOT NULL, PRIMARY KEY(oid, position)) WITHOUT ROWID;";

// How long a command waits for another process's save (or the store's set-up)
// before it gives up and says the store is busy.
constexpr int kBusyMilliseconds = 10000;
std::atomic<int> g_busyMilliseconds{kBusyMilliseconds}; // shorter in tests

// Whether the last write lock asked for was refused because another process
// kept the store past the wait.
std::atomic<bool> g_lastWriteBusy{false};

// Takes the write lock for a transaction; notes whether the wait ran out.
bool BeginWriting(sqlite3* db, bool (*run)(sqlite3*, const char*)) {
    const bool begun = run(db, "BEGIN IMMEDIATE");
    const int code = sqlite3_errcode(db);
    g_lastWriteBusy = !begun && (code == SQLITE_BUSY || code == SQLITE_LOCKED);
    return begun;
}

// A saved item must survive the device losing power right after Save returns:
// the write-ahead log with a full sync makes each commit one append and one
// sync of the log (a rollback journal syncs the journal and the database and
// creates and deletes the journal file on every commit), and readers take no
// lock on the database file itself. The log is folded back into the
// database as it grows and when the store closes.
constexpr const char* kPragmas = "PRAGMA journal_mode = WAL;"
                                 "PRAGMA synchronous = FULL;";

struct Store {
    std::recursive_mutex lock;
    sqlite3* db = nullptr;
    std::atomic<unsigned long> generation{1};
    // Prepared statements of the open database, by their (literal) text:
    // preparing dominated every look-up and save. `busy` marks one in use, so
    // a nested use of the same text prepares a private copy.
    struct Cached {
        sqlite3_stmt* stmt;
        bool busy;
    };
    std::unordered_map<const char*, Cached> statements;
    // The last position looked up, so that walking a folder from position 1
    // upwards finds each next item from the last one instead of counting
    // from the start every time.
    struct Position {
        int kind = 0;
        int index = 0;
        LONG oid = 0;
        unsigned long changes = 0;
        sqlite3* db = nullptr;
        // The identifiers that follow `oid`, read ahead in one statement.
        std::vector<LONG> ahead;
        size_t used = 0;
        unsigned long batch = 0; // the batch it was read in, 0: none
    } lastPosition;
    // Counts the outermost batches begun, so a read can tell whether it
    // shares the transaction of an earlier one.
    unsigned long batches = 0;
    // A walk by position in a batch reads the items ahead of it in pages:
    // one statement for the properties of up to kReadAhead items and one for
    // their recipients, instead of three statements per item. Taken item by
    // item as the walk reaches them.
    struct Page {
        sqlite3* db = nullptr;
        unsigned long writes = 0;
        unsigned long batch = 0;
        std::vector<PimItemData> items; // by identifier
    } page;
    // Saves and deletes of items; the position and load caches are valid for
    // one count. A
    // look-up by identifier loads the item twice (as the kind's interface and
    // as the generic item), so the second copy comes from here.
    unsigned long itemWrites = 0;
    // Open batches (PimBeginBatch); the outermost one holds the transaction.
    int batchDepth = 0;
    // Where a read gathers an item's property rows (TableRows).
    std::vector<PimPropTable::value_type> scratch;
    struct Loaded {
        LONG oid = 0;
        unsigned long writes = 0;
        sqlite3* db = nullptr;
        PimItemData data;
    } lastLoaded;

    void DropStatements() {
        for (auto& entry : statements)
            sqlite3_finalize(entry.second.stmt);
        statements.clear();
    }
};

// Never destroyed: objects of the store may outlive the other statics.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        Store& store = TheStore();
        std::lock_guard<std::recursive_mutex> hold(store.lock);
        if (db && db == store.db) {
            auto it = store.statements.find(sql);
            if (it != store.statements.end() && !it->second.busy) {
                it->second.busy = true;
                stmt_ = it->second.stmt;
                cached_ = sql;
                return;
            }
            if (it == store.statements.end()) {
                if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
                    SQLITE_OK) {
                    sqlite3_finalize(stmt_);
                    stmt_ = nullptr;
                    return;
                }
                store.statements.emplace(sql, Store::Cached{stmt_, true});
                cached_ = sql;
                return;
            }
        }
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() {
        if (!cached_) {
            sqlite3_finalize(stmt_);
            return;
        }
        Store& store = TheStore();
        std::lock_guard<std::recursive_mutex> hold(store.lock);
        auto it = store.statements.find(cached_);
        // Gone from the cache means its database was closed, which
        // finalized it already.
        if (it != store.statements.end() && it->second.stmt == stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            it->second.busy = false;
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return stmt_ != nullptr; }
    sqlite3_stmt* Get() const { return stmt_; }
    int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    void Rearm() {
        if (stmt_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    void Bind(int column, int64_t value) {
        if (stmt_)
            sqlite3_bind_int64(stmt_, column, value);
    }
    bool Bind(int column, const std::u16string& text) {
        return stmt_ && sqlite3_bind_text16(stmt_, column, text.data(),
                                            static_cast<int>(text.size() * sizeof(char16_t)),
                                            SQLITE_TRANSIENT) == SQLITE_OK;
    }

  private:
    const char* cached_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Exec for the few statements run around every read and save: prepared once.
bool Run(sqlite3* db, const char* sql) {
    Statement st(db, sql);
    return st.Step() == SQLITE_DONE;
}

// The transaction of one save or delete: its own when none is open, else a
// savepoint inside the batch's, so that a failed save undoes only itself.
class WriteTransaction {
  public:
    explicit WriteTransaction(sqlite3* db) : db_(db), nested_(!sqlite3_get_autocommit(db)) {
        started_ = nested_ ? Run(db, "SAVEPOINT item") : BeginWriting(db, Run);
    }
    ~WriteTransaction() {
        if (started_ && !done_)
            Undo();
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    bool Started() const { return started_; }
    bool Commit() {
        done_ = Run(db_, nested_ ? "RELEASE item" : "COMMIT");
        return done_;
    }

  private:
    void Undo() {
        if (nested_) {
            Exec(db_, "ROLLBACK TO item");
            Exec(db_, "RELEASE item");
        } else {
            Exec(db_, "ROLLBACK");
        }
    }
    sqlite3* db_;
    bool nested_;
    bool started_ = false;
    bool done_ = false;
};

// Everything of one item, each row tagged: its kind (tag 0), its properties (1: number,
// value) and its recipients (2: position, name, address).
constexpr const char* kItemRows =
    "SELECT 0, kind, NULL, NULL FROM items WHERE oid = ?1"
    " UNION ALL SELECT 1, propid, value, NULL FROM props WHERE oid = ?1"
    " UNION ALL SELECT 2, position, name, address FROM recipients WHERE oid = ?1";

std::u16string TextColumn(sqlite3_stmt* stmt, int column) {
    const void* text = sqlite3_column_text16(stmt, column);
    if (!text)
        return {};
    int bytes = sqlite3_column_bytes16(stmt, column);
    return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / 2);
}

void ReadValueInto(sqlite3_stmt* stmt, int column, uint16_t type, PimValue* v) {
    v->type = type;
    switch (type) {
    case CEVT_R8:
        v->real = sqlite3_column_double(stmt, column);
        break;
    case CEVT_LPWSTR: {
        const void* text = sqlite3_column_text16(stmt, column);
        if (text)
            v->text.assign(static_cast<const char16_t*>(text),
                           static_cast<size_t>(sqlite3_column_bytes16(stmt, column)) / 2);
        break;
    }
    case CEVT_BLOB:
    case CEVT_PIM_STREAM: {
        const void* data = sqlite3_column_blob(stmt, column);
        int bytes = sqlite3_column_bytes(stmt, column);
        if (data && bytes > 0)
            v->bytes.assign(static_cast<const char*>(data), static_cast<size_t>(bytes));
        break;
    }
    default:
        v->number = sqlite3_column_int64(stmt, column);
        break;
    }
}

PimValue ReadValue(sqlite3_stmt* stmt, int column, uint16_t type) {
    PimValue v;
    ReadValueInto(stmt, column, type, &v);
    return v;
}

// The property rows of one item gathered in the store's scratch list, so that
// the item's table gets its room once however many rows it has. Rows of a
// type the table cannot hold are passed over. Values the scratch list
// already holds (those of a table no one holds any more, see PimLoad) are
// filled again, their texts reusing their room, instead of being freed and
// allocated anew.
class TableRows {
  public:
    explicit TableRows(std::vector<PimPropTable::value_type>* scratch) : rows_(*scratch) {}
    ~TableRows() { rows_.clear(); }
    TableRows(const TableRows&) = delete;
    TableRows& operator=(const TableRows&) = delete;

    // Throws std::bad_alloc.
    void Add(sqlite3_stmt* stmt, int idColumn, int valueColumn) {
        auto id = static_cast<CEPROPID>(sqlite3_column_int64(stmt, idColumn));
        uint16_t type = TypeFromPropId(id);
        if (!IsStorableType(type))
            return;
        sorted_ = sorted_ && (used_ == 0 || rows_[used_ - 1].first < id);
        // Made in place: a value built aside and moved in costs as much again.
        PimPropTable::value_type& row = used_ < rows_.size() ? rows_[used_] : rows_.emplace_back();
        ++used_;
        row.first = id;
        PimValue& v = row.second;
        v.number = 0;
        v.real = 0;
        v.text.clear();
        v.bytes.clear();
        ReadValueInto(stmt, valueColumn, type, &v);
        // Room far beyond the value (a picture's, say, where a name now
        // goes) is not kept.
        if (v.text.capacity() > 2 * v.text.size() + 64)
            std::u16string(v.text).swap(v.text);
        if (v.bytes.capacity() > 2 * v.bytes.size() + 128)
            std::string(v.bytes).swap(v.bytes);
    }
    // The rows so far become the table; throws std::bad_alloc.
    void MoveInto(PimProps* props) {
        rows_.erase(rows_.begin() + static_cast<ptrdiff_t>(used_), rows_.end());
        used_ = 0;
        if (!sorted_) {
            std::stable_sort(rows_.begin(), rows_.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            // A number in two rows (a stored number past 32 bits reads as
            // its low 32 bits): the later row holds, as in a map filled in
            // row order, so the table keeps each number once.
            auto kept = rows_.begin();
            for (auto it = rows_.begin(); it != rows_.end(); ++it) {
                if (kept != rows_.begin() && std::prev(kept)->first == it->first)
                    *std::prev(kept) = std::move(*it);
                else if (kept++ != it)
                    *std::prev(kept) = std::move(*it);
            }
            rows_.erase(kept, rows_.end());
        }
        PimPropTable table;
        table.Take(rows_);
        props->Replace(std::move(table));
        sorted_ = true;
    }

  private:
    std::vector<PimPropTable::value_type>& rows_;
    size_t used_ = 0; // rows_ past this are values to fill again
    bool sorted_ = true;
};

bool BindValue(Statement& st, int column, const PimValue& v) {
    sqlite3_stmt* stmt = st.Get();
    switch (v.type) {
    case CEVT_R8:
        return sqlite3_bind_double(stmt, column, v.real) == SQLITE_OK;
    case CEVT_LPWSTR:
        return st.Bind(column, v.text);
    case CEVT_BLOB:
    case CEVT_PIM_STREAM:
        return sqlite3_bind_blob(stmt, column, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    default:
        return sqlite3_bind_int64(stmt, column, v.number) == SQLITE_OK;
    }
}

// One text value of the meta table, or nothing when it cannot be read.
std::optional<std::string> MetaValue(sqlite3* db, const char* key) {
    Statement st(db, "SELECT value FROM meta WHERE key = ?");
    if (!st.Ok())
        return std::nullopt;
    sqlite3_bind_text(st.Get(), 1, key, -1, SQLITE_STATIC);
    if (st.Step() != SQLITE_ROW)
        return std::nullopt;
    const unsigned char* text = sqlite3_column_text(st.Get(), 0);
    return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

// Why the database is not a store we can use, or "" when it is.
std::string CheckOurs(sqlite3* db) {
    auto format = MetaValue(db, "format");
    if (!format || *format != kFormatMarker)
        return "it is an SQLite database but not a PIM store";
    auto version = MetaValue(db, "version");
    if (!version || *version != kFormatVersion)
        return "its PIM store version " + (version ? *version : std::string("(none)")) +
               " is not supported (version " + kFormatVersion + " is)";
    Statement st(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                     " AND name IN ('items', 'props', 'recipients')");
    if (st.Step() != SQLITE_ROW || sqlite3_column_int(st.Get(), 0) != 3)
        return "its PIM store tables are missing";
    return {};
}

std::mutex g_faultLock;
std::set<std::pair<LONG, CEPROPID>> g_readFaults;
std::set<std::pair<LONG, CEPROPID>> g_writeFaults;
std::set<std::pair<LONG, int>> g_recipientFaults;
// Set while any of the three holds a fault: every property read asks, and
// outside tests none is ever armed.
std::atomic<bool> g_anyPimFault{false};

std::atomic<long> g_activeLogons{0};
std::atomic<long> g_logoffCalls{0};

} // namespace

const PimProps::Map& PimProps::Get() const {
    static const Map kNone;
    return map_ ? *map_ : kNone;
}

PimProps::Map& PimProps::Edit() {
    // Held alone, no other holder can reach the table: only copies of this
    // holder could, and there are none.
    if (!map_)
        map_ = std::make_shared<Map>();
    else if (map_.use_count() > 1)
        map_ = std::make_shared<Map>(*map_);
    return *map_;
}

void PimProps::Replace(Map&& map) {
    map_ = std::make_shared<Map>(std::move(map));
}

bool PimProps::GiveValuesIfAlone(std::vector<Map::value_type>& out) {
    // Held by this holder alone, no other thread can be copying it.
    if (!map_ || map_.use_count() != 1)
        return false;
    map_->GiveValues(out);
    map_.reset();
    return true;
}

bool IsStorableType(uint16_t type) {
    switch (type) {
    case CEVT_I2:
    case CEVT_I4:
    case CEVT_R8:
    case CEVT_BOOL:
    case CEVT_UI2:
    case CEVT_UI4:
    case CEVT_LPWSTR:
    case CEVT_FILETIME:
    case CEVT_BLOB:
    case CEVT_PIM_STREAM:
        return true;
    default:
        return false;
    }
}

// Why the first read of a file's schema failed, in words that are true of it.
std::string WhyUnreadable(sqlite3* db) {
    const std::string detail = std::string(" (") + sqlite3_errmsg(db) + ")";
    switch (sqlite3_errcode(db)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
        const int wait = g_busyMilliseconds;
        return "it is busy: another program kept it locked for " +
               (wait % 1000 ? std::to_string(wait) + " ms" : std::to_string(wait / 1000) + " s") +
               detail;
    }
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return "it is not an SQLite database" + detail;
    default:
        return "it cannot be read" + detail;
    }
}

bool PimOpen(const std::string& path, std::string* error, bool readOnly) {
    PimClose();
    auto fail = [&](sqlite3* db, const std::string& why) {
        if (error)
            *error = "cannot use \"" + path + "\" as the PIM store: " + why;
        sqlite3_close(db);
        return false;
    };
    sqlite3* db = nullptr;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    // A write-ahead store read by a user who cannot write its folder: with no
    // log left to read, SQLite is told the file does not change, since it
    // cannot make the log's index beside it.
    if (readOnly && !ce::HostFileExists(path + "-wal")) {
        name = "file:";
        for (char c : path) {
            if (c == '%' || c == '?' || c == '#') {
                static const char kHex[] = "0123456789ABCDEF";
                name += '%';
                name += kHex[static_cast<unsigned char>(c) >> 4];
                name += kHex[c & 0xF];
            } else {
                name += c;
            }
        }
        name += "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK)
        return fail(db, db ? sqlite3_errmsg(db) : "out of memory");
    // Other processes on the same store are waited for, up to a bound.
    sqlite3_busy_timeout(db, g_busyMilliseconds);
    // The first read of the schema is what tells a foreign file apart.
    auto countTables = [&](int* tables) {
        Statement st(db, "SELECT count(*) FROM sqlite_master");
        if (st.Step() != SQLITE_ROW)
            return false;
        *tables = sqlite3_column_int(st.Get(), 0);
        return true;
    };
    int tables = 0;
    if (!countTables(&tables))
        return fail(db, WhyUnreadable(db));
    if (tables == 0 && readOnly)
        return fail(db, "it is empty and cannot be made on a read-only device");
    if (tables == 0) {
        // Two processes may find it empty; the one that gets the write lock
        // second finds the tables made.
        bool made = Exec(db, kEncoding) && Exec(db, "BEGIN IMMEDIATE") && countTables(&tables) &&
                    (tables > 0 || Exec(db, kSchema));
        made = made && Exec(db, "COMMIT");
        if (!made) {
            const std::string why = std::string(" (") + sqlite3_errmsg(db) + ")";
            Exec(db, "ROLLBACK");
            return fail(db, "the store cannot be created" + why);
        }
    }
    if (tables > 0)
        if (std::string why = CheckOurs(db); !why.empty())
            return fail(db, why);
    // A read-only store keeps the journal it has.
    if (!readOnly && !Exec(db, kPragmas))
        return fail(db, std::string("its journal cannot be set up (") + sqlite3_errmsg(db) + ")");
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    store.db = db;
    store.generation.fetch_add(1);
    if (error)
        error->clear();
    return true;
}

bool PimWasBusy() {
    return g_lastWriteBusy;
}

void SetPimBusyWait(int milliseconds) {
    g_busyMilliseconds = milliseconds < 0 ? kBusyMilliseconds : milliseconds;
    g_lastWriteBusy = false;
}

void PimClose() {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    store.lastPosition = {};
    store.lastLoaded = {};
    store.page = {};
    store.batchDepth = 0; // a batch still open at the close is abandoned
    if (store.db) {
        store.DropStatements();
        sqlite3_close(store.db);
        store.db = nullptr;
    }
    store.generation.fetch_add(1);
    g_activeLogons = 0; // every logon ends with its store
}

bool PimIsOpen() {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    return store.db != nullptr;
}

unsigned long PimGeneration() {
    return TheStore().generation.load();
}

HRESULT PimCount(int kind, int* count) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return E_FAIL;
    Statement st(store.db, "SELECT count(*) FROM items WHERE kind = ?");
    st.Bind(1, kind);
    if (st.Step() != SQLITE_ROW)
        return E_FAIL;
    *count = sqlite3_column_int(st.Get(), 0);
    return S_OK;
}

HRESULT PimOidAt(int kind, int index, LONG* oid) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return E_FAIL;
    if (index < 1)
        return E_INVALIDARG;
    Store::Position& last = store.lastPosition;
    const bool cached = last.db == store.db && last.kind == kind &&
                        last.changes == store.itemWrites && last.index > 0;
    if (cached && last.index == index) {
        *oid = last.oid;
        return S_OK;
    }
    const bool next = cached && last.index + 1 == index;
    if (next && last.used < last.ahead.size()) {
        *oid = last.ahead[last.used++];
        last.index = index;
        last.oid = *oid;
        return S_OK;
    }
    // A walk to the next position reads the identifiers of the next ones too.
    constexpr int kReadAhead = 64;
    Statement st(store.db,
                 next ? "SELECT oid FROM items WHERE kind = ? AND oid > ? ORDER BY oid LIMIT ?"
                      : "SELECT oid FROM items WHERE kind = ? ORDER BY oid LIMIT 1 OFFSET ?");
    st.Bind(1, kind);
    st.Bind(2, next ? int64_t{last.oid} : int64_t{index} - 1);
    if (next)
        st.Bind(3, kReadAhead);
    int rc = st.Step();
    if (rc == SQLITE_DONE)
        return E_INVALIDARG;
    if (rc != SQLITE_ROW)
        return E_FAIL;
    *oid = static_cast<LONG>(sqlite3_column_int64(st.Get(), 0));
    std::vector<LONG> ahead;
    try {
        while (next && (rc = st.Step()) == SQLITE_ROW)
            ahead.push_back(static_cast<LONG>(sqlite3_column_int64(st.Get(), 0)));
    } catch (const std::bad_alloc&) {
        ahead.clear(); // only a read-ahead: the next position reads again
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        ahead.clear();
    last = {kind,     index,
            *oid,     store.itemWrites,
            store.db, std::move(ahead),
            0,        store.batchDepth > 0 ? store.batches : 0};
    return S_OK;
}

namespace {

// A copy for another object: the property table is shared until one of
// them changes it; every object holds its own recipients.
PimItemData DeepCopy(const PimItemData& from) {
    PimItemData copy;
    copy.oid = from.oid;
    copy.kind = from.kind;
    copy.props = from.props;
    for (const auto& r : from.recipients)
        copy.recipients.push_back(std::make_shared<PimRecipient>(*r));
    return copy;
}

} // namespace

namespace {

// The item from the walk's page, reading the next page when the walk has
// just reached `oid` by position; false when the item is to be read alone.
// Only in a batch: its one transaction makes the page what reads one by one
// would give.
bool TakeFromPage(Store& store, LONG oid, PimItemData* item) {
    Store::Page& page = store.page;
    const bool pageValid = page.db == store.db && page.writes == store.itemWrites &&
                           page.batch == store.batches && store.batchDepth > 0;
    if (pageValid) {
        auto it = std::lower_bound(page.items.begin(), page.items.end(), oid,
                                   [](const PimItemData& d, LONG id) { return d.oid < id; });
        if (it != page.items.end() && it->oid == oid && it->kind != 0) {
            *item = std::move(*it);
            it->kind = 0; // taken
            return true;
        }
    }
    const Store::Position& at = store.lastPosition;
    if (store.batchDepth == 0 || at.batch != store.batches || at.db != store.db ||
        at.changes != store.itemWrites || at.oid != oid || at.used >= at.ahead.size())
        return false;
    page = {};
    std::vector<PimItemData> items;
    items.reserve(1 + at.ahead.size() - at.used);
    items.emplace_back();
    items.back().oid = oid;
    for (size_t i = at.used; i < at.ahead.size(); ++i) {
        items.emplace_back();
        items.back().oid = at.ahead[i];
    }
    for (PimItemData& d : items)
        d.kind = at.kind;
    // Rows come in key order, (oid, propid) and (oid, position); those of
    // items of other kinds in the range are passed over.
    auto slot = [&items](size_t& next, LONG id) -> PimItemData* {
        while (next < items.size() && items[next].oid < id)
            ++next;
        return next < items.size() && items[next].oid == id ? &items[next] : nullptr;
    };
    {
        Statement st(store.db, "SELECT oid, propid, value FROM props WHERE oid BETWEEN ? AND ?"
                               " ORDER BY oid, propid");
        st.Bind(1, items.front().oid);
        st.Bind(2, items.back().oid);
        TableRows rows(&store.scratch);
        PimItemData* filling = nullptr;
        size_t next = 0;
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) {
            PimItemData* d = slot(next, static_cast<LONG>(sqlite3_column_int64(st.Get(), 0)));
            if (d != filling && filling)
                rows.MoveInto(&filling->props);
            filling = d;
            if (d)
                rows.Add(st.Get(), 1, 2);
        }
        if (rc != SQLITE_DONE)
            return false;
        if (filling)
            rows.MoveInto(&filling->props);
    }
    {
        Statement st(store.db, "SELECT oid, name, address FROM recipients WHERE oid BETWEEN ? AND ?"
                               " ORDER BY oid, position");
        st.Bind(1, items.front().oid);
        st.Bind(2, items.back().oid);
        size_t next = 0;
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) {
            PimItemData* d = slot(next, static_cast<LONG>(sqlite3_column_int64(st.Get(), 0)));
            if (!d)
                continue;
            auto r = std::make_shared<PimRecipient>();
            r->name = TextColumn(st.Get(), 1);
            r->address = TextColumn(st.Get(), 2);
            d->recipients.push_back(std::move(r));
        }
        if (rc != SQLITE_DONE)
            return false;
    }
    *item = std::move(items.front());
    items.front().kind = 0; // taken
    page = {store.db, store.itemWrites, store.batches, std::move(items)};
    return true;
}

} // namespace

HRESULT PimLoad(LONG oid, PimItemData* item) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return E_FAIL;
    Store::Loaded& last = store.lastLoaded;
    try {
        if (last.db == store.db && last.writes == store.itemWrites && last.oid == oid && oid != 0) {
            *item = DeepCopy(last.data);
            return S_OK;
        }
        PimItemData data;
        if (TakeFromPage(store, oid, &data)) {
            last.data = DeepCopy(data);
            last.oid = oid;
            last.writes = store.itemWrites;
            last.db = store.db;
            *item = std::move(data);
            return S_OK;
        }
        store.page = {};
        data.oid = oid;
        // The last item read is replaced by this one: when no object holds
        // its table any more, its values are filled again with this item's.
        if (store.scratch.empty() && last.data.props.GiveValuesIfAlone(store.scratch))
            last = Store::Loaded{};
        // The item's row, its properties and its recipients in one statement,
        // which reads one snapshot and so needs no transaction of its own.
        Statement st(store.db, kItemRows);
        st.Bind(1, oid);
        TableRows rows(&store.scratch);
        std::vector<std::pair<int64_t, std::shared_ptr<PimRecipient>>> recipients;
        bool found = false;
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) {
            switch (sqlite3_column_int(st.Get(), 0)) {
            case 0:
                data.kind = sqlite3_column_int(st.Get(), 1);
                found = true;
                break;
            case 1:
                rows.Add(st.Get(), 1, 2);
                break;
            default: {
                auto r = std::make_shared<PimRecipient>();
                r->name = TextColumn(st.Get(), 2);
                r->address = TextColumn(st.Get(), 3);
                recipients.emplace_back(sqlite3_column_int64(st.Get(), 1), std::move(r));
                break;
            }
            }
        }
        if (rc != SQLITE_DONE)
            return E_FAIL;
        if (!found)
            return E_INVALIDARG;
        rows.MoveInto(&data.props);
        std::stable_sort(recipients.begin(), recipients.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        data.recipients.reserve(recipients.size());
        for (auto& r : recipients)
            data.recipients.push_back(std::move(r.second));
        last.data = DeepCopy(data);
        last.oid = oid;
        last.writes = store.itemWrites;
        last.db = store.db;
        *item = std::move(data);
        return S_OK;
    } catch (const std::bad_alloc&) {
        last = Store::Loaded{};
        store.page = {};
        return E_OUTOFMEMORY;
    }
}

HRESULT PimSave(const PimItemData& item, LONG* oid) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    ++store.itemWrites;
    sqlite3* db = store.db;
    if (!db)
        return E_FAIL;
    WriteTransaction transaction(db);
    if (!transaction.Started())
        return E_FAIL;
    auto written = [&]() -> bool {
        int64_t id = item.oid;
        if (id == 0) {
            Statement st(db, "INSERT INTO items(kind) VALUES(?)");
            st.Bind(1, item.kind);
            if (st.Step() != SQLITE_DONE)
                return false;
            id = sqlite3_last_insert_rowid(db);
            if (id <= 0 || id > INT32_MAX) // identifiers are 32-bit on the device
                return false;
        } else {
            Statement st(db, "UPDATE items SET kind = ? WHERE oid = ?");
            st.Bind(1, item.kind);
            st.Bind(2, id);
            if (st.Step() != SQLITE_DONE || sqlite3_changes(db) != 1)
                return false;
        }
        for (const char* sql :
             {"DELETE FROM props WHERE oid = ?", "DELETE FROM recipients WHERE oid = ?"}) {
            Statement st(db, sql);
            st.Bind(1, id);
            if (st.Step() != SQLITE_DONE)
                return false;
        }
        {
            Statement st(db, "INSERT INTO props(oid, propid, value) VALUES(?, ?, ?)");
            for (const auto& [propid, value] : item.props.Get()) {
                st.Rearm();
                st.Bind(1, id);
                st.Bind(2, int64_t{propid});
                if (!BindValue(st, 3, value) || st.Step() != SQLITE_DONE)
                    return false;
            }
        }
        {
            Statement st(db,
                         "INSERT INTO recipients(oid, position, name, address) VALUES(?, ?, ?, ?)");
            int64_t position = 0;
            for (const auto& r : item.recipients) {
                st.Rearm();
                st.Bind(1, id);
                st.Bind(2, ++position);
                if (!st.Bind(3, r->name) || !st.Bind(4, r->address) || st.Step() != SQLITE_DONE)
                    return false;
            }
        }
        if (!transaction.Commit())
            return false;
        *oid = static_cast<LONG>(id);
        return true;
    }();
    return written ? S_OK : E_FAIL;
}

HRESULT PimDelete(LONG oid) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    ++store.itemWrites;
    sqlite3* db = store.db;
    if (!db)
        return E_FAIL;
    WriteTransaction transaction(db);
    if (!transaction.Started())
        return E_FAIL;
    bool found = false;
    bool ok = true;
    {
        Statement st(db, "DELETE FROM items WHERE oid = ?");
        st.Bind(1, oid);
        ok = st.Step() == SQLITE_DONE;
        found = ok && sqlite3_changes(db) > 0;
    }
    for (const char* sql :
         {"DELETE FROM props WHERE oid = ?", "DELETE FROM recipients WHERE oid = ?"}) {
        Statement st(db, sql);
        st.Bind(1, oid);
        ok = ok && st.Step() == SQLITE_DONE;
    }
    return ok && found && transaction.Commit() ? S_OK : E_FAIL;
}

bool PimBeginBatch(bool writes) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return false;
    if (store.batchDepth == 0 && !(writes ? BeginWriting(store.db, Exec) : Exec(store.db, "BEGIN")))
        return false;
    if (store.batchDepth == 0)
        ++store.batches;
    ++store.batchDepth;
    return true;
}

bool PimEndBatch(bool commit) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db || store.batchDepth == 0)
        return false;
    if (--store.batchDepth > 0)
        return true;
    store.page = {};
    if (commit && Exec(store.db, "COMMIT"))
        return true;
    // Abandoned, or the commit failed: none of the batch's saves stay, and
    // the caches may hold items that are gone.
    Exec(store.db, "ROLLBACK");
    ++store.itemWrites;
    return !commit;
}

bool PimExists(LONG oid) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return false;
    Statement st(store.db, "SELECT 1 FROM items WHERE oid = ?");
    st.Bind(1, oid);
    return st.Step() == SQLITE_ROW;
}

std::optional<PimValue> PimStoredValue(LONG oid, CEPROPID id) {
    Store& store = TheStore();
    std::lock_guard<std::recursive_mutex> hold(store.lock);
    if (!store.db)
        return std::nullopt;
    Statement st(store.db, "SELECT value FROM props WHERE oid = ? AND propid = ?");
    st.Bind(1, oid);
    st.Bind(2, int64_t{id});
    if (st.Step() != SQLITE_ROW)
        return std::nullopt;
    return ReadValue(st.Get(), 0, TypeFromPropId(id));
}

bool PropertyReadFails(LONG oid, CEPROPID id) {
    if (!g_anyPimFault.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> hold(g_faultLock);
    return g_readFaults.count({oid, id}) != 0;
}

bool PropertyWriteFails(LONG oid, CEPROPID id) {
    if (!g_anyPimFault.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> hold(g_faultLock);
    return g_writeFaults.count({oid, id}) != 0;
}

bool RecipientReadFails(LONG oid, int position) {
    if (!g_anyPimFault.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> hold(g_faultLock);
    return g_recipientFaults.count({oid, position}) != 0;
}

void ArmPropertyReadFault(LONG oid, CEPROPID id) {
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_readFaults.insert({oid, id});
    g_anyPimFault.store(true, std::memory_order_release);
}

void ArmPropertyWriteFault(LONG oid, CEPROPID id) {
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_writeFaults.insert({oid, id});
    g_anyPimFault.store(true, std::memory_order_release);
}

void ArmRecipientFault(LONG oid, int position) {
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_recipientFaults.insert({oid, position});
    g_anyPimFault.store(true, std::memory_order_release);
}

void ClearPimFaults() {
    std::lock_guard<std::mutex> hold(g_faultLock);
    g_readFaults.clear();
    g_writeFaults.clear();
    g_recipientFaults.clear();
    g_anyPimFault.store(false, std::memory_order_release);
}

void NoteLogon() {
    g_activeLogons.fetch_add(1);
}

void NoteLogonEnded(unsigned long generation) {
    // A logon of a closed store was already forgotten by the close.
    if (generation == PimGeneration())
        g_activeLogons.fetch_sub(1);
}

void NoteLogoffCall() {
    g_logoffCalls.fetch_add(1);
}
long ActiveLogons() {
    return g_activeLogons.load();
}
long LogoffCalls() {
    return g_logoffCalls.load();
}

void ResetLogonCounters() {
    g_activeLogons = 0;
    g_logoffCalls = 0;
}

} // namespace ce::detail
