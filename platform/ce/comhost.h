// COM objects of the host side: a stream over memory, and the objects a host
// application hands a menu extension (its site and the data object of the
// selection). The simulator and the tests play the host with them; the
// platform uses the stream itself.
//
// Every object is allocated on the process heap and comes with one reference;
// it is freed when the last reference is released.
#pragma once

#include <string>
#include <vector>

#include "platform/ce/com.h"

// --- memory streams ----------------------------------------------------------
// A stream over a private copy of `size` bytes at `data`, positioned at 0.
// Read, Write, Seek, SetSize and Commit work (Commit changes nothing: the
// bytes are already in place); the other slots answer E_NOTIMPL. Faults:
// stream.read fails a Read with STG_E_READFAULT, stream.write a Write with
// STG_E_WRITEFAULT, stream.commit a Commit with E_FAIL; a failed call moves no
// bytes and leaves the position. Null when memory runs out, or for null data
// with a non-zero size.
CE_API IStream* CeCreateMemoryStream(const void* data, size_t size);
// The stream's whole contents into *bytes; false (and *bytes untouched) for a
// stream not made by CeCreateMemoryStream.
CE_API bool CeMemoryStreamBytes(IStream* stream, std::string* bytes);

// --- the host's selection ------------------------------------------------------
// A host's menu-extension site. Its QueryInterface(IID_IDataObject) yields the
// selection's data object, whose GetData, for FORMATETC {clipboardFormat,
// ptd null, DVASPECT_CONTENT, lindex -1, TYMED_HGLOBAL}, answers S_OK with
// STGMEDIUM {TYMED_HGLOBAL, a fresh GlobalAlloc copy of the block, null}; the
// caller frees the copy with GlobalFree or LocalFree. Any other format answers
// DV_E_FORMATETC; the data object's other slots E_NOTIMPL.
// A clipboardFormat of 0 makes a site without a data object: QueryInterface
// answers E_NOINTERFACE. Null when memory runs out, or for a null block with a
// non-zero size.
CE_API IUnknown* CeCreateSelectionSite(UINT clipboardFormat, const void* block, size_t blockSize);
// A site whose data object answers `result` to every GetData: a failure code
// with the medium cleared, or (a host that misbehaves) a success code with
// STGMEDIUM {TYMED_HGLOBAL, null, null}.
CE_API IUnknown* CeCreateFailingSelectionSite(HRESULT result);

// The "ItemRefArray" selection block of the item-store hosts: a signed 32-bit
// count, then per item 8 bytes, an item-type reference (written as 0) and the
// object identifier, each a 32-bit little-endian word.
CE_API std::string CeItemRefArrayBlock(const std::vector<long>& oids);
