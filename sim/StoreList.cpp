// store list and store show: the items of a folder one line each, and every
// field of one item that is set, on the terminal or as JSON.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/StoreItems.h"

namespace sim::store {
namespace {

std::string Utf8(const WCHAR* s) {
    return s ? ce::ToUtf8(s) : std::string();
}

std::string DateText(double date) {
    if (date == kNoDate)
        return "(none)";
    SYSTEMTIME t;
    if (!VariantTimeToSystemTime(date, &t))
        return "(invalid)";
    char buffer[32];
    if (t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute);
    return buffer;
}

// Text for the terminal appended to *out, without a copy on the way for the
// plain ASCII that most fields hold.
void AppendUtf8(const WCHAR* s, std::string* out) {
    if (!s)
        return;
    size_t n = 0;
    bool ascii = true;
    for (; s[n]; ++n)
        ascii = ascii && s[n] < 0x80;
    if (!ascii) {
        *out += ce::ToUtf8(std::u16string(s, n));
        return;
    }
    const size_t at = out->size();
    out->resize(at + n);
    for (size_t i = 0; i < n; ++i)
        (*out)[at + i] = static_cast<char>(s[i]);
}

// The record block GetProps answers into, kept between the reads of a
// listing so that it does not allocate one per property; FreePropertyBlock
// frees it.
struct PropertyBlock {
    CEPROPVAL* values = nullptr;
    ULONG capacity = 0;
};

void FreePropertyBlock(PropertyBlock* block) {
    if (block->values)
        HeapFree(GetProcessHeap(), 0, block->values);
    *block = {};
}

// Reads one property of an item into the block: the value, or null when it
// is not set (or the read failed). Not for the picture, which is a stream.
const CEPROPVAL* ReadProperty(IItem* item, CEPROPID id, PropertyBlock* block) {
    // GetProps reports the bytes of this answer in `size`; the block keeps
    // its room unless GetProps made a new one.
    ULONG size = block->capacity;
    CEPROPVAL* before = block->values;
    HRESULT hr = item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &block->values, &size, GetProcessHeap());
    if (block->values != before)
        block->capacity = size;
    const CEPROPVAL* value = block->values;
    if (!Succeeded(hr) || !value || (value->wFlags & CEDB_PROPNOTFOUND))
        return nullptr;
    return value;
}

// The bytes of the item's picture; 0 when it has none.
ULONGLONG PictureSize(IItem* item) {
    ComRef<IStream> stream;
    if (!Succeeded(
            stream.KeepOnSuccess(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()))))
        return 0;
    ULONGLONG size = 0;
    stream->Seek(0, 2, &size);
    return size;
}

// A text value on one line: the device's line break CR LF as "\n" (as 'store
// add' takes it), a lone CR or LF and the other control characters as \xHH,
// so that a value cannot look like further lines of fields.
void EscapeLineBreaks(std::string* text, size_t from) {
    std::string out;
    for (size_t i = from; i < text->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*text)[i]);
        if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c < 0x20 && c != '\t') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    text->replace(from, std::string::npos, out);
}

// One property of an item for the terminal, appended to *out; nothing when
// it is not set.
void AppendPropertyText(IItem* item, CEPROPID id, PropertyBlock* block, std::string* out) {
    if (id == kPropPicture) {
        if (ULONGLONG size = PictureSize(item))
            *out += std::to_string(size) + " bytes";
        return;
    }
    const CEPROPVAL* value = ReadProperty(item, id, block);
    if (!value)
        return;
    switch (TypeFromPropId(value->propid)) {
    case CEVT_LPWSTR: {
        const size_t at = out->size();
        AppendUtf8(value->val.lpwstr, out);
        bool plain = true;
        for (size_t i = at; i < out->size() && plain; ++i)
            plain = static_cast<unsigned char>((*out)[i]) >= 0x20 || (*out)[i] == '\t';
        if (!plain)
            EscapeLineBreaks(out, at);
        break;
    }
    case CEVT_R8:
        *out += DateText(value->val.dblVal);
        break;
    case CEVT_BOOL:
        *out += value->val.boolVal ? "yes" : "no";
        break;
    default:
        *out += std::to_string(value->val.lVal);
        break;
    }
}

