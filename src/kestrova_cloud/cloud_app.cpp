#include "cloud_app.h"

#include "audit_window.h"
#include "capture_report.h"
#include "dob_entry.h"
#include "label_preview.h"
#include "popup.h"
#include "press_note.h"
#include "settings_window.h"
#include "ui_style.h"

#include "app/hotkey.h"
#include "app/version.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QShowEvent>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>



namespace kestrova::cloud {

CloudApp::CloudApp(CloudDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps))
{
    setWindowTitle(QStringLiteral("Kestrova Cloud %1 (engine %2)").arg(app::CLOUD_VERSION, app::APP_VERSION));
    resize(720, 580);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    QCoreApplication::instance()->installEventFilter(this);
    QString settings_problem;
    const app::ClinicDefaults clinic = app::read_clinic_defaults(deps_.files.clinic_defaults);
    settings_ = app::load_settings(deps_.files.settings, &settings_problem, clinic.values);
    hotkey_file_ = app::setting_file(settings_, clinic.values, app::keys::HOTKEY, deps_.files);
    if (!clinic.problem.isEmpty())
        settings_problem = settings_problem.isEmpty() ? clinic.problem : settings_problem + u'\n' + clinic.problem;
    // A learned file that could not be read is set aside and reported as the settings are.
    if (!learner_.problem().isEmpty())
        settings_problem = settings_problem.isEmpty() ? learner_.problem() : settings_problem + u'\n' + learner_.problem();
    build();
    connect_prints();
    connect_captures();
    build_tray();
    start_hotkey();
    captures_.set_channel(&link_);
    report_captures_.set_channel(&link_);
    // Heard on a receiver thread; shown on this one.
    link_.on_change([this] { QMetaObject::invokeMethod(this, [this] { show_extension_state(); }, Qt::QueuedConnection); });
    start_snapshot_server();
    status_timer_ = new QTimer(this);
    status_timer_->setInterval(PRINTER_STATUS_EVERY);
    connect(status_timer_, &QTimer::timeout, this, [this] { refresh_printer_status(); });
    status_timer_->start();
    // When our windows lose the foreground, the window that takes it is the
    // one a capture test, or a hotkey pressed over our windows, reads later.
    // Asked a moment later: the window manager hands the focus on in steps.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive)
            QTimer::singleShot(OUTSIDE_WINDOW_SETTLE, this, [this] { note_window_in_front(); });
    });
    // Last, so that no later status hides it: the clinic's settings are gone
    // from this run until someone looks. A start-up failure already shown
    // stays beside it.
    if (!settings_problem.isEmpty()) {
        const bool failure_shown = status_->styleSheet().contains(QLatin1String(BAD_COLOUR));
        set_status(failure_shown ? status_->text() + u'\n' + settings_problem : settings_problem, false);
    }
}

CloudApp::~CloudApp()
{
    // The receiver's threads stop telling this window of the channel.
    link_.on_change({});
    // The hotkey goes first: a print still running can keep this window for
    // seconds, and a new copy of the program must be able to take the key.
    f12_.reset();
    // Then the print service goes with the window's members: a print still
    // running ends within its bounds (no reply, END_PRINT) and its report is
    // dropped; a status query stops at its next step.
}

