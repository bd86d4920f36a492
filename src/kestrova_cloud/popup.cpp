#include "popup.h"

#include "dob_entry.h"
#include "cloud_context/band.h"
#include "ui_style.h"

#include "app/source_words.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kestrova::cloud {

using cloud_context::Candidate;
using cloud_context::PatientContext;

namespace {
constexpr int POPUP_W = 560, POPUP_H = 540;
constexpr int TOPMOST_MS = 120;
constexpr std::size_t MAX_CHOICES = 3;

}  // namespace

QString identifier_text(const PatientContext& ctx)
{
    if (ctx.identifier.isEmpty() || ctx.identifier_kind.isEmpty()) return ctx.identifier;
    return ctx.identifier_kind + u' ' + ctx.identifier;
}

std::pair<QString, QString> popup_header(const PatientContext& ctx)
{
    if (ctx.disputed) return {QString::fromLatin1(BAD_COLOUR), QStringLiteral("  CHECK CAREFULLY - conflicting names")};
    switch (cloud_context::shown_as(ctx).band) {
    case cloud_context::Band::blue: return {QString::fromLatin1(BLUE), QStringLiteral("  Kestrova Cloud - patient captured")};
    case cloud_context::Band::amber_usable:
    case cloud_context::Band::amber_not_usable:
        return {QString::fromLatin1(AMBER), QStringLiteral("  Kestrova Cloud - please verify")};
    case cloud_context::Band::none: break;
    }
    return {QString::fromLatin1(SLATE), QStringLiteral("  Kestrova Cloud - type the details")};
}

QString popup_source_line(const PatientContext& ctx)
{
    // In words: the tags stay in the capture report and on the console.
    return app::source_in_words(ctx.source);
}

NoteLook note_look(cloud_context::NoteKind kind)
{
    switch (kind) {
    case cloud_context::NoteKind::dispute: return {QString::fromLatin1(BAD_COLOUR), true};
    case cloud_context::NoteKind::warning: return {QString::fromLatin1(AMBER), true};
    case cloud_context::NoteKind::why_no_name: return {QStringLiteral("#333"), true};
    case cloud_context::NoteKind::info: break;
    }
    return {QStringLiteral("#666"), false};
}

QString shown_source(const QString& text, const QString& screen_name)
{
    if (screen_name == QLatin1String("uia")) return text;
    // Lower case, and only as a source: before "/" or a blank, or at the end.
    static const QRegularExpression TAG(QStringLiteral("\\buia(?=/|\\s|$)"));
    return QString(text).replace(TAG, screen_name);
}

QString where_seen(const QString& source)
{
    // An empty source is how a candidate without one arrives here.
    if (source.isEmpty()) return QStringLiteral("?");
    if (source == QLatin1String("title")) return QStringLiteral("window title");
    if (source.contains(QLatin1String("banner"))) return QStringLiteral("page banner");
    return QStringLiteral("page");
}

QString CloudPopup::cand_label(const Candidate& c)
{
    QString label = c.name;
    label += c.dob.isEmpty() ? QStringLiteral("   (no DOB seen)") : QStringLiteral("   DOB ") + c.dob;
    label += QStringLiteral("    [") + where_seen(c.source) + u']';
    return label;
}

