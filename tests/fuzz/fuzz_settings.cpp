// Any file contents as settings.json: the loader answers with settings and,
// when it cannot read them, a problem text and a backup; never a crash.
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    f.close();
    QString problem;
    (void)kestrova::app::load_settings(path, &problem);
    return 0;
}