void CloudApp::build()
{
    setFont(ui_font(9));
    setStyleSheet(QStringLiteral("CloudApp { background: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QFrame(this);
    header->setFixedHeight(54);
    header->setStyleSheet(QStringLiteral("background: %1;").arg(BLUE));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    QLabel* title = make_label(QStringLiteral("  Kestrova Cloud"), ui_font(15, true), QStringLiteral("white"), BLUE, header);
    QLabel* tagline = make_label(QStringLiteral("for browser-based practice software  "), ui_font(9),
                                 QStringLiteral("#cfe6f5"), BLUE, header);
    hl->addWidget(title);
    hl->addStretch(1);
    hl->addWidget(tagline);
    outer->addWidget(header);

    auto* body = new QFrame(this);
    body->setStyleSheet(QStringLiteral("QFrame#body { background: white; }"));
    body->setObjectName(QStringLiteral("body"));
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(22, 16, 22, 16);
    v->setSpacing(0);
    const QString hotkey = app::setting_text(settings_, app::keys::HOTKEY, QString::fromLatin1(app::DEFAULT_HOTKEY));
    instruction_ = make_label(QStringLiteral("Open a patient in your cloud PMS, then press %1.").arg(hotkey), ui_font(11),
                              {}, QStringLiteral("white"), body);
    instruction_->setWordWrap(true);
    instruction_->setMaximumWidth(640);
    v->addWidget(instruction_);
    hotkey_state_ = make_label(QString(), ui_font(10, true), QString::fromLatin1(BAD_COLOUR), QStringLiteral("white"), body);
    hotkey_state_->setAccessibleName(QStringLiteral("Hotkey"));
    hotkey_state_->setWordWrap(true);
    hotkey_state_->setMaximumWidth(640);
    hotkey_state_->setVisible(false);
    v->addWidget(hotkey_state_);
    extension_state_ = make_label(QStringLiteral("Extension: connected"), ui_font(9), QString::fromLatin1(GOOD_COLOUR),
                                  QStringLiteral("white"), body);
    extension_state_->setAccessibleName(QStringLiteral("Extension"));
    extension_state_->setVisible(false);  // while no channel is open
    v->addWidget(extension_state_);
    v->addSpacing(2);
    v->addWidget(make_label(QStringLiteral("Reads the patient from the browser the same way a screen reader does.\n"
                                           "No vendor API, no internet - nothing leaves this PC."),
                            ui_font(9), SLATE, QStringLiteral("white"), body));
    v->addSpacing(14);

    auto* card = new QFrame(body);
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("QFrame#card { background: #f7fafc; border: 1px solid #c5d0db; }"));
    auto* cv = new QVBoxLayout(card);
    cv->setContentsMargins(16, 12, 16, 12);
    cv->setSpacing(0);
    cv->addWidget(make_label(QStringLiteral("Or type a label manually"), ui_font(10, true), {}, {}, card));
    // The fields on the left, the label they make on the right.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(0);
    columns->addLayout(fields, 1);
    cv->addLayout(columns);
    const auto add_field = [&](const char* label, int points, int vpad) {
        fields->addSpacing(8);
        fields->addWidget(make_label(QString::fromUtf8(label), ui_font(9), {}, {}, card));
        QLineEdit* f = make_line_edit(QString(), points, vpad, card);
        f->setAccessibleName(QString::fromUtf8(label));  // what a screen reader announces
        return f;
    };
    manual_name_ = add_field("Patient name", 12, 4);
    fields->addWidget(manual_name_);
    manual_dob_ = add_field("Date of birth (DD/MM/YYYY)", 12, 4);
    manual_dob_->setFixedWidth(char_width(manual_dob_, 20));
    manual_dob_hint_ = make_label(QString(), ui_font(9), QString::fromLatin1(AMBER), {}, card);
    manual_dob_hint_->setAccessibleName(QStringLiteral("Date of birth check"));
    // Under the field, across the card, with room for two lines: beside the
    // field a long hint was cut off ("...01/02/1945 - check"). The room is
    // kept while the hint is empty, so that nothing moves as it appears.
    manual_dob_hint_->setWordWrap(true);
    manual_dob_hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    manual_dob_hint_->setMinimumHeight(2 * manual_dob_hint_->fontMetrics().lineSpacing() + 2);
    follow_typed_dob(manual_dob_, manual_dob_hint_, *deps_.clock);
    fields->addWidget(manual_dob_);
    fields->addSpacing(2);
    fields->addWidget(manual_dob_hint_);
    manual_notes_ = add_field("Notes (optional)", 11, 3);
    fields->addWidget(manual_notes_);
    manual_preview_ = new LabelPreview([this](const QString& n, const QString& d, const QString& no, const QString&) {
        return prints_.printer().preview(n, d, no);
    }, 192, 120, card);
    auto* preview_column = new QVBoxLayout;
    preview_column->addSpacing(8);
    preview_column->addWidget(manual_preview_);
    preview_column->addStretch(1);
    columns->addLayout(preview_column);
    manual_preview_->follow(manual_name_, manual_dob_, manual_notes_,
                            [this](const QString& typed) { return dob_as_printed(typed, *deps_.clock); });
    cv->addSpacing(12);
    auto* print = new QPushButton(QStringLiteral("Print label"), card);
    print->setFont(ui_font(10, true));
    print->setAutoDefault(false);
    print->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; padding: 6px 20px; }").arg(BLUE));
    connect(print, &QPushButton::clicked, this, &CloudApp::manual_print);
    auto* print_row = new QHBoxLayout;
    print_row->addWidget(print);
    print_row->addSpacing(16);
    manual_copies_ = copies_box(card);
    print_row->addWidget(make_label(QStringLiteral("Copies"), ui_font(9), {}, {}, card));
    print_row->addSpacing(6);
    print_row->addWidget(manual_copies_);
    print_row->addStretch(1);
    cv->addLayout(print_row);
    cv->addSpacing(2);
    v->addWidget(card);

    v->addSpacing(14);
    status_ = make_label(QStringLiteral("Ready."), ui_font(9), SLATE, QStringLiteral("white"), body);
    status_->setWordWrap(true);
    status_->setMaximumWidth(640);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->addWidget(status_);
    v->addSpacing(8);
    printer_status_ = make_label(QString(), ui_font(9), SLATE, QStringLiteral("white"), body);
    printer_status_->setAccessibleName(QStringLiteral("Printer status"));
    printer_status_->setWordWrap(true);
    printer_status_->setMaximumWidth(640);
    printer_status_->setVisible(false);  // until there is a printer to ask
    v->addWidget(printer_status_);
    v->addStretch(1);
    outer->addWidget(body, 1);

    // The button bar sits on the bottom edge at every window size.
    auto* bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral("QFrame { background: #f2f5f8; }"));
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(0, 8, 0, 8);
    bl->setSpacing(0);
    const auto add_button = [&](const QString& text, void (CloudApp::*action)()) {
        auto* b = new QPushButton(text, bar);
        b->setAccessibleName(text);
        b->setFont(ui_font(9));
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #9aa8b5; padding: 5px 12px; }"
                                        "QPushButton:disabled { color: #9aa8b5; }"));
        connect(b, &QPushButton::clicked, this, action);
        bl->addSpacing(10);
        bl->addWidget(b);
        return b;
    };
    add_button(QStringLiteral("Test capture"), &CloudApp::test_capture);
    add_button(QStringLiteral("Test print"), &CloudApp::test_print);
    add_button(QStringLiteral("Settings"), &CloudApp::open_settings);
    add_button(QStringLiteral("Audit log"), &CloudApp::open_audit_log);
    add_button(QStringLiteral("Help"), &CloudApp::show_help);
    reprint_button_ = add_button(QStringLiteral("Reprint last label"), &CloudApp::reprint_last);
    bl->addStretch(1);
    update_print_actions();
    outer->addWidget(bar);
}

