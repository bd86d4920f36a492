/*
 * Loads and saves the learned shapes as one JSON document. In loading, an oversized file, a failed
 * open, a parse error, a root that is not an object and content that from_json rejects all end as
 * text in `why`, and a non-empty `why` leads to the single failure path at the end, which returns
 * empty shapes.
 */
#include "learned_file.h"

#include "settings.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace kestrova::app {

QString learned_file_beside(const QString& settings_file)
{
    return QFileInfo(settings_file).dir().filePath(QStringLiteral("learned.json"));
}

cloud_context::LearnedShapes load_learned(const QString& file, QString* problem, bool set_aside)
{
    QFile f(file);
    if (!f.exists()) return {};
    const QString name = QFileInfo(file).fileName();
    QString why;
    QJsonObject root;
    // Checked before the file is opened, so an oversized file is never read into memory.
    if (f.size() > cloud_context::MAX_LEARNED_FILE_BYTES) {
        why = QStringLiteral("it is larger than a learned file can be");
    } else if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        f.close();
        if (err.error != QJsonParseError::NoError) why = err.errorString();
        else if (!doc.isObject()) why = QStringLiteral("it is not a JSON object");
        else root = doc.object();
    }
    if (why.isEmpty()) {
        QString bad;
        cloud_context::LearnedShapes shapes = cloud_context::LearnedShapes::from_json(root, &bad);
        if (bad.isEmpty()) return shapes;
        why = bad;
    }
    if (problem) {
        // Set aside first, because the message names the kept file only when keep_aside returns a
        // path.
        const QString kept = set_aside ? keep_aside(file) : QString();
        *problem = QStringLiteral("%1 could not be read (%2) - Kestrova starts learning the practice systems again").arg(name, why);
        if (!kept.isEmpty()) *problem += QStringLiteral(". The old file is kept as %1").arg(QFileInfo(kept).fileName());
    } else if (set_aside) {
        keep_aside(file);
    }
    return {};
}

bool save_learned(const cloud_context::LearnedShapes& shapes, const QString& file, QString* problem)
{
    const QByteArray text = QJsonDocument(shapes.to_json()).toJson(QJsonDocument::Indented);
    // The same bound as load_learned applies: a larger file would be refused at the next load.
    if (text.size() > cloud_context::MAX_LEARNED_FILE_BYTES) {
        if (problem) *problem = QStringLiteral("Could not save what was learned: it has grown too large");
        return false;
    }
    QSaveFile out(file);
    // Written beside the target and renamed over it, as the settings are.
    if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit()) return true;
    // Reached when the open, the write or the commit fails; without a commit, QSaveFile leaves the
    // old file as it was.
    if (problem) *problem = QStringLiteral("Could not save what was learned: ") + out.errorString();
    return false;
}

}  // namespace kestrova::app
