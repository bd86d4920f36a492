#include "printer_state.h"

namespace kestrova::tavrix {

PrinterState state_of(const Heartbeat& h)
{
    PrinterState s;
    s.battery = h.powerlevel;
    if (h.paperstate) s.paper = *h.paperstate == 0;
    if (h.closingstate) s.lid_open = *h.closingstate != 0;
    return s;
}

}  // namespace kestrova::tavrix
