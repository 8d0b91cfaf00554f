// The small record of one contact that ULC_Poom::Get fills for the contact
// kind.
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/pimstore.h"

void ULC_Poom::FillVCardInfo(IContact* contact, MMS_VCARD* record) {
    if (!contact || !record)
        return;
    LONG oid = 0;
    // Without its identifier the record would name no contact: leave it all.
    if (FAILED(contact->get_Oid(&oid)))
        return;
    record->identifier = oid;
    BSTR name = nullptr;
    if (SUCCEEDED(contact->get_FileAs(&name)))
        record->name = name; // a null name gives the empty string
    else
        record->name.Clear();
    SysFreeString(name);
}