void CloudApp::build_tray()
{
    if (!deps_.tray) return;
    tray_menu_ = new QMenu(this);
    tray_menu_->setAccessibleName(QStringLiteral("Kestrova Cloud"));
    tray_menu_->addAction(QStringLiteral("Open"), this, &CloudApp::open_window);
    tray_menu_->addAction(QStringLiteral("Test print"), this, &CloudApp::test_print);
    tray_reprint_ = tray_menu_->addAction(QStringLiteral("Reprint last label"), this, &CloudApp::reprint_last);
    tray_menu_->addAction(QStringLiteral("Settings"), this, [this] {
        open_window();
        open_settings();
    });
    tray_menu_->addAction(QStringLiteral("Audit log"), this, &CloudApp::open_audit_log);
    tray_menu_->addSeparator();
    tray_menu_->addAction(QStringLiteral("Quit"), this, &CloudApp::quit);
    tray_ = deps_.tray(tray_menu_, [this] { open_window(); });
    // With the icon, the window's close button only hides it: the program
    // ends at Quit, not when its last window goes.
    if (tray_) QApplication::setQuitOnLastWindowClosed(false);
    update_print_actions();
}

void CloudApp::open_window()
{
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

void CloudApp::quit()
{
    quitting_ = true;
    close();
    QCoreApplication::quit();
}

bool CloudApp::eventFilter(QObject* watched, QEvent* event)
{
    // The program is asked to end as a whole (the desktop session ends, or
    // the tray's Quit): closing then asks nothing.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quitting_ = true;
    return QWidget::eventFilter(watched, event);
}

bool CloudApp::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // At least 660 x 500, and never so small that the window's lines (a red
    // hotkey line, a wrapped instruction) squash the typing fields.
    // Wrapped lines need their height at the window's narrowest.
    if (event->type() == QEvent::LayoutRequest && layout()) {
        QSize least = QSize(MIN_WIDTH, MIN_HEIGHT).expandedTo(layout()->totalMinimumSize());
        if (layout()->hasHeightForWidth()) least.setHeight(std::max(least.height(), layout()->totalHeightForWidth(least.width())));
        setMinimumSize(least);
    }
    return handled;
}