CloudPopup::CloudPopup(QWidget* parent, const PatientContext& ctx, OnPrint on_print, Notifier& notifier,
                       const cloud_context::Today& today, LabelPreview::Render render, bool identifier_field)
    : QDialog(parent), ctx_(ctx), on_print_(std::move(on_print)), notifier_(notifier), today_(today)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Kestrova Cloud - check details"));
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog { background: #ffffff; }"));
    resize(POPUP_W, POPUP_H);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.x() + (s.width() - POPUP_W) / 2, s.y() + (s.height() - POPUP_H) / 3);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const auto [colour, text] = popup_header(ctx_);
    header_ = make_label(text, ui_font(12, true), QStringLiteral("white"), colour, this);
    header_->setFixedHeight(42);
    header_->setContentsMargins(0, 9, 0, 9);
    outer->addWidget(header_);

    // Shown when Print finds that the browser has moved on: nothing prints
    // until the page is read again.
    stale_ = new QFrame(this);
    stale_->setObjectName(QStringLiteral("stale"));
    stale_->setStyleSheet(QStringLiteral("QFrame#stale { background: #fdecee; border-bottom: 1px solid %1; }").arg(BAD_COLOUR));
    auto* stale_row = new QHBoxLayout(stale_);
    stale_row->setContentsMargins(20, 6, 20, 6);
    stale_text_ = make_label(QString(), ui_font(9, true), QString::fromLatin1(BAD_COLOUR), QStringLiteral("#fdecee"), stale_);
    stale_text_->setWordWrap(true);
    stale_text_->setAccessibleName(QStringLiteral("Not printed"));
    stale_row->addWidget(stale_text_, 1);
    read_again_ = new QPushButton(QStringLiteral("Read again"), stale_);
    read_again_->setAccessibleName(QStringLiteral("Read the page again"));
    read_again_->setAutoDefault(false);
    read_again_->setFont(ui_font(9, true));
    connect(read_again_, &QPushButton::clicked, this, [this] {
        if (read_again_action_) read_again_action_();
    });
    stale_row->addWidget(read_again_);
    stale_->setVisible(false);
    outer->addWidget(stale_);

    auto* body = new QWidget(this);
    body->setStyleSheet(QStringLiteral("background: #ffffff;"));
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(20, 12, 20, 12);
    v->setSpacing(0);
    outer->addWidget(body, 1);

    v->addWidget(make_label(QStringLiteral("Captured from:"), ui_font(8), QStringLiteral("#888"), {}, body));
    source_ = make_label(popup_source_line(ctx_), ui_font(9), QStringLiteral("#333"), QStringLiteral("#f0f4f8"), body);
    source_->setWordWrap(true);
    source_->setAccessibleName(QStringLiteral("Captured from"));
    source_->setStyleSheet(source_->styleSheet() + QStringLiteral("padding: 3px 6px;"));
    v->addWidget(source_);
    // The capture's notes: its age, focus and dispute warnings must be seen
    // here, where the label is confirmed, not only on the console.
    for (const cloud_context::Note& note : ctx_.notes) {
        const NoteLook look = note_look(note.kind);
        auto* l = make_label(note.text, ui_font(8, look.bold), look.colour, {}, body);
        l->setWordWrap(true);
        l->setMaximumWidth(520);
        v->addSpacing(2);
        v->addWidget(l);
        note_labels_.push_back(l);
    }
    v->addSpacing(4);

    // A capture the program is not sure of fills nothing in: what it saw is
    // offered below as choices, and nothing prints until one is chosen or
    // the details are typed (a window title alone is such a capture).
    const bool unsure = !cloud_context::shown_as(ctx_).prefill;
    std::vector<Candidate> choices = ctx_.candidates;
    if (choices.empty() && !ctx_.name.isEmpty()) choices.push_back(Candidate{ctx_.name, ctx_.dob, ctx_.source});
    if (ctx_.disputed) {
        warning_ = make_label(QStringLiteral("Two sources named DIFFERENT patients. Choose the correct one below, or type it."),
                              ui_font(9, true), QString::fromLatin1(BAD_COLOUR), {}, body);
    } else if (unsure && !choices.empty()) {
        warning_ = make_label(QStringLiteral("Not sure who the patient is. Choose below if it is right, or type the details."),
                              ui_font(9, true), QString::fromLatin1(AMBER), {}, body);
    } else if (!ctx_.name.isEmpty() && ctx_.dob.isEmpty()) {
        warning_ = make_label(QStringLiteral("No date of birth found - please type it."), ui_font(9),
                              QString::fromLatin1(AMBER), {}, body);
    }
    if (warning_) {
        warning_->setWordWrap(true);
        warning_->setMaximumWidth(500);
        v->addWidget(warning_);
        v->addSpacing(8);
    }

    if (choices.size() >= (unsure ? 1u : 2u)) {
        auto* picker = new QFrame(body);
        picker->setObjectName(QStringLiteral("picker"));
        picker->setStyleSheet(QStringLiteral("QFrame#picker { background: #fff8e6; border: 1px solid #d8c48a; }"));
        auto* pv = new QVBoxLayout(picker);
        pv->setContentsMargins(10, 8, 10, 8);
        pv->setSpacing(0);
        const std::size_t shown = std::min<std::size_t>(choices.size(), MAX_CHOICES);
        pv->addWidget(make_label(shown == 1 ? QStringLiteral("1 possible patient seen on screen - click it if it is right:")
                                            : QString::number(shown) +
                                                  QStringLiteral(" possible patients seen on screen - click the correct one:"),
                                 ui_font(9, true), QStringLiteral("#7a5300"), QStringLiteral("#fff8e6"), picker));
        pv->addSpacing(4);
        for (std::size_t i = 0; i < shown; ++i) {
            const Candidate c = choices[i];
            auto* b = new QPushButton(picker);
            b->setAutoDefault(false);
            b->setCursor(Qt::PointingHandCursor);
            b->setAccessibleName(QStringLiteral("Choose ") + cand_label(c));
            style_candidate(b, c, !unsure && c.name.toLower() == ctx_.name.toLower());
            connect(b, &QPushButton::clicked, this, [this, c] { choose_candidate(c); });
            pv->addSpacing(2);
            pv->addWidget(b);
            pv->addSpacing(2);
            cand_buttons_.emplace_back(b, c);
        }
        pv->addSpacing(3);
        pv->addWidget(make_label(QStringLiteral("Choosing fills the form - nothing prints until you press Print."), ui_font(8),
                                 QStringLiteral("#7a5300"), QStringLiteral("#fff8e6"), picker));
        v->addWidget(picker);
        v->addSpacing(10);
    }

    v->addWidget(make_label(QStringLiteral("Patient Name (correct if wrong):"), ui_font(10, true), {}, {}, body));
    v->addSpacing(2);
    name_ = make_line_edit(unsure ? QString() : ctx_.name, 13, 5, body);
    name_->setAccessibleName(QStringLiteral("Patient name"));
    v->addWidget(name_);
    v->addSpacing(10);
    v->addWidget(make_label(QStringLiteral("Date of Birth (DD/MM/YYYY):"), ui_font(10, true), {}, {}, body));
    v->addSpacing(2);
    dob_ = make_line_edit(unsure ? QString() : ctx_.dob, 13, 5, body);
    dob_->setAccessibleName(QStringLiteral("Date of birth"));
    dob_->setFixedWidth(char_width(dob_, 18));
    dob_hint_ = make_label(QString(), ui_font(9), QString::fromLatin1(AMBER), {}, body);
    dob_hint_->setAccessibleName(QStringLiteral("Date of birth check"));
    // Wrapped in the room beside the field: a long hint neither widens the
    // popup nor is cut off.
    dob_hint_->setWordWrap(true);
    follow_typed_dob(dob_, dob_hint_, today_);
    auto* dob_row = new QHBoxLayout;
    dob_row->addWidget(dob_);
    dob_row->addSpacing(10);
    dob_row->addWidget(dob_hint_, 1);
    v->addLayout(dob_row);
    v->addSpacing(10);
    v->addWidget(make_label(QStringLiteral("Notes (optional - prints on label):"), ui_font(10, true), {}, {}, body));
    v->addSpacing(2);
    notes_ = make_line_edit(QString(), 11, 4, body);
    notes_->setAccessibleName(QStringLiteral("Notes"));
    v->addWidget(notes_);
    v->addSpacing(6);
    if (identifier_field) {
        v->addSpacing(4);
        v->addWidget(make_label(QStringLiteral("Identifier (optional - prints under the date of birth):"),
                                ui_font(10, true), {}, {}, body));
        v->addSpacing(2);
        // Read beside the page's own pick: when that pick is not offered, nor is its identifier.
        identifier_ = make_line_edit(unsure ? QString() : identifier_text(ctx_), 11, 4, body);
        identifier_->setAccessibleName(QStringLiteral("Identifier"));
        identifier_->setFixedWidth(char_width(identifier_, 28));
        v->addWidget(identifier_);
        // The identifier read belongs to the capture's patient: it goes when
        // another name or date is chosen or typed, and comes back with them.
        // One the user typed is theirs and stays.
        connect(identifier_, &QLineEdit::textEdited, this, [this] { identifier_typed_ = true; });
        const auto follow_patient = [this, unsure] {
            if (identifier_typed_) return;
            const bool same = name_->text().trimmed().compare(ctx_.name, Qt::CaseInsensitive) == 0 &&
                              dob_->text().trimmed() == ctx_.dob;
            identifier_->setText(same && !unsure ? identifier_text(ctx_) : QString());
        };
        connect(name_, &QLineEdit::textChanged, this, follow_patient);
        connect(dob_, &QLineEdit::textChanged, this, follow_patient);
    } else if (!ctx_.identifier.isEmpty()) {
        v->addWidget(make_label(QStringLiteral("Identifier seen on screen: ") + identifier_text(ctx_), ui_font(8),
                                QStringLiteral("#888"), {}, body));
    }

    v->addSpacing(12);
    // The label that Print makes, beside the buttons that make it.
    auto* bottom = new QHBoxLayout;
    if (render) {
        preview_ = new LabelPreview(std::move(render), 240, 150, body);
        bottom->addWidget(preview_, 0, Qt::AlignBottom);
    }
    bottom->addStretch(1);
    auto* actions = new QVBoxLayout;
    actions->addStretch(1);
    auto* copies_row = new QHBoxLayout;
    copies_row->addStretch(1);
    copies_row->addWidget(make_label(QStringLiteral("Copies"), ui_font(10), {}, {}, body));
    copies_row->addSpacing(6);
    copies_ = copies_box(body);
    copies_row->addWidget(copies_);
    actions->addLayout(copies_row);
    actions->addSpacing(8);
    bottom->addLayout(actions);
    v->addLayout(bottom);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* print = new QPushButton(QStringLiteral("Print"), body);
    print_ = print;
    print->setFont(ui_font(10, true));
    print->setAutoDefault(false);
    print->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; padding: 6px 22px; }"
                                        "QPushButton:disabled { color: #eef2f5; background: #9aa9b6; }")
                             .arg(BLUE));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), body);
    cancel->setFont(ui_font(10));
    cancel->setAutoDefault(false);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: #e9edf1; border: none; padding: 6px 16px; }"));
    row->addWidget(print);
    row->addSpacing(8);
    row->addWidget(cancel);
    actions->addLayout(row);
    v->addSpacing(10);
    keys_ = make_label(QString(), ui_font(8), QStringLiteral("#888"), {}, body);
    keys_->setAccessibleName(QStringLiteral("Keys"));
    v->addWidget(keys_);
    v->addStretch(1);
    connect(print, &QPushButton::clicked, this, &CloudPopup::go);
    // Print, and Enter, wait for a name: one chosen or typed.
    waiting_hint_ = cand_buttons_.empty()
                        ? QStringLiteral("Type the patient's name to print.  Esc to cancel.")
                        : QStringLiteral("Choose the patient above or type the name to print.  Esc to cancel.");
    connect(name_, &QLineEdit::textChanged, this, &CloudPopup::update_print);
    update_print();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (preview_)
        preview_->follow(
            name_, dob_, notes_, [this](const QString& typed) { return dob_as_printed(typed, today_); }, identifier_);

    // Notes, a warning and the candidate picker can need more than the usual
    // height; the preview is never cut off for them.
    if (QLayout* l = layout(); l && l->hasHeightForWidth()) resize(POPUP_W, std::max(POPUP_H, l->totalHeightForWidth(POPUP_W)));
    // A taller popup still starts a third of the way down, but never runs
    // off the bottom of the screen.
    fit_on_screen(this);

    // Focus: the first field the user still has to fill.
    QLineEdit* focus = notes_;
    if (name_->text().isEmpty()) focus = name_;
    else if (dob_->text().isEmpty()) focus = dob_;
    focus->setFocus();
    focus->end(false);

    // Keys typed in the browser a moment ago are not for this form: they do
    // nothing until the guard is over, and the hint says so meanwhile.
    qApp->installEventFilter(this);
    QTimer::singleShot(TYPE_AHEAD_GUARD, this, &CloudPopup::take_keys_now);

    // To the front, above the browser that had the focus, then an ordinary window again.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    raise();
    activateWindow();
    // Through the native window: changing the widget's flags would hide and
    // show it again, and keys typed meanwhile would be lost.
    QTimer::singleShot(TOPMOST_MS, this, [this] {
        overrideWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
        if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, false);
    });
}

