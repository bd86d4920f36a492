#include "app/ports.h"

#include <QSerialPortInfo>

namespace kestrova::app {

std::vector<PortInfo> system_ports()
{
    std::vector<PortInfo> out;
    for (const QSerialPortInfo& p : QSerialPortInfo::availablePorts()) {
        PortInfo info;
        // The serial-port library gives the USB product name as the
        // description (where the system knows one); it has no separate
        // product text.
        info.device = p.portName();
        info.description = p.description();
        info.manufacturer = p.manufacturer();
        if (p.hasVendorIdentifier()) info.vendor_id = p.vendorIdentifier();
        out.push_back(info);
    }
    return out;
}

}  // namespace kestrova::app