void CloudApp::closeEvent(QCloseEvent* event)
{
    if (quitting_) {
        QWidget::closeEvent(event);
        return;
    }
    if (!tray_) {
        // No notification area to live on: closing ends the program, and the
        // hotkey with it. The user may only have meant to tidy the screen.
        if (!isVisible() || deps_.notifier->confirm(this, QString::fromLatin1(BOX_TITLE),
                                                    QStringLiteral("Closing stops the hotkey. Quit Kestrova Cloud?"),
                                                    QStringLiteral("Quit"))) {
            QWidget::closeEvent(event);
            return;
        }
        event->ignore();
        return;
    }
    // Hidden, not closed: the hotkey stays armed and the receiver keeps listening.
    event->ignore();
    hide();
    if (told_about_tray_) return;
    told_about_tray_ = true;
    const QString hotkey = app::setting_text(settings_, app::keys::HOTKEY, QString::fromLatin1(app::DEFAULT_HOTKEY));
    tray_->show_message(QStringLiteral("Kestrova Cloud is still running"),
                        QStringLiteral("%1 still captures the patient. Open Kestrova Cloud, or Quit it, from this "
                                       "icon's menu.").arg(hotkey));
}

void CloudApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh_printer_status();
}

void CloudApp::update_print_actions()
{
    const bool can_reprint = prints_.last_label().has_value() && !prints_.printing();
    if (reprint_button_) reprint_button_->setEnabled(can_reprint);
    if (tray_reprint_) tray_reprint_->setEnabled(can_reprint);
}

void CloudApp::set_status(const QString& text, bool ok)
{
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("color: %1; background: white;").arg(ok ? GOOD_COLOUR : BAD_COLOUR));
    console(QStringLiteral("[Cloud] ") + text);
}

void CloudApp::console(const QString& line) const { deps_.console->line(line.toStdString()); }

void CloudApp::show_help()
{
    const QString guide = QDir::toNativeSeparators(
        QDir(QFileInfo(deps_.files.settings).absolutePath()).filePath(QStringLiteral("INSTALL_EXTENSION.txt")));
    const QStringList lines = {
        "1. Open the patient in your cloud PMS (browser).",
        "2. Press the hotkey (default Ctrl+F12).",
        "3. Check the name and DOB, then press Enter.",
        "",
        "Use 'Test capture' to see exactly what Kestrova can read without printing anything.",
        "",
        "The browser extension (Kestrova Connector) reads the patient from the page you have open and hands it",
        "to this program on this PC; nothing leaves the computer. It is the surest way to capture.",
        "  - It is working when the popup says the name was read \"in the browser extension's copy of the page\",",
        "    and when 'Test capture' shows a FRESH snapshot under EXTENSION.",
        "  - To install it, follow " + guide + ",",
        "    or ask whoever looks after this computer.",
        "",
        "If nothing is captured:",
        "  - make sure the BROWSER is the focused window",
        "  - install the accessibility support that screen reading needs (UI Automation on Windows; on Linux "
        "at-spi2-core, with Chrome or Chromium started with --force-renderer-accessibility)",
        "  - some pages only show the patient after scrolling to the top of the record.",
        "",
        "Nothing is sent anywhere. All reading happens on this PC.",
    };
    deps_.notifier->info(this, QStringLiteral("Kestrova Cloud - help"), lines.join(u'\n'));
}