void CloudPopup::update_print()
{
    print_->setEnabled(taking_keys_ && !name_->text().trimmed().isEmpty());
    QString hint;
    if (!taking_keys_) hint = QStringLiteral("Getting ready - keys pressed now are ignored.");
    else if (print_->isEnabled()) hint = QStringLiteral("Press Enter to print.  Esc to cancel.");
    else hint = waiting_hint_;
    keys_->setText(hint);
    keys_->setAccessibleDescription(hint);
    keys_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(taking_keys_ ? QStringLiteral("#888") : QString::fromLatin1(AMBER)));
}

void CloudPopup::take_keys_now()
{
    if (taking_keys_) return;
    taking_keys_ = true;
    qApp->removeEventFilter(this);
    update_print();
    emit taking_keys_now();
}

bool CloudPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (!taking_keys_) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            if (auto* w = qobject_cast<QWidget*>(watched); w && (w == this || isAncestorOf(w))) return true;
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CloudPopup::set_print_check(PrintCheck check, std::function<void()> read_again)
{
    print_check_ = std::move(check);
    read_again_action_ = std::move(read_again);
}

void CloudPopup::confirmed_again()
{
    stale_->setVisible(false);
    stale_text_->clear();
}

void CloudPopup::style_candidate(QPushButton* b, const Candidate& c, bool current)
{
    b->setText((current ? QStringLiteral("\u25CF  ") : QStringLiteral("\u25CB  ")) + cand_label(c));
    b->setFont(ui_font(10, current));
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: 1px solid #c9b27a; padding: 5px 10px; background: %1; }")
                         .arg(current ? QStringLiteral("#e8f4e8") : QStringLiteral("#ffffff")));
    b->setProperty("current", current);
}

