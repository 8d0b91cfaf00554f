// store generate: many contacts at once for bulk runs, in one transaction.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/pimstore.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/StoreItems.h"

namespace sim::store {

int RunGenerate(Session& session, Args& args) {
    std::string error;
    if (args.Done() || args.Take() != "--contacts" || args.Done())
        return Usage("store generate --contacts N");
    long n = 0;
    if (!ParseCount(args.Take(), kMostGenerated, &n))
        return Usage("store generate: N from 1 to 1000000");
    const bool terminal = isatty(STDERR_FILENO);
    const char* first[] = {"Ann", "Bo", "Cleo", "Dev", "Eli", "Fay", "Gus", "Hana"};
    const char* last[] = {"Lee", "Chen", "Okafor", "Silva", "Novak", "Haddad", "Berg"};
    // One transaction for the lot: synced once, and all or nothing.
    if (!ce::BeginPimBatch())
        return Fail(ce::PimStoreWasBusy() ? BusyStore("no contact was added")
                                          : "the store cannot start the additions");
    for (long i = 0; i < n; ++i) {
        char mobile[32], mail[64];
        std::snprintf(mobile, sizeof mobile, "+44 7700 %06ld", 100000 + i % 900000);
        std::snprintf(mail, sizeof mail, "person%ld@example.com", i + 1);
        std::vector<std::string> fields = {
            std::string("FirstName=") + first[i % 8],
            std::string("LastName=") + last[i % 7],
            std::string("MobileTelephoneNumber=") + mobile,
            std::string("Email1Address=") + mail,
            "HomeAddressStreet=" + std::to_string(i + 1) + " High Street",
            "HomeAddressCity=York",
            "Body=Generated contact " + std::to_string(i + 1) + ".\\nSecond line."};
        if (!AddItem(session, olFolderContacts, fields, {}, &error)) {
            ce::EndPimBatch(false);
            return Fail(error + "; no contact was added");
        }
        if (terminal && (i % 100 == 99 || i + 1 == n))
            std::cerr << "\rgenerated " << i + 1 << " of " << n << std::flush;
    }
    if (terminal)
        std::cerr << "\n";
    if (!ce::EndPimBatch(true))
        return Fail("the store could not save the contacts; none was added");
    std::cout << "Added " << n << " contacts\n";
    return kOk;
}

bool CheckGenerate(const GivenWords& given, std::string* error) {
    if (!given.Has("--contacts"))
        *error = "store generate --contacts N";
    return error->empty();
}

} // namespace sim::store