void CloudApp::start_hotkey()
{
    QString hotkey = app::setting_text(settings_, app::keys::HOTKEY, QString::fromLatin1(app::DEFAULT_HOTKEY));
    // A key without Ctrl, Alt or Win (one written into settings.json by
    // hand, or saved by an older version) would take that key from typing.
    QString refused;
    if (app::takes_over_typing(app::parse_hotkey(hotkey.toStdString()))) {
        refused = hotkey;
        hotkey = QString::fromLatin1(app::DEFAULT_HOTKEY);
    }
    try {
        f12_ = std::make_unique<app::F12Hotkey>([this](const std::string& t, std::uintptr_t h) { on_hotkey(t, h); },
                                           hotkey.toStdString(), deps_.hotkey_backend, deps_.hotkey_unavailable, *deps_.console);
        // The listener registers the combination on its own thread; a
        // conflict found there must not leave a green "armed" status behind.
        if (!f12_->start() ||
            f12_->wait_for_registration(HOTKEY_REGISTRATION_WAIT) == app::F12Hotkey::Registration::Failed) {
            QString error = QString::fromStdString(f12_->error());
            if (error.endsWith(u'.')) error.chop(1);  // the sentence goes on after it
            hotkey_dead(QStringLiteral("Hotkey NOT registered: ") + (error.isEmpty() ? QStringLiteral("unknown") : error) +
                        QStringLiteral(". If another Kestrova is running, close it and restart this app."),
                        hotkey);
            return;
        }
        armed_hotkey_ = hotkey;
        instruction_->setText(QStringLiteral("Open a patient in your cloud PMS, then press %1.").arg(hotkey));
        if (!refused.isEmpty()) {
            set_status(QStringLiteral("The hotkey \"%1\" in %2 was refused: without Ctrl, Alt or Win it "
                                      "would take that key from typing. %3 is armed instead - choose another in Settings.")
                           .arg(refused, hotkey_file_, hotkey),
                       false);
            return;
        }
        set_status(QStringLiteral("Ready. ") + hotkey +
                   QStringLiteral(" is armed - open a patient in the browser and press it."));
    } catch (const std::exception& e) {
        hotkey_dead(QStringLiteral("Hotkey NOT registered (") + QString::fromUtf8(e.what()) +
                        QStringLiteral("). Another Kestrova may already be running - close it and restart."),
                    hotkey);
    }
}

void CloudApp::hotkey_dead(const QString& why, const QString& hotkey)
{
    set_status(why, false);
    hotkey_state_->setText(why);
    hotkey_state_->setAccessibleDescription(why);
    hotkey_state_->setVisible(true);
    instruction_->setText(QStringLiteral("%1 does NOT work - type the details below, or choose another hotkey in Settings.")
                              .arg(hotkey));
}

void CloudApp::start_snapshot_server()
{
    snap_server_ = std::make_unique<snapshot_server::SnapshotServer>(*deps_.store, deps_.receiver_port, &link_);
    if (snap_server_->start()) {
        console(QStringLiteral("[Cloud] extension receiver on %1:%2").arg(QString::fromLatin1(snapshot_server::HOST)).arg(snap_server_->port()));
        return;
    }
    const QString error = QString::fromStdString(snap_server_->error());
    console(QStringLiteral("[Cloud] extension receiver NOT started: ") + error);
    set_status(QStringLiteral("Browser-extension receiver could not start: ") + error, false);
}

void CloudApp::show_extension_state()
{
    const bool connected = link_.connected();
    if (connected == !extension_state_->isHidden()) return;
    extension_state_->setVisible(connected);
    console(connected ? QStringLiteral("[Cloud] Extension: connected") : QStringLiteral("[Cloud] Extension: not connected"));
}

void CloudApp::on_hotkey(const std::string& title, std::uintptr_t handle)
{
    // Listener thread: hand the capture to the window thread and return. The
    // title is the one on screen at the key press: the capture checks the
    // page it uses against it.
    QTimer::singleShot(0, this, [this, handle, title = QString::fromStdString(title)] { do_capture(handle, title); });
}

OnScreen CloudApp::outside_on_screen()
{
    if (!outside_window_) return {};
    // Its title now, not at the press that found it: the browser may have
    // moved to another page since.
    QString title = deps_.screen ? deps_.screen->window_title(outside_window_) : QString();
    if (title.isEmpty()) title = outside_title_;
    return OnScreen{title, outside_window_};
}

void CloudApp::note_window_in_front()
{
    if (!deps_.screen) return;
    const auto [handle, title] = deps_.screen->window_in_front();
    if (!handle || is_own_window(handle)) return;
    outside_window_ = handle;
    outside_title_ = title;
}

