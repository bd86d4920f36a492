#include "app/settings.h"

#include <QDir>

namespace kestrova::app {

QString clinic_defaults_file()
{
    // %ProgramData%: the machine-wide folder every user can read and only
    // administrators write.
    const QString base = qEnvironmentVariable("ProgramData", QStringLiteral("C:\\ProgramData"));
    return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("Kestrova Cloud/defaults.json")));
}

}  // namespace kestrova::app
