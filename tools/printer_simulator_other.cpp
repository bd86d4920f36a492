#include "printer_simulator.h"

#include <iostream>

namespace kestrova::tools {

int run_printer_simulator(const SimulatorOptions&)
{
    std::cerr << "simulate-printer: needs pseudo-terminals, which this system does not have" << std::endl;
    return 1;
}

}  // namespace kestrova::tools