bool CloudApp::is_own_window(std::uintptr_t handle)
{
    if (handle == 0) return false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (static_cast<std::uintptr_t>(w->internalWinId()) == handle) return true;
    return false;
}

void CloudApp::answer_press(const QString& text)
{
    set_status(text, false);
    note_at_pointer(text);
}

void CloudApp::connect_captures()
{
    connect(&captures_, &app::CaptureService::captured, this, &CloudApp::captured);
    connect(&report_captures_, &app::CaptureService::captured, this, &CloudApp::report_captured);
    connect(&report_captures_, &app::CaptureService::harvested, this, &CloudApp::report_harvested);
}

// What may stop a press from opening a popup, at the press and again when
// its capture ends: a print under way, or a message waiting for an answer.
bool CloudApp::press_refused(bool at_press)
{
    if (prints_.printing()) {
        answer_press(QString::fromLatin1(STILL_PRINTING));
        return true;
    }
    // A message box (a popup's warning, a print failure, the settings) is
    // waiting for an answer: replacing the popup under it would destroy the
    // box while it runs, and the message would go unread.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && !qobject_cast<CloudPopup*>(modal)) {
        // The armed hotkey pressed in the settings' hotkey field: the system
        // hands it to us, not to the field. It is what the user meant to
        // type there.
        if (auto* settings = qobject_cast<SettingsWindow*>(modal); settings && at_press) {
            QComboBox* field = settings->hotkey_field();
            if (QWidget* focus = settings->focusWidget(); focus && (focus == field || focus == field->lineEdit())) {
                field->setEditText(armed_hotkey_);
                return true;
            }
        }
        answer_press(QStringLiteral("Close the open message first, then press the hotkey again."));
        modal->raise();
        modal->activateWindow();
        return true;
    }
    return false;
}

void CloudApp::do_capture(std::uintptr_t return_to, const QString& title)
{
    // Taken in turn: the popup of the press before opens first.
    if (captures_.capturing()) {
        next_press_ = {return_to, title};
        return;
    }
    if (press_refused(true)) return;
    // A press made while one of our own windows had the keyboard names that
    // window: the capture reads the last window in front that was not ours
    // (the one the open popup gives the keyboard back to, if any), and the
    // keyboard goes back there afterwards.
    OnScreen on_screen{title, return_to};
    if (is_own_window(return_to)) {
        return_to = outside_window_;
        on_screen = outside_on_screen();
    } else if (return_to) {
        outside_window_ = return_to;
        outside_title_ = title;
    }
    capture_return_to_ = return_to;
    capture_on_screen_ = on_screen;
    captures_.consult(learner_.current());
    captures_.capture(on_screen);
}

