// Not a test: renders the main window, each popup state, the candidate
// picker and the settings dialog to PNG files for a person to look at.
//   build/tests/kestrova_cloud/shell_screenshots OUT_DIR
#include "cloud_app.h"
#include "popup.h"
#include "settings_window.h"

#include "shell_fixture.h"

#include "app/label.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>

using namespace kestrova;
using namespace kestrova::app;
using namespace kestrova::cloud;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    const auto save = [&](QWidget* w, const char* name) {
        QCoreApplication::processEvents();  // pending layouts, as on a screen
        w->grab().save(out + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
    };

    test::Shell shell;
    shell.ports = {{"COM7", "NIIMBOT B1", "", "", 0x1A86}, {"COM4", "USB Serial Device", "", "", std::nullopt}};
    shell.answering["COM7"] = {0, 3, 0, 1};
    shell.with_tray = true;
    shell.write_settings(R"({"clinic_name": "Harbourside Family Practice"})");
    CloudApp& app = shell.open();
    app.show();
    app.set_status(QStringLiteral("Printed: Jane Citizen  DOB 04/07/1961  [COM7]"));
    save(&app, "main-window");
    app.m_name()->setText(QStringLiteral("Jane Citizen"));
    app.m_dob()->setText(QStringLiteral("04/07/1961"));
    app.m_notes()->setText(QStringLiteral("Fasting bloods"));
    save(&app, "main-window-preview");
    app.m_name()->clear();
    app.m_notes()->clear();
    QMenu* menu = app.tray_menu();
    app.print_label(QStringLiteral("Jane Citizen"), QStringLiteral("04/07/1961"));  // so that Reprint is offered
    menu->ensurePolished();
    menu->adjustSize();
    save(menu, "tray-menu");
    app.m_dob()->setText(QStringLiteral("1/2/45"));
    save(&app, "main-window-dob-hint");
    app.m_name()->setText(QStringLiteral("Jane Citizen"));
    app.manual_print();  // writes the date it read back and says so
    save(&app, "main-window-dob-read-as");
    app.m_name()->clear();
    app.m_dob()->clear();
    app.resize(660, 500);
    save(&app, "main-window-minimum");

    cloud_context::PatientContext c;
    c.name = QStringLiteral("Jane Citizen");
    c.dob = QStringLiteral("04/07/1961");
    c.identifier = QStringLiteral("12345");
    c.source = QStringLiteral("extension/banner:labelled-field");
    c.confidence = 0.98;
    const auto popup = [&](const cloud_context::PatientContext& ctx, const char* name) {
        auto* p = new CloudPopup(&app, ctx, {}, shell.notifier, shell.clock,
                                 [&](const QString& n, const QString& d, const QString& no, const QString& id) {
                                     return app::generate_label_image(
                                         {n, d, 50, 30, QStringLiteral("Harbourside Family Practice"), no, id},
                                         shell.clock.local_now());
                                 });
        // As the user sees it once it takes keys; the first moments' hint is its own picture.
        if (QString(name) == "popup-getting-ready") {
            save(p, name);
            delete p;
            return;
        }
        p->take_keys_now();
        save(p, name);
        delete p;
    };
    popup(c, "popup-captured");
    popup(c, "popup-getting-ready");
    c.confidence = 0.7;
    c.dob.clear();
    popup(c, "popup-verify");
    c.disputed = true;
    c.confidence = 0.55;
    c.notes = {{cloud_context::NoteKind::dispute, QStringLiteral("DISPUTED: page title says 'John Smith'")},
               {cloud_context::NoteKind::warning, QStringLiteral("snapshot is 26s old")},
               {cloud_context::NoteKind::warning, QStringLiteral("page was not the focused tab - check carefully")}};
    c.candidates = {{"Jane Citizen", "04/07/1961", "banner:labelled-field"}, {"John Smith", "", "title"}};
    popup(c, "popup-disputed-picker");
    cloud_context::PatientContext none;
    none.source = QStringLiteral("none");
    popup(none, "popup-type-details");

    auto* settings = new SettingsWindow(&app, app.settings(), {}, [&] { return shell.ports; }, shell.notifier);
    save(settings, "settings");
    delete settings;
    return 0;
}
