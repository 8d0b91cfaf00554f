// The shell DRM stand-in over a list in the device registry.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/drm.h"
#include "platform/ce/files.h"
#include "platform/ce/registry.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace ce::detail {
namespace {

// Answers whether a file is protected and whether a right to it is granted, and keeps the requests
// so that tests can read them back. Both entry points reject null arguments, record the call, then
// look the path up as a value name under one registry key. A rights check takes an answer set by a
// test ahead of the list. One mutex guards that answer and the records, and it is not recursive,
// so no function here calls another that locks while holding it.
struct DrmState {
    std::mutex lock;
    std::optional<HRESULT> verifyAnswer;
    std::vector<testing::DrmRequest> requests;
};

DrmState& State() {
    static DrmState* state = new DrmState; // lives until exit
    return *state;
}

// What the list says of the file: 0 when it is not listed.
DWORD Listed(LPCWSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDrmListKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, type = 0, size = sizeof value;
    // A failed query or a value of another type must not leave stray bytes as the answer, so both
    // count as not listed, just like a stored 0.
    if (RegQueryValueExW(key, path, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

void Record(const testing::DrmRequest& r) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().requests.push_back(r);
}

} // namespace

void ResetDrm() {
    std::lock_guard<std::mutex> guard(State().lock);
    State().verifyAnswer.reset();
    State().requests.clear();
}

#if defined(_WIN32)
// In the Windows build DRM is a DLL of its own.
const ServiceReset g_drmReset(ResetDrm);
#endif

} // namespace ce::detail

extern "C" {

// A path with no file behind it gives FALSE without a look at the list, even if it is listed.
// Calls with null arguments are not recorded.
HRESULT CE_WINAPI FileDrmIsDRM(LPCWSTR path, BOOL* isDrm) {
    if (!path || !isDrm)
        return E_INVALIDARG;
    ce::detail::Record({ce::testing::DrmRequest::Kind::IsDrm, path, nullptr, 0, 0});
    *isDrm = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && ce::detail::Listed(path) != 0;
    return S_OK;
}

HRESULT CE_WINAPI FileDrmVerifyRights(HWND owner, LPCWSTR path, DWORD right, DWORD flags,
                                      DWORD* status) {
    if (!path)
        return E_INVALIDARG;
    ce::detail::Record({ce::testing::DrmRequest::Kind::VerifyRights, path, owner, right, flags});
    HRESULT answer;
    std::optional<HRESULT> set;
    {
        // Copied out in a short scope so the registry is read without the lock held.
        std::lock_guard<std::mutex> guard(ce::detail::State().lock);
        set = ce::detail::State().verifyAnswer;
    }
    if (set) {
        answer = *set;
    } else {
        DWORD listed = ce::detail::Listed(path);
        answer = listed == DRM_LISTED_GRANTED ? S_OK : listed == 0 ? E_FAIL : E_ACCESSDENIED;
    }
    // Failure codes are negative, so a set answer of S_FALSE (1) still reports the right, while
    // E_FAIL reports 0.
    if (status)
        *status = answer >= 0 ? right : 0;
    return answer;
}

} // extern "C"

namespace ce::testing {

void SetDrmVerifyAnswer(HRESULT answer) {
    std::lock_guard<std::mutex> guard(detail::State().lock);
    detail::State().verifyAnswer = answer;
}

void ClearDrmVerifyAnswer() {
    std::lock_guard<std::mutex> guard(detail::State().lock);
    detail::State().verifyAnswer.reset();
}

std::vector<DrmRequest> DrmRequests() {
    std::lock_guard<std::mutex> guard(detail::State().lock);
    return detail::State().requests;
}

} // namespace ce::testing