void CloudApp::captured(const cloud_context::PatientContext& rec)
{
    const std::uintptr_t return_to = capture_return_to_;
    const OnScreen on_screen = capture_on_screen_;
    // The press after this one, once this one's popup is up.
    if (next_press_) {
        const auto [next_return_to, next_title] = *next_press_;
        next_press_.reset();
        QTimer::singleShot(0, this, [this, next_return_to, next_title] { do_capture(next_return_to, next_title); });
    }
    // A print or a message box may have started while the page was read.
    if (press_refused(false)) return;
    if (popup_ && (rec.name.isEmpty() ? on_screen.title == popup_title_
                                      : rec.name.compare(popup_patient_, Qt::CaseInsensitive) == 0)) {
        // A second press while a popup is open: the same window shows no one
        // else, so the open popup stays as it is, with whatever was typed in
        // it. A window that has moved on to a page naming no one yet (one
        // still loading) gets a popup of its own: the open one's patient may
        // be gone from the screen.
        for (const cloud_context::Note& note : rec.notes) console(QStringLiteral("   note: ") + note.text);
        console(QStringLiteral("[Cloud] the open check-and-print popup is kept: the browser shows no other patient"));
        if (!rec.name.isEmpty()) {
            // Read again and named again: the popup is as good as new.
            popup_title_ = on_screen.title;
            popup_opened_at_ = deps_.clock->now();
            popup_->confirmed_again();
        }
        popup_->raise();
        popup_->activateWindow();
        return;
    }
    // On screen the screen source goes by this system's name for it.
    cloud_context::PatientContext shown = rec;
    shown.source = shown_source(rec.source, deps_.screen_name);
    for (cloud_context::Candidate& c : shown.candidates) c.source = shown_source(c.source, deps_.screen_name);
    for (cloud_context::Note& n : shown.notes) n.text = shown_source(n.text, deps_.screen_name);
    if (!rec.name.isEmpty()) {
        set_status(QStringLiteral("Captured: ") + rec.name + u' ' +
                   (rec.dob.isEmpty() ? QStringLiteral("(no DOB)") : QStringLiteral("DOB ") + rec.dob) +
                   QStringLiteral(" via ") + shown.source + QStringLiteral(" (") +
                   QString::number(static_cast<long long>(std::llround(rec.confidence * 100))) + QStringLiteral("%)"));
    } else {
        set_status(QStringLiteral("Could not read a patient from the browser - type the details in the popup."), false);
    }
    for (const cloud_context::Note& note : rec.notes) console(QStringLiteral("   note: ") + note.text);
    // One popup at a time: a popup left underneath would take the next Enter
    // and print the earlier patient.
    if (CloudPopup* earlier = popup_) {
        popup_ = nullptr;
        earlier->close();
        console(QStringLiteral("[Cloud] the earlier check-and-print popup was closed without printing: a new capture "
                               "replaces it"));
    }
    auto* popup = new CloudPopup(
        this, shown,
        [this, return_to, rec](const QString& n, const QString& d, const QString& no, int copies, const QString& id) {
            // Accepted, chosen or typed: the label teaches where this system shows its patient.
            to_learn_.emplace(rec, n, d);
            print_label(n, d, no, copies, id, return_to);
        },
        *deps_.notifier, *deps_.clock,
        [this](const QString& n, const QString& d, const QString& no, const QString& id) {
            return prints_.printer().preview(n, d, no, id);
        },
        app::prints_identifier(settings_));
    popup_ = popup;
    popup_patient_ = rec.name;
    popup_title_ = on_screen.title;
    popup_return_to_ = return_to;
    popup_opened_at_ = deps_.clock->now();
    popup->set_print_check(
        [this] {
            const QString why = app::stale_reason(app::PopupOrigin{popup_patient_, popup_title_, popup_opened_at_},
                                                  read_front(), deps_.clock->now());
            if (!why.isEmpty()) console(QStringLiteral("[Cloud] not printed: ") + why);
            return why;
        },
        [this] { read_again(); });
    connect(popup, &CloudPopup::taking_keys_now, this,
            [this] { console(QStringLiteral("[Cloud] the check-and-print popup takes keys now")); });
    connect(popup, &QDialog::finished, this, [this, popup, return_to] {
        if (popup_ == popup) popup_closed(return_to);
    });
}

CloudPopup* CloudApp::popup() const { return popup_.data(); }

app::FrontNow CloudApp::read_front()
{
    std::optional<QString> live;
    if (deps_.screen && popup_return_to_)
        if (QString title = deps_.screen->window_title(popup_return_to_); !title.isEmpty()) live = std::move(title);
    // With the extension's channel open, the page as it is at this press:
    // its fresh read takes the place of the tab's posts in the store (a few
    // milliseconds; at most FRESH_READ_WAIT when the browser does not answer).
    if (link_.connected()) link_.read_now(app::FRESH_READ_WAIT);
    return app::front_from_snapshots(*deps_.store, front_reader_, live, popup_title_);
}

void CloudApp::read_again()
{
    if (!popup_) return;
    const std::uintptr_t window = popup_return_to_ ? popup_return_to_ : outside_window_;
    const QString title = deps_.screen && window ? deps_.screen->window_title(window) : QString();
    do_capture(window, title.isEmpty() ? popup_title_ : title);
}

void CloudApp::popup_closed(std::uintptr_t return_to)
{
    popup_ = nullptr;
    // Keys typed after the popup are meant for the browser. Whatever happens
    // to the foreground, our window's focus rests on a text field, never on a
    // button that a stray Space or Enter would press.
    manual_name_->setFocus();
    if (return_to && deps_.activate_window) deps_.activate_window(return_to);
}

void CloudApp::test_capture()
{
    if (report_in_) return;  // its reads are under way: the report opens when they end
    report_in_ = ReportInputs{};
    // The test is started from our own window: it reads the window that was
    // in front before ours, as a hotkey pressed there would.
    report_on_screen_ = outside_on_screen();
    report_captures_.consult(learner_.current());
    report_captures_.capture(report_on_screen_);
}

