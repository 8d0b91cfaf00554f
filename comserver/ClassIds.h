// The four classes of the server. The device's set-up registers them under
// these identifiers (HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 and the
// hosts' menu-extension keys); DllGetClassObject tests them in this order.
#pragma once

#include "platform/ce/com.h"

// {7C3A1E01-5B2D-4F60-9A1B-2C3D4E5F6001}
constexpr CLSID CLSID_ContactsMenuExtension = {
    0x7C3A1E01, 0x5B2D, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x01}};
// {7C3A1E02-5B2D-4F60-9A1B-2C3D4E5F6002}
constexpr CLSID CLSID_CalendarMenuExtension = {
    0x7C3A1E02, 0x5B2D, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x02}};
// {7C3A1E03-5B2D-4F60-9A1B-2C3D4E5F6003}
constexpr CLSID CLSID_TasksMenuExtension = {
    0x7C3A1E03, 0x5B2D, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x03}};
// {7C3A1E04-5B2D-4F60-9A1B-2C3D4E5F6004}
constexpr CLSID CLSID_InsertMenuExtension = {
    0x7C3A1E04, 0x5B2D, 0x4F60, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x04}};
