#pragma once

// The serial ports Windows knows, through SetupAPI in plain C++ (no Qt and no
// <windows.h> beyond this line).
#include <optional>
#include <string>
#include <vector>

namespace kestrova::app::platform {

struct ComPortEntry {
    std::wstring name;          // "COM5"
    std::wstring description;   // the device's description, e.g. "USB-SERIAL CH340"
    std::wstring manufacturer;  // the driver's maker, e.g. "wch.cn"
    std::optional<unsigned short> vendor_id;  // from the USB "VID_xxxx" of the device id
};

// Every present device of the Ports class that has a COM port name. Empty
// when SetupAPI gives nothing (and the fallback names are tried then).
std::vector<ComPortEntry> present_com_ports();

// The vendor id in a device instance id such as "USB\VID_1A86&PID_7523\5&2...".
std::optional<unsigned short> vendor_id_of(const std::wstring& instance_id);

}  // namespace kestrova::app::platform
