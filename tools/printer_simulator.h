#pragma once

#include <QString>

namespace kestrova::tools {

// A printer on a pseudo-terminal, for tests and for trying the program
// without hardware. It answers the label printer's protocol and writes every
// finished job as DIR/job-N.png (the raster received) and DIR/job-N.json.
struct SimulatorOptions {
    QString out_dir = QStringLiteral(".");
    int latency_ms = 0;           // before every reply
    bool silent = false;          // never reply
    int error_on = -1;            // reply with the error packet to this request code
    bool garbage = false;         // reply with bytes that are no packet
    bool split_replies = false;   // every reply in two pieces, 20 ms apart
    int end_print_refusals = 0;   // refuse the end of each job this many times first
    int hang_up_after_rows = -1;  // close the line after this many image rows
    bool echo = false;            // send every request back unchanged (a loop-back device)
    // What the heartbeat reports (a 13-byte reply): the power level in bars
    // (1 to 4), and the paper and closing states, where non-zero means no
    // paper and an open lid.
    int battery = 4;
    bool no_paper = false;
    bool lid_open = false;
};

// Prints the device path on the first line of standard output, then serves
// until killed. Returns a process exit code when it cannot start.
int run_printer_simulator(const SimulatorOptions& options);

}  // namespace kestrova::tools
