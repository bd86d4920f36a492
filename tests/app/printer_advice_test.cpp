// A print error says what the user can do; the system's words are kept for
// the log.
#include "app/printer_advice.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace kestrova::app;

namespace {

TEST(PrinterAdvice, SystemWordsToWhatTheUserCanDoTable)
{
    const QString not_the_printer = "The port chosen is not the printer's. Choose Auto, or the printer's own port, in Settings.";
    const QString in_use = "Another program is using the printer's port. Close it (or another copy of Kestrova Cloud), then print again.";
    const QString unplugged = "No printer was found on the port tried. Plug the printer in and switch it on; Auto in Settings finds its port by itself.";
    const struct {
        const char* error;
        QString advice;
    } cases[] = {
        // What a new user met: a port that is not a serial line at all.
        {"Lost the connection to the printer on /dev/ttyS0 (read failed: Inappropriate ioctl for device)", not_the_printer},
        {"Lost the connection to the printer on COM5 (write failed: The device does not recognize the command.)",
         "The printer went away while printing. Check its cable and that it is switched on, then print again."},
        {"Could not open /dev/ttyS0: Inappropriate ioctl for device", not_the_printer},
        {"Could not open /dev/ttyACM0: Permission denied",
         "This computer's user may not open the printer's port. Ask whoever looks after this computer to give the user "
         "access to serial ports (on Linux, the dialout group)."},
        {"Could not open COM5: Access is denied.", in_use},
        {"Could not open /dev/ttyACM0: Device or resource busy", in_use},
        {"Could not open /dev/ttyACM3: No such file or directory", unplugged},
        {"Could not open COM9: The system cannot find the file specified.", unplugged},
        // Already in the user's words.
        {"The printer did not answer.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(printer_error_advice(c.error), c.advice) << c.error;
}

}  // namespace