// One property of an item as a member of a JSON object, named as the field;
// nothing when it is not set. Texts as they are stored, dates as 'store
// show' writes them, flags as true or false, numbers as numbers, the picture
// as its size in bytes.
void WritePropertyJson(IItem* item, const Field& field, PropertyBlock* block, JsonWriter& json) {
    if (field.id == kPropPicture) {
        if (ULONGLONG size = PictureSize(item))
            json.Member(field.name, size);
        return;
    }
    const CEPROPVAL* value = ReadProperty(item, field.id, block);
    if (!value)
        return;
    switch (TypeFromPropId(value->propid)) {
    case CEVT_LPWSTR:
        json.Member(field.name, std::u16string_view(value->val.lpwstr ? value->val.lpwstr : u""));
        break;
    case CEVT_R8:
        if (value->val.dblVal == kNoDate)
            json.Key(field.name).Null();
        else
            json.Member(field.name, DateText(value->val.dblVal));
        break;
    case CEVT_BOOL:
        json.Member(field.name, value->val.boolVal != 0);
        break;
    default:
        json.Member(field.name, static_cast<long>(value->val.lVal));
        break;
    }
}

// One property of an item for the terminal; "" when it is not set.
std::string PropertyText(IItem* item, CEPROPID id) {
    PropertyBlock block;
    std::string text;
    AppendPropertyText(item, id, &block, &text);
    FreePropertyBlock(&block);
    return text;
}

const std::pair<int, const char*> kFolders[] = {
    {olFolderContacts, "contacts"}, {olFolderCalendar, "appointments"}, {olFolderTasks, "tasks"}};

// The line of an item in a listing, without its identifier, appended to *out.
void AppendSummary(IItem* item, int kind, PropertyBlock* block, std::string* out) {
    if (kind == olContactItem) {
        const size_t at = out->size();
        AppendPropertyText(item, kPropFileAs, block, out);
        if (out->size() == at) {
            AppendPropertyText(item, kPropFirstName, block, out);
            *out += ' ';
            AppendPropertyText(item, kPropLastName, block, out);
        }
        const size_t mobile = out->size();
        *out += "  ";
        AppendPropertyText(item, kPropMobileTelephoneNumber, block, out);
        if (out->size() == mobile + 2)
            out->resize(mobile);
        return;
    }
    const size_t at = out->size();
    AppendPropertyText(item, kind == olAppointmentItem ? kPropStart : kPropDueDate, block, out);
    if (out->size() != at)
        *out += "  ";
    bool done = false;
    if (kind == olTaskItem) {
        std::string complete;
        AppendPropertyText(item, kPropComplete, block, &complete);
        done = complete == "yes";
    }
    AppendPropertyText(item, kPropSubject, block, out);
    if (done)
        *out += "  (done)";
}

// The listing; with --json one document, {"contacts": [{"oid": N,
// "summary": TEXT}, ...], ...} with the folders asked for, in this order.
} // namespace

int List(Session& session, const std::string& which) {
    const bool json = JsonOutput();
    JsonWriter document;
    if (json)
        document.BeginObject();
    bool any = false;
    // The lines go out in pieces of about this size, not one by one.
    constexpr size_t kPiece = 64 * 1024;
    std::string lines;
    PropertyBlock block;
    auto flush = [&lines] {
        std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        lines.clear();
    };
    for (auto& [number, name] : kFolders) {
        if (!which.empty() && which != name)
            continue;
        any = true;
        ComRef<IPOutlookItemCollection> items(session.Items(number));
        int count = 0;
        if (!items || FAILED(items->get_Count(&count))) {
            FreePropertyBlock(&block);
            return Fail(std::string("cannot read the ") + name);
        }
        if (json)
            document.Key(name).BeginArray();
        else
            std::cout << name << " (" << count << ")\n";
        lines.reserve(kPiece + 4096);
        // One read transaction for the whole walk.
        const bool batch = ce::BeginPimBatch(false);
        for (int i = 1; i <= count; ++i) {
            ComRef<IDispatch> object;
            if (!Succeeded(object.KeepOnSuccess(items->Item(i, object.Out()))))
                continue;
            if (ComRef<IItem> item{AsItem(object.Get())}) {
                LONG oid = 0;
                int kind = 0;
                Succeeded(item->get_Oid(&oid));
                Succeeded(item->get_DefaultItemType(&kind));
                if (json) {
                    std::string summary;
                    AppendSummary(item.Get(), kind, &block, &summary);
                    document.BeginObject().Member("oid", static_cast<long>(oid));
                    document.Member("summary", summary).EndObject();
                } else {
                    char digits[16];
                    auto end = std::to_chars(digits, digits + sizeof digits, oid).ptr;
                    lines += "  ";
                    lines.append(digits, end);
                    lines += "  ";
                    AppendSummary(item.Get(), kind, &block, &lines);
                    lines += '\n';
                }
            }
            if (lines.size() >= kPiece)
                flush();
        }
        flush();
        if (batch)
            ce::EndPimBatch(true);
        if (json)
            document.EndArray();
    }
    FreePropertyBlock(&block);
    if (!any)
        return Usage("store list: contacts, appointments or tasks");
    if (json && !g_outOfMemory)
        document.EndObject().Print();
    return Finished();
}

