#include "printer_advice.h"

#include <array>
#include <utility>

namespace kestrova::app {

QString printer_error_advice(const QString& error)
{
    // By the words of the system's message, first match; the same words on
    // Windows and on Linux where they differ.
    static const std::array<std::pair<const char*, const char*>, 9> ADVICE = {{
        {"inappropriate ioctl", "The port chosen is not the printer's. Choose Auto, or the printer's own port, in Settings."},
        {"not a serial", "The port chosen is not the printer's. Choose Auto, or the printer's own port, in Settings."},
        {"permission denied", "This computer's user may not open the printer's port. Ask whoever looks after this computer "
                              "to give the user access to serial ports (on Linux, the dialout group)."},
        {"access is denied", "Another program is using the printer's port. Close it (or another copy of Kestrova Cloud), "
                             "then print again."},
        {"in use", "Another program is using the printer's port. Close it (or another copy of Kestrova Cloud), then "
                   "print again."},
        {"resource busy", "Another program is using the printer's port. Close it (or another copy of Kestrova Cloud), "
                          "then print again."},
        {"no such file", "No printer was found on the port tried. Plug the printer in and switch it on; Auto in Settings finds its port by itself."},
        {"cannot find the file", "No printer was found on the port tried. Plug the printer in and switch it on; Auto in Settings finds its port by itself."},
        {"lost the connection", "The printer went away while printing. Check its cable and that it is switched on, "
                                "then print again."},
    }};
    for (const auto& [words, advice] : ADVICE)
        if (error.contains(QLatin1String(words), Qt::CaseInsensitive)) return QString::fromLatin1(advice);
    return {};
}

}  // namespace kestrova::app
