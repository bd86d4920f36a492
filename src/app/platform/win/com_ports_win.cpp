/*
 * Lists the present serial ports by walking SetupAPI's set of Ports-class devices. The port name,
 * read from each device's registry key, decides whether the device is kept. The descriptive texts
 * and the USB vendor id are then added from its properties and instance id; failing to read one
 * leaves it empty or unset without dropping the port.
 */
#include "com_ports.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <cwctype>

namespace kestrova::app::platform {

namespace {

std::wstring device_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    // The size passed on holds back one zeroed character, so the text ends inside the buffer even
    // if the registry value has no terminator.
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    // Stops at the first terminator, so a REG_MULTI_SZ yields its first string.
    return buffer;
}

std::wstring port_name(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    const LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return {};
    return buffer;
}

}  // namespace

std::optional<unsigned short> vendor_id_of(const std::wstring& instance_id)
{
    std::wstring upper;
    for (wchar_t c : instance_id) upper += static_cast<wchar_t>(std::towupper(c));
    const auto at = upper.find(L"VID_");
    // All four digits must be there: "VID_1A8" at the end of an id is refused.
    if (at == std::wstring::npos || at + 8 > upper.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 4; i < at + 8; ++i) {
        const wchar_t c = upper[i];
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            return std::nullopt;
        }
        // For "VID_1A86" the value runs 1, 26, 424, 6790, which is 0x1A86. Four digits reach at
        // most 0xFFFF, so the narrowing below loses nothing.
        value = value * 16 + digit;
    }
    return static_cast<unsigned short>(value);
}

std::vector<ComPortEntry> present_com_ports()
{
    std::vector<ComPortEntry> out;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return out;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and fails the enumeration if it is not set.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        ComPortEntry entry;
        entry.name = port_name(set, device);
        // The Ports class also holds printer (LPT) ports.
        if (entry.name.rfind(L"COM", 0) != 0) continue;
        entry.description = device_property(set, device, SPDRP_DEVICEDESC);
        entry.manufacturer = device_property(set, device, SPDRP_MFG);
        wchar_t id[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &device, id, static_cast<DWORD>(std::size(id)), nullptr))
            entry.vendor_id = vendor_id_of(id);
        out.push_back(std::move(entry));
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

}  // namespace kestrova::app::platform
