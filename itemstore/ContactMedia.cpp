// Moving a contact's picture to and from a file, and setting its ring tone.
#include <cstring>

#include "platform/ce/comref.h"
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"

namespace {

constexpr ULONG kChunk = 4096;

// Copies the picture stream into the file in chunks. True only when at least
// one byte was read and every byte read reached the file.
bool CopyStreamToFile(IStream* stream, HANDLE file, BYTE* buffer) {
    bool wroteAny = false;
    ULONG got = 0;
    std::memset(buffer, 0, kChunk);
    HRESULT hr = stream->Read(buffer, kChunk, &got);
    for (;;) {
        if (FAILED(hr) || got > kChunk)
            return false;
        if (got == 0)
            return wroteAny; // an empty picture is not a picture
        DWORD put = 0;
        // A short write would leave a truncated picture behind a success.
        if (!WriteFile(file, buffer, got, &put, nullptr) || put != got)
            return false;
        wroteAny = true;
        std::memset(buffer, 0, kChunk);
        if (got < kChunk)
            return true;
        hr = stream->Read(buffer, kChunk, &got);
    }
}

// Copies the file into the picture stream. False on any failed read or write:
// a read error must not commit the first part of a picture as the whole.
bool CopyFileToStream(HANDLE file, IStream* stream, BYTE* buffer) {
    for (;;) {
        std::memset(buffer, 0, kChunk);
        DWORD got = 0;
        if (!ReadFile(file, buffer, kChunk, &got, nullptr) || got > kChunk)
            return false;
        // Also with 0 bytes: the first write replaces the old picture, so an
        // empty file leaves an empty one.
        if (FAILED(stream->Write(buffer, got, nullptr)))
            return false;
        std::memset(buffer, 0, kChunk);
        if (got < kChunk)
            return true;
    }
}

} // namespace

int ULC_Poom::GetPhotoByContact(long oid, const WCHAR* path) {
    if (!s_outlookApp || !path || !path[0])
        return 0;
    ComRef<IItem> item(GetItemFromOid(oid));
    if (!item)
        return 0;

    int result = 0;
    ComRef<IStream> stream;
    if (SUCCEEDED(
            stream.KeepOnSuccess(item->OpenProperty(kPropPicture, GENERIC_READ, stream.Out()))) &&
        stream) {
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            auto* buffer = static_cast<BYTE*>(ce_malloc(kChunk));
            if (buffer && CopyStreamToFile(stream.Get(), file, buffer))
                result = 1;
            ce_free(buffer);
            // A close that fails may have lost bytes.
            if (!CloseHandle(file))
                result = 0;
            // The file is the whole picture or nothing.
            if (!result)
                DeleteFileIfPresent(path);
        }
    }
    return result;
}

int ULC_Poom::SavePhotoToContact(long oid, const CString& path) {
    if (!s_outlookApp || path.IsEmpty())
        return 0;
    ComRef<IItem> item(GetItemFromOid(oid));
    if (!item)
        return 0;

    int result = 0;
    ComRef<IStream> stream;
    if (SUCCEEDED(stream.KeepOnSuccess(
            item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()))) &&
        stream) {
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            auto* buffer = static_cast<BYTE*>(ce_malloc(kChunk));
            // Uncommitted writes never reach the item, so any failure leaves
            // the contact's picture as it was.
            if (buffer && CopyFileToStream(file, stream.Get(), buffer) &&
                SUCCEEDED(stream->Commit(STGC_DEFAULT)) && SUCCEEDED(item->Save()))
                result = 1;
            ce_free(buffer);
            CloseHandle(file);
        }
    }
    return result;
}

int ULC_Poom::SaveRingToneToContact(long oid, const CString& path) {
    if (!s_outlookApp || path.IsEmpty() || !IsFilePresent(path))
        return 0;
    IItem* item = GetItemFromOid(oid);
    if (!item)
        return 0;

    int result = 0;
    // The store takes a writable string; a private copy keeps the caller's
    // text out of its reach.
    CString copy(path);
    WCHAR* writable = copy.GetWriteBuffer(copy.Length());
    if (writable && SUCCEEDED(SetItemProps(item, kPropRingTone, writable))) {
        // The property is set on the item; a failing save does not undo it.
        item->Save();
        result = 1;
    }
    item->Release();
    return result;
}
