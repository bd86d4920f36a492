#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace kestrova::test {

// A file's bytes, or "<missing>" when it cannot be read.
inline std::string read_all(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

// Replaces a file with these bytes; false when it cannot be written.
inline bool write_all(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                                               static_cast<qint64>(bytes.size());
}

}  // namespace kestrova::test