void CloudPopup::choose_candidate(const Candidate& c)
{
    name_->setText(c.name);
    dob_->setText(c.dob);
    for (auto& [button, cand] : cand_buttons_) style_candidate(button, cand, cand.name.toLower() == c.name.toLower());
    // The keyboard leaves the choices for the next field to fill, from where
    // Enter prints.
    QLineEdit* next = c.dob.isEmpty() ? dob_ : notes_;
    if (c.dob.isEmpty() || focusWidget() == nullptr || qobject_cast<QPushButton*>(focusWidget())) {
        next->setFocus();
        next->end(false);
    }
}

void CloudPopup::go()
{
    // Keys and the Print button wait for the type-ahead guard; this does not.
    if (printed_ || name_->text().trimmed().isEmpty()) return;
    const QString name = name_->text().trimmed();
    const std::optional<QString> dob = dob_to_print(dob_, dob_hint_, notifier_, this, today_);
    if (!dob) return;
    // What is in front now, not only what was when the popup opened.
    if (print_check_) {
        if (const QString why = print_check_(); !why.isEmpty()) {
            stale_text_->setText(QStringLiteral("Not printed: ") + why);
            stale_text_->setAccessibleDescription(stale_text_->text());
            stale_->setVisible(true);
            // Room for the note without squeezing the form or the preview.
            if (QLayout* l = layout(); l && l->hasHeightForWidth())
                resize(width(), std::max(height(), l->totalHeightForWidth(width())));
            fit_on_screen(this);
            read_again_->setFocus();
            return;
        }
    }
    printed_ = true;
    const QString notes = notes_->text().trimmed();
    const QString identifier = identifier_ ? identifier_->text().trimmed() : QString();
    const int copies = copies_->value();
    OnPrint on_print = on_print_;
    close();  // the popup is gone before printing starts
    if (on_print) on_print(name, *dob, notes, copies, identifier);
}

void CloudPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter on a choice chooses it, as a click does; it never prints the
        // form behind it, which may hold another choice.
        for (const auto& [button, candidate] : cand_buttons_) {
            if (focusWidget() == button) {
                choose_candidate(candidate);
                return;
            }
        }
        go();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape closes without printing
}

}  // namespace kestrova::cloud
