#pragma once

// What a Windows user is told when UI Automation cannot be used: the
// failure's own text in parentheses, and how to get it working. Shared by the
// Windows backend and the playback of Windows screens in tests.
#include <QString>

namespace kestrova::cloud_context::platform {

inline QString uia_layer_missing(const QString& failure)
{
    return QStringLiteral("the COM automation layer (UI Automation) is not installed (%1). Install the latest Windows "
                          "updates, which include it, then restart Kestrova Cloud.")
        .arg(failure);
}

inline QString uia_automation_failed(const QString& failure)
{
    return QStringLiteral("could not start UI Automation (%1). Install the latest Windows updates, which update UI "
                          "Automation, then try again.")
        .arg(failure);
}

}  // namespace kestrova::cloud_context::platform
