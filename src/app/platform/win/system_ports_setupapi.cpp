/*
 * Turns each entry from present_com_ports into a PortInfo, converting the wide strings to QString;
 * vendor_id is assigned only when the device id held one.
 */
#include "app/ports.h"

#include "com_ports.h"

namespace kestrova::app {

std::vector<PortInfo> system_ports()
{
    std::vector<PortInfo> out;
    for (const platform::ComPortEntry& p : platform::present_com_ports()) {
        PortInfo info;
        info.device = QString::fromStdWString(p.name);
        info.description = QString::fromStdWString(p.description);
        info.manufacturer = QString::fromStdWString(p.manufacturer);
        if (p.vendor_id) info.vendor_id = *p.vendor_id;
        out.push_back(info);
    }
    return out;
}

}  // namespace kestrova::app
