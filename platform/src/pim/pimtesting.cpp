// The PIM store's testing surface (platform/testing/pim.h).
#include <cstdio>
#include <memory>

#include "platform/src/pimdb.h"
#include "platform/testing/pim.h"

namespace ce::testing {

bool OpenFreshPimStore() {
    return detail::PimOpen(":memory:", nullptr);
}

void FailPropertyRead(long oid, CEPROPID property) {
    detail::ArmPropertyReadFault(static_cast<LONG>(oid), property);
}

void FailPropertyWrite(long oid, CEPROPID property) {
    detail::ArmPropertyWriteFault(static_cast<LONG>(oid), property);
}

void FailRecipient(long oid, int position) {
    detail::ArmRecipientFault(static_cast<LONG>(oid), position);
}

void SetStoreBusyWait(int milliseconds) {
    detail::SetPimBusyWait(milliseconds);
}

void ClearPropertyFaults() {
    detail::ClearPimFaults();
}

long ActiveStoreLogons() {
    return detail::ActiveLogons();
}
long StoreLogoffCalls() {
    return detail::LogoffCalls();
}

bool StoredItemExists(long oid) {
    return detail::PimExists(static_cast<LONG>(oid));
}

// The property's type is checked before the store is touched, so nullopt means either a property
// that is not text or one for which PimStoredValue returned nothing. A stored empty string comes
// back as an engaged optional holding "".
std::optional<std::u16string> StoredText(long oid, CEPROPID property) {
    if (TypeFromPropId(property) != CEVT_LPWSTR)
        return std::nullopt;
    auto v = detail::PimStoredValue(static_cast<LONG>(oid), property);
    return v ? std::optional<std::u16string>(v->text) : std::nullopt;
}

std::optional<std::string> StoredBytes(long oid, CEPROPID property) {
    const uint16_t type = TypeFromPropId(property);
    if (type != CEVT_BLOB && type != CEVT_PIM_STREAM)
        return std::nullopt;
    auto v = detail::PimStoredValue(static_cast<LONG>(oid), property);
    return v ? std::optional<std::string>(v->bytes) : std::nullopt;
}

// Every type except text, blob and stream goes through here, including CEVT_BOOL and
// CEVT_FILETIME. Integers are returned as double, which is exact only up to 2^53: 9007199254740993
// reads back as 9007199254740992.
std::optional<double> StoredNumber(long oid, CEPROPID property) {
    const uint16_t type = TypeFromPropId(property);
    if (type == CEVT_LPWSTR || type == CEVT_BLOB || type == CEVT_PIM_STREAM)
        return std::nullopt;
    auto v = detail::PimStoredValue(static_cast<LONG>(oid), property);
    if (!v)
        return std::nullopt;
    return type == CEVT_R8 ? v->real : static_cast<double>(v->number);
}

// Choosing a kind resets the whole builder, dropping values, attendees and any recorded error. It
// therefore has to come first in a chain, and calling it again makes the builder reusable.
PimBuilder& PimBuilder::Contact() {
    *this = PimBuilder();
    kind_ = olContactItem;
    return *this;
}

PimBuilder& PimBuilder::Appointment() {
    *this = PimBuilder();
    kind_ = olAppointmentItem;
    return *this;
}

PimBuilder& PimBuilder::Task() {
    *this = PimBuilder();
    kind_ = olTaskItem;
    return *this;
}

// Keeps only the first mistake, since later ones often follow from it. The chain carries on
// regardless, and Save() then refuses the item. Text beyond 95 characters is cut by snprintf.
PimBuilder& PimBuilder::Fail(CEPROPID property, const char* what) {
    if (error_.empty()) {
        char text[96];
        std::snprintf(text, sizeof text, "property 0x%08X: %s", static_cast<unsigned>(property),
                      what);
        error_ = text;
    }
    return *this;
}

PimBuilder& PimBuilder::Set(CEPROPID property, std::u16string_view text) {
    if (TypeFromPropId(property) != CEVT_LPWSTR)
        return Fail(property, "text given for a property that is not text");
    values_.push_back({property, 0, 0, std::u16string(text), {}});
    return *this;
}

// Passes the number in both forms, so Set(p, 5) stores 5 for an integer property and 5.0 for a
// CEVT_R8 one.
PimBuilder& PimBuilder::Set(CEPROPID property, int number) {
    return Number(property, number, true, number);
}

PimBuilder& PimBuilder::Set(CEPROPID property, long number) {
    return Number(property, number, true, static_cast<double>(number));
}

PimBuilder& PimBuilder::Set(CEPROPID property, long long number) {
    return Number(property, number, true, static_cast<double>(number));
}

// A double counts as non-integral whatever its value, so even 2.0 is refused for an integer
// property.
PimBuilder& PimBuilder::Set(CEPROPID property, double number) {
    return Number(property, 0, false, number);
}

PimBuilder& PimBuilder::Number(CEPROPID property, long long number, bool integral, double real) {
    switch (TypeFromPropId(property)) {
    case CEVT_R8:
        values_.push_back({property, 0, real, {}, {}});
        return *this;
    case CEVT_I2:
    case CEVT_UI2:
    case CEVT_I4:
    case CEVT_UI4:
    case CEVT_FILETIME:
    case CEVT_BOOL:
        if (!integral)
            return Fail(property, "a fraction given for an integer property");
        values_.push_back({property, number, 0, {}, {}});
        return *this;
    default:
        return Fail(property, "a number given for a property that is not a number");
    }
}

PimBuilder& PimBuilder::Set(CEPROPID property, const std::string& bytes) {
    const uint16_t type = TypeFromPropId(property);
    if (type != CEVT_BLOB && type != CEVT_PIM_STREAM)
        return Fail(property, "bytes given for a property that is not a blob or stream");
    values_.push_back({property, 0, 0, {}, bytes});
    return *this;
}

PimBuilder& PimBuilder::Attendee(std::u16string_view name, std::u16string_view address) {
    attendees_.push_back({std::u16string(name), std::u16string(address)});
    return *this;
}

// Returns the new item's oid, or 0 on failure with the reason in error_. A failure sticks: later
// calls also return 0 until Contact(), Appointment() or Task() resets the builder.
long PimBuilder::Save() {
    // A missing kind replaces any error recorded earlier by Fail().
    if (!kind_)
        error_ = "no item kind chosen (Contact, Appointment or Task)";
    if (!error_.empty())
        return 0;
    detail::PimItemData data;
    data.kind = kind_;
    for (const Value& v : values_) {
        // Values are applied in call order and keyed by property, so the last Set() wins: Set(p,
        // 1) then Set(p, 2) saves 2. Clearing the slot first keeps nothing of the earlier value.
        detail::PimValue& p = data.props.Edit()[v.property];
        p = detail::PimValue();
        p.type = TypeFromPropId(v.property);
        // Booleans are normalised, so 5 is saved as 1.
        p.number = p.type == CEVT_BOOL ? (v.number != 0) : v.number;
        p.real = v.real;
        p.text = v.text;
        p.bytes = v.bytes;
    }
    // Recipients keep the order of the Attendee() calls.
    for (const Person& a : attendees_) {
        auto r = std::make_shared<detail::PimRecipient>();
        r->name = a.name;
        r->address = a.address;
        data.recipients.push_back(std::move(r));
    }
    LONG oid = 0;
    if (FAILED(detail::PimSave(data, &oid))) {
        // The store is asked whether it is open only after the save has failed, to choose the more
        // useful message.
        error_ = detail::PimIsOpen() ? "the store refused the item" : "no PIM store is open";
        return 0;
    }
    return oid;
}

} // namespace ce::testing
