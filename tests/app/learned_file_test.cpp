// The learned file: written whole, read back, a damaged or oversized one set
// aside and reported as settings.json is, and the clinic's under the user's.
#include "app/learned_file.h"
#include "app/learner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

// One system with one shape seen on two patients. The same label count goes on the system and the
// shape, so a test can tell by that number which file a system came from.
cloud_context::LearnedShapes one_system(const char* name, int labels)
{
    cloud_context::LearnedShapes s;
    cloud_context::LearnedSystem sys;
    sys.labels = labels;
    cloud_context::LearnedShape shape;
    shape.id = QStringLiteral("s1");
    shape.anchor = QStringLiteral("reports");
    shape.name_line = QStringLiteral("A, a");
    shape.dob_line = QStringLiteral("a · 9a · D");
    shape.patients = {QStringLiteral("1a2b"), QStringLiteral("3c4d")};
    shape.labels = labels;
    sys.shapes.push_back(shape);
    s.systems.emplace(QString::fromLatin1(name), sys);
    return s;
}

// A failed ASSERT here leaves only this helper, not the test that called it. The file is closed on
// return, so the bytes are on disk before they are loaded.
void write(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(LearnedFile, IsReadBackAsWritten)
{
    QTemporaryDir dir;
    // Only the folder of the settings path matters here: settings.json itself is never created.
    const QString file = app::learned_file_beside(dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("learned.json"));
    ASSERT_TRUE(app::save_learned(one_system("a.example", 5), file));
    QString problem;
    const cloud_context::LearnedShapes back = app::load_learned(file, &problem);
    EXPECT_TRUE(problem.isEmpty());
    // Checked first because at() throws on a key that is not there.
    ASSERT_EQ(back.systems.count(QStringLiteral("a.example")), 1u);
    const cloud_context::LearnedSystem& sys = back.systems.at(QStringLiteral("a.example"));
    ASSERT_EQ(sys.shapes.size(), 1u);
    // Trust has to survive saving and loading: five labels over two patients are enough for it, so
    // losing either on the way could show here.
    EXPECT_TRUE(sys.trusted(sys.shapes.front()));
}

TEST(LearnedFile, ADamagedOrOversizedFileIsSetAsideAndReported)
{
    struct Row {
        const char* what;
        QByteArray bytes;
    };
    // The first is cut off in the middle, the second is valid JSON of the wrong kind, and the
    // third is one byte over the limit.
    const Row rows[] = {
        {"not JSON", "{\"systems\": {"},
        {"not an object", "[1, 2]"},
        {"too large", QByteArray(static_cast<int>(cloud_context::MAX_LEARNED_FILE_BYTES) + 1, ' ')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh folder for each row, so a .bad file left by one case cannot satisfy the check of
        // the next.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("learned.json"));
        write(file, r.bytes);
        QString problem;
        EXPECT_TRUE(app::load_learned(file, &problem).systems.empty());
        EXPECT_TRUE(problem.startsWith(QStringLiteral("learned.json could not be read"))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("learned.json.bad"))) << problem.toStdString();
        // Moved, not copied: the name is free again for the next save, and the old bytes remain
        // under .bad.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(file + QStringLiteral(".bad")));
    }
    // A file that does not exist is no damage: the result is empty and nothing is reported.
    QString none;
    EXPECT_TRUE(app::load_learned(QStringLiteral("/nonexistent/learned.json"), &none).systems.empty());
    EXPECT_TRUE(none.isEmpty());
}

TEST(Learner, TheClinicsFileIsReadOnlyUnderTheUsers)
{
    QTemporaryDir user, clinic;
    const QString clinic_file = clinic.filePath(QStringLiteral("learned.json"));
    cloud_context::LearnedShapes shared = one_system("shared.example", 9);
    cloud_context::LearnedShapes both = one_system("both.example", 3);
    // The clinic's file now holds shared.example with 9 labels and both.example with 3. The user's
    // has only both.example, with 1.
    shared.systems.insert(both.systems.begin(), both.systems.end());
    ASSERT_TRUE(app::save_learned(shared, clinic_file));
    const QString own_file = user.filePath(QStringLiteral("learned.json"));
    ASSERT_TRUE(app::save_learned(one_system("both.example", 1), own_file));
    // Read before the Learner exists, so a write at any point in its life would show in the
    // comparison at the end.
    const QByteArray clinic_before = [&] { QFile f(clinic_file); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const kestrova::cloud_context::FixedToday today(QDate(2026, 6, 15));
    const cloud_context::PageReader reader(today);
    app::Learner learner(own_file, clinic_file, reader);
    // 1 is the smaller count, so this shows that the user's entry replaces the clinic's 3: a sum
    // would give 4 and the larger would give 3.
    EXPECT_EQ(learner.current()->system(QStringLiteral("both.example"))->labels, 1);   // the user's own wins
    EXPECT_EQ(learner.current()->system(QStringLiteral("shared.example"))->labels, 9);  // the clinic's fills in
    // Starts false, so the check also fails if the clinic's system is not listed at all.
    bool listed_clinic = false;
    for (const app::LearnedSummary& s : learner.systems())
        if (s.system == QStringLiteral("shared.example")) listed_clinic = s.clinic;
    EXPECT_TRUE(listed_clinic);
    // Forgetting removes the user's own entry only, which uncovers the clinic's entry beneath it.
    EXPECT_TRUE(learner.forget(QStringLiteral("both.example")));
    EXPECT_EQ(learner.current()->system(QStringLiteral("both.example"))->labels, 3);  // the clinic's again
    const QByteArray clinic_after = [&] { QFile f(clinic_file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_EQ(clinic_before, clinic_after);
}

}  // namespace