int Show(Session& session, long oid) {
    ComRef<IItem> item;
    if (!Succeeded(item.KeepOnSuccess(
            session.App()->GetItemFromOidEx(static_cast<LONG>(oid), 0, item.Out()))))
        return g_outOfMemory ? Finished()
                             : Fail("no item " + std::to_string(oid) + " in the store");
    int kind = 0;
    item->get_DefaultItemType(&kind);
    // --json: {"kind": K, "oid": N, "fields": {NAME: VALUE, ...}} and, for an
    // appointment, "attendees": [{"name": TEXT, "address": TEXT}, ...].
    JsonWriter json;
    if (JsonOutput()) {
        PropertyBlock block;
        json.BeginObject().Member("kind", KindWord(kind)).Member("oid", oid);
        json.Key("fields").BeginObject();
        for (const Field& f : kFields)
            if (f.kinds & MaskOf(kind))
                WritePropertyJson(item.Get(), f, &block, json);
        json.EndObject();
        FreePropertyBlock(&block);
    } else {
        std::cout << KindWord(kind) << " " << oid << "\n";
    }
    for (const Field& f : kFields) {
        if (JsonOutput() || !(f.kinds & MaskOf(kind)))
            continue;
        std::string text = PropertyText(item.Get(), f.id);
        if (!text.empty())
            std::cout << "  " << f.name << ": " << text << "\n";
    }
    item.Reset();
    if (JsonOutput() && kind == olAppointmentItem)
        json.Key("attendees").BeginArray();
    if (kind == olAppointmentItem) {
        ComRef<IDispatch> object;
        if (SUCCEEDED(object.KeepOnSuccess(
                session.App()->GetItemFromOid(static_cast<LONG>(oid), object.Out())))) {
            ComRef<IRecipients> list;
            int count = 0;
            if (SUCCEEDED(static_cast<IAppointment*>(object.Get())->get_Recipients(list.Out())) &&
                SUCCEEDED(list->get_Count(&count)))
                for (int i = 1; i <= count; ++i) {
                    ComRef<IRecipient> r;
                    BSTR name = nullptr, address = nullptr;
                    if (Succeeded(r.KeepOnSuccess(list->Item(i, r.Out())))) {
                        Succeeded(r->get_Name(&name));
                        Succeeded(r->get_Address(&address));
                        if (JsonOutput())
                            json.BeginObject()
                                .Member("name", Utf8(name))
                                .Member("address", Utf8(address))
                                .EndObject();
                        else {
                            std::string line = Utf8(name) + " <" + Utf8(address) + ">";
                            EscapeLineBreaks(&line, 0);
                            std::cout << "  Attendee: " << line << "\n";
                        }
                        SysFreeString(name);
                        SysFreeString(address);
                    }
                }
        }
        if (JsonOutput())
            json.EndArray();
    }
    if (JsonOutput() && !g_outOfMemory) {
        json.EndObject();
        json.Print();
    }
    return Finished();
}

int RunShow(Session& session, Args& args) {
    std::string error;
    if (args.Done())
        return Usage("store show OID");
    long oid;
    if (!ParseItemNumber(args.Take(), &oid, &error))
        return Usage("store show: " + error);
    if (!args.Done())
        return Usage("store show takes one OID");
    return Show(session, oid);
}

int RunFields() {
    for (const Field& f : kFields)
        std::cout << f.name << "  (" << ((f.kinds & kContact) ? "contact " : "")
                  << ((f.kinds & kAppointment) ? "appointment " : "")
                  << ((f.kinds & kTask) ? "task" : "") << ")\n";
    return kOk;
}

} // namespace sim::store
