// The popup and the support tool show a capture by one decision: what
// kestrova-inspect prints as the band and the pre-fill is what the popup
// shows for the same reading. A second copy of the rule in either drifts.
#include "popup.h"

#include "cloud_context/band.h"
#include "cloud_context/page_reader.h"
#include "cloud_context/title.h"
#include "qt_print.h"
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>

#include <set>

using namespace kestrova;
using namespace kestrova::cloud;
using namespace kestrova::cloud_context;

namespace {

const FixedToday TODAY{QDate(2026, 6, 15)};

QJsonObject inspect(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(INSPECT_BIN), QStringList{"--today", "2026-06-15"} + args);
    if (!p.waitForFinished(60000)) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString file_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString header_of(Band band)
{
    switch (band) {
    case Band::blue: return "  Kestrova Cloud - patient captured";
    case Band::amber_usable:
    case Band::amber_not_usable: return "  Kestrova Cloud - please verify";
    case Band::none: break;
    }
    return "  Kestrova Cloud - type the details";
}

struct Seen {
    std::set<QString> bands;
    std::set<bool> prefills;
};

// The popup opened on `ctx` shows what the tool printed for the same reading.
void expect_agree(const PatientContext& ctx, const QJsonObject& printed, const QString& what, Seen& seen)
{
    const Shown shown = shown_as(ctx);
    ASSERT_FALSE(printed.isEmpty()) << what.toStdString();
    EXPECT_EQ(printed["band"].toString(), band_name(shown.band)) << what.toStdString();
    EXPECT_EQ(printed["prefill"].toBool(), shown.prefill) << what.toStdString();
    test::RecordingNotifier notifier;
    QPointer<CloudPopup> popup = new CloudPopup(nullptr, ctx, [](auto&&...) {}, notifier, TODAY);
    const QString header = ctx.disputed ? QStringLiteral("  CHECK CAREFULLY - conflicting names") : header_of(shown.band);
    EXPECT_EQ(popup->header()->text(), header) << what.toStdString();
    EXPECT_EQ(popup->name_field()->text(), shown.prefill ? ctx.name : QString()) << what.toStdString();
    EXPECT_EQ(popup->dob_field()->text(), shown.prefill ? ctx.dob : QString()) << what.toStdString();
    delete popup.data();
    seen.bands.insert(printed["band"].toString());
    seen.prefills.insert(printed["prefill"].toBool());
}

TEST(ShownAgree, ThePopupShowsWhatTheToolPrints)
{
    const PageReader reader(TODAY);
    Seen seen;
    const QDir pages(QStringLiteral(FIXTURES_DIR "/recognition-more/pages"));
    const QStringList files = pages.entryList({"*.txt"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    // A title naming a patient over each page: the same person confirms, an
    // other one disputes, one alone over a page of no one is held amber.
    const QString title = QStringLiteral("HARTIGAN, Margaret (12/03/1948) - Kestrel Health - Google Chrome");
    for (const QString& name : files) {
        const QString path = pages.filePath(name);
        const QString text = file_text(path);
        expect_agree(reader.read_page(text), inspect({"banner", path}), name, seen);
        PageSnapshot page{text, title, 3.0, true, {}};
        expect_agree(reader.read_extension_page(page),
                     inspect({"snapshot", "--text-file", path, "--title", title, "--age", "3", "--focused"}),
                     name + " under a title", seen);
    }
    // A title read alone: usable, yet never blue nor filled in.
    expect_agree(parse_browser_title(title, TODAY), inspect({"title", title}), title, seen);
    // Every band and both ways of filling in were compared.
    EXPECT_EQ(seen.bands, (std::set<QString>{"blue", "amber-usable", "amber-not-usable", "none"}));
    EXPECT_EQ(seen.prefills, (std::set<bool>{false, true}));
}

}  // namespace