void CloudApp::report_captured(const cloud_context::PatientContext& rec)
{
    if (!report_in_) return;
    report_in_->ctx = rec;
    if (!deps_.screen) {
        report_harvested(std::nullopt);
        return;
    }
    report_in_->title = report_on_screen_.window ? report_on_screen_.title : deps_.screen->get_focused_window_title();
    // The report's own harvest, waited for as long as a capture waits.
    report_captures_.harvest(report_on_screen_.window);
}

void CloudApp::report_harvested(const std::optional<cloud_context::PageHarvest>& harvest)
{
    if (!report_in_) return;
    ReportInputs in = std::move(*report_in_);
    report_in_.reset();
    if (harvest) {
        in.text = harvest->text;
        in.last = harvest->record;
        in.uia_available = harvest->reading == cloud_context::ScreenReading::available;
        in.screen_busy = harvest->reading == cloud_context::ScreenReading::busy;
    } else if (deps_.screen) {
        // The harvest ran out of time: it is the read still running.
        in.screen_busy = true;
    }
    // The screen source by this system's name for it, as on the status line.
    in.ctx.source = shown_source(in.ctx.source, deps_.screen_name);
    for (cloud_context::Candidate& c : in.ctx.candidates) c.source = shown_source(c.source, deps_.screen_name);
    for (cloud_context::Note& n : in.ctx.notes) n.text = shown_source(n.text, deps_.screen_name);
    // Any age: the report shows stale snapshots too.
    if (const snapshot_server::SnapshotPtr snap = snapshot_server::current_snapshot(*deps_.store, 1e9))
        in.snap = ReportSnapshot{QString::fromStdString(snap->title), QString::fromStdString(snap->url),
                                 QString::fromStdString(snap->text), snap->age()};
    in.receiver_error = snap_server_ ? QString::fromStdString(snap_server_->error()) : QString();
    in.windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    in.linux_desktop = QSysInfo::kernelType() == QLatin1String("linux");
    report_ = new CaptureReport(this, build_capture_report(in), *deps_.notifier, deps_.home_dir);
}

CaptureReport* CloudApp::report() const { return report_.data(); }

void CloudApp::open_settings()
{
    try {
        new SettingsWindow(this, settings_, [this](const app::Settings& map) { saved(map); }, deps_.ports,
                           *deps_.notifier,
                           LearnedSystemsView{[this] { return learner_.systems(); },
                                              [this](const QString& system) { return learner_.forget(system); }});
    } catch (const std::exception&) {
        deps_.notifier->info(this, QStringLiteral("Settings"),
                             QStringLiteral("Settings are stored in settings.json next to this app.\n\nUseful keys:\n"
                                            "  clinic_name    - printed top-left on the label\n"
                                            "  com_port       - 'Auto' or e.g. 'COM5'\n"
                                            "  hotkey         - e.g. 'Ctrl+F12'"));
    }
}

void CloudApp::open_audit_log()
{
    if (!audit_window_) {
        audit_window_ = new AuditWindow(deps_.files.audit, *deps_.notifier, this);
        // Over the main window, and all of it on the screen: it once opened
        // partly below the screen's bottom edge.
        const QRect over = isVisible() ? frameGeometry() : screen()->availableGeometry();
        audit_window_->move(over.center() - QPoint(audit_window_->width() / 2, audit_window_->height() / 2));
        fit_on_screen(audit_window_);
    } else {
        audit_window_->reload();
    }
    audit_window_->show();
    audit_window_->setWindowState(audit_window_->windowState() & ~Qt::WindowMinimized);
    audit_window_->raise();
    audit_window_->activateWindow();
}

void CloudApp::saved(const app::Settings& map)
{
    settings_ = map;
    if (!app::save_settings(settings_, deps_.files.settings, *deps_.console)) {
        // Not "saved": the file still holds the old settings.
        set_status(QStringLiteral("Settings could not be saved to settings.json - they apply until Kestrova Cloud "
                                  "is closed."),
                   false);
    } else {
        set_status(QStringLiteral("Settings saved."));
    }
    // The tape size and clinic name may be new; so may the printer's port.
    manual_preview_->refresh();
    refresh_printer_status();
}

}  // namespace kestrova::cloud
