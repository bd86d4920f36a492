/*
 * Builds a plain-text report of what a capture could see, and shows it in a dialog that can copy
 * it or save it. build_capture_report turns the values handed to it into one string and touches no
 * widget, so it can run before any dialog exists. The sections run from the extension to the
 * screen reader, the result and the labelled fields, then advice and the raw texts. CaptureReport
 * keeps the finished string in report_, and both of its buttons work from that copy, so nothing is
 * captured again when the user presses them.
 */
#include "capture_report.h"

#include "cloud_context/learned.h"

#include "ui_style.h"

#include "app/version.h"
#include "cloud_context/labelled_fields.h"
#include "cloud_context/text.h"
#include "snapshot_server/snapshot_store.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kestrova::cloud {

namespace {

constexpr int RULE_CHARS = 62;
// Cuts the page title and the URL, so that one long address cannot swamp the lines around it.
constexpr qsizetype PAGE_LINE_CHARS = 70;
constexpr qsizetype FIELD_VALUE_CHARS = 60;
constexpr std::size_t MAX_FIELDS = 40;
constexpr qsizetype SNAPSHOT_TEXT_CHARS = 20000;
// A minimum width, not a cut: shorter labels are padded so the "=" signs line up, and a longer
// label is printed whole and pushes its value to the right.
constexpr int FIELD_LABEL_WIDTH = 22;

// Built during static initialisation, so build_capture_report must not be called from another
// file's static initialiser.
const QString RULE_EQ(RULE_CHARS, u'=');
const QString RULE_DASH(RULE_CHARS, u'-');

QString yes_no(bool b, const char* yes, const char* no) { return QString::fromLatin1(b ? yes : no); }

}  // namespace

// Splits text into lines without their line ends. Empty lines inside the text are kept and a
// closing line end adds none: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty list.
QStringList split_line_boundaries(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Besides newline and carriage return, this takes in vertical tab, form feed, the
        // separators 0x1C to 0x1E, next line, and the Unicode line and paragraph separators. Each
        // is a single UTF-16 unit, so walking unit by unit never breaks a surrogate pair.
        const bool boundary = c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) ||
                              c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!boundary) {
            line += text[i];
            continue;
        }
        // A carriage return and newline pair counts as one line end; without the skip, "a\r\nb"
        // would give an empty line between "a" and "b".
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        lines.append(std::exchange(line, QString()));
    }
    // Text that does not end in a boundary still has its last line waiting here.
    if (!line.isEmpty()) lines.append(line);
    return lines;
}

QString build_capture_report(const ReportInputs& in)
{
    // Entries are joined with newlines at the end, so an empty string is a blank line, and one
    // entry may itself hold many lines, as the raw texts do.
    QStringList out;
    const auto heading = [&](const QString& title) {
        out << QString() << title << RULE_DASH;
    };
    // The first section is written out by hand because heading() would put a blank line between
    // the double rule and its title.
    out << QStringLiteral("Kestrova Cloud %1 - capture test").arg(QString::fromLatin1(app::CLOUD_VERSION)) << RULE_EQ
        << QStringLiteral("EXTENSION (primary source - works on any computer)") << RULE_DASH;
    out << (in.receiver_error.isEmpty()
                ? QStringLiteral("  Receiver     : listening on %1:%2").arg(QString::fromLatin1(snapshot_server::HOST)).arg(snapshot_server::PORT)
                : QStringLiteral("  Receiver     : NOT RUNNING - ") + in.receiver_error);
    if (!in.snap) {
        out << QStringLiteral("  Snapshot     : none received yet.")
            << QStringLiteral("                 Is the Kestrova Connector extension")
            << QStringLiteral("                 installed? See INSTALL_EXTENSION.txt.");
    } else {
        const ReportSnapshot& s = *in.snap;
        // FRESH or STALE is decided on the exact age, with the limit itself still fresh, while the
        // age shown is rounded: 12.5 seconds prints as 13.
        out << QStringLiteral("  Snapshot     : %1 (%2s old)")
                   .arg(s.age_s <= snapshot_server::STALE_S ? QStringLiteral("FRESH") : QStringLiteral("STALE"))
                   .arg(static_cast<long long>(std::llround(s.age_s)))
            << QStringLiteral("  Page title   : ") + cloud_context::cp_left(s.title, PAGE_LINE_CHARS)
            << QStringLiteral("  Page URL     : ") + cloud_context::cp_left(s.url, PAGE_LINE_CHARS)
            << QStringLiteral("  Text length  : %1 chars").arg(cloud_context::cp_length(s.text));
    }

    // Counts the lines of the screen text, blank ones included. Any text at all gives at least one
    // line, so zero means the text was empty; the advice further down relies on that.
    const qsizetype nodes = in.text.isEmpty() ? 0 : split_line_boundaries(in.text).size();
    QString scope;
    // With no last read, or one without a "scope" entry, scope stays empty, and both its line and
    // the whole-window note below are left out.
    if (in.last) {
        if (const auto it = in.last->info.find(QStringLiteral("scope")); it != in.last->info.end()) scope = it->second;
    }
    heading(QStringLiteral("SCREEN READER (fallback source)"));
    // Elsewhere than Windows the system's own name, not "Windows : False".
    if (in.windows)
        out << QStringLiteral("  Windows           : True");
    else
        out << QStringLiteral("  System            : ") +
                   (in.linux_desktop ? QStringLiteral("Linux (screen read over AT-SPI)") : QSysInfo::prettyProductName());
    // Busy is tested before availability, here and in the notes below, so a read still in progress
    // is not reported as a missing accessibility API.
    out << QStringLiteral("  Accessibility API : ") +
               (in.screen_busy ? QStringLiteral("Busy (an earlier screen read is still running)")
                               : yes_no(in.uia_available, "True", "False"))
        << QStringLiteral("  Focused title     : ") + (in.title.isEmpty() ? QStringLiteral("(none)") : in.title)
        << QStringLiteral("  Text nodes read   : %1").arg(nodes);
    if (!scope.isEmpty()) out << QStringLiteral("Read scope        : ") + scope;
    if (in.last && !in.last->error.isEmpty()) out << QStringLiteral("Screen-read error : ") + in.last->error;

    const cloud_context::PatientContext& c = in.ctx;
    const auto or_none = [](const QString& s) { return s.isEmpty() ? QStringLiteral("(none)") : s; };
    heading(QStringLiteral("RESULT"));
    // Confidence is a fraction shown as a whole percentage: 0.856 prints as 86%.
    out << QStringLiteral("  Name       : ") + or_none(c.name) << QStringLiteral("  DOB        : ") + or_none(c.dob)
        << QStringLiteral("  Identifier : ") + or_none(c.identifier) << QStringLiteral("  Source     : ") + c.source
        << QStringLiteral("  Confidence : %1%").arg(static_cast<long long>(std::llround(c.confidence * 100)))
        << QStringLiteral("  Usable     : ") + yes_no(c.usable(), "YES", "NO")
        << QStringLiteral("  Disputed   : ") + yes_no(c.disputed, "YES", "no");
    // Whether the capture stood where this system has shown its patient before, and where.
    if (c.learned.consulted) out << QStringLiteral("  Learned    : ") + cloud_context::learned_match_text(c.learned);
    for (const cloud_context::Note& note : c.notes) out << QStringLiteral("  note       : ") + note.text;

    // A snapshot takes the place of the screen text whenever there is one, whatever its age. The
    // scan below runs afresh on this text and does not change the RESULT section, which comes from
    // the context passed in.
    const QString page_text = in.snap ? in.snap->text : in.text;
    if (!page_text.isEmpty()) {
        QStringList lines;
        for (const QString& l : split_line_boundaries(page_text))
            if (const QString t = cloud_context::strip(l); !t.isEmpty()) lines.append(t);
        cloud_context::Fields fields;
        // A failed scan must not cost the user the rest of the report: the reason is noted, fields
        // stays empty, and the section below then shows a count of 0.
        try {
            fields = cloud_context::extract_labelled_fields(lines);
        } catch (const std::exception& e) {
            out << QStringLiteral("  field scan failed: ") + QString::fromUtf8(e.what());
        }
        // The heading gives the full count though the rows stop at MAX_FIELDS: with 55 fields it
        // says 55 and 40 rows follow.
        heading(QStringLiteral("LABELLED FIELDS FOUND (%1)").arg(fields.size()));
        for (std::size_t i = 0; i < std::min(fields.size(), MAX_FIELDS); ++i)
            out << QStringLiteral("  ") + fields[i].first.leftJustified(FIELD_LABEL_WIDTH) + QStringLiteral("= ") +
                       cloud_context::cp_left(fields[i].second, FIELD_VALUE_CHARS);
        if (fields.empty()) out << QStringLiteral("  (none - the page is not a label/value table)");
    }

    const QString page = QString::fromLatin1(cloud_context::BROWSER_ACCESSIBILITY_PAGE);
    if (in.screen_busy) {
        out << QString() << QStringLiteral("NOTE: an earlier screen read is still running (a page that took too long to "
                                           "read). Wait a few seconds, then run Test capture again.");
    } else if (!in.uia_available) {
        out << QString() << QStringLiteral("NOTE: accessibility reading unavailable.")
            << (in.linux_desktop ? QStringLiteral("Install at-spi2-core (the accessibility bus) and turn accessibility "
                                                  "on in the desktop's settings; screen reading needs both.")
                                 : QStringLiteral("Install the latest Windows updates, which include UI Automation, the "
                                                  "component screen reading needs."))
            << QStringLiteral("(the tab-title reader still works without it)");
    }
    // Separate from the notes above, so a busy or unavailable reader that gave no text gets both
    // its own note and these steps. The whole-window note is reached only when something was read.
    if (nodes == 0) {
        out << QString() << QStringLiteral("NOTHING WAS READ FROM THE SCREEN.")
            << QStringLiteral("1. Is the browser the ACTIVE window? Click the")
            << QStringLiteral("   browser first, then use the hotkey (Ctrl+F12)") << QStringLiteral("   rather than this button.")
            << QStringLiteral("2. If it is Chrome or Edge, open a new tab and go to") << QStringLiteral("        ") + page
            << QStringLiteral("   then tick 'Native accessibility API support'.")
            << QStringLiteral("   Chrome keeps page accessibility switched OFF until") << QStringLiteral("   something asks for it.");
        if (in.linux_desktop)
            out << QStringLiteral("3. On Linux, start Chrome or Chromium with") << QStringLiteral("        ") + QString::fromLatin1(cloud_context::BROWSER_ACCESSIBILITY_FLAG)
                << QStringLiteral("   so that it shows its pages to screen readers.");
    } else if (scope.contains(QStringLiteral("window"))) {
        out << QString() << QStringLiteral("NOTE: the web page itself was not found, so the")
            << QStringLiteral("whole browser window was read instead (tabs, toolbar")
            << QStringLiteral("and all). The patient is usually still found, but if")
            << QStringLiteral("not, enable ") + page + QStringLiteral(" as above.");
    }
    // The snapshot's text is cut at SNAPSHOT_TEXT_CHARS; the screen text after it is printed
    // whole.
    if (in.snap) {
        heading(QStringLiteral("TEXT FROM THE EXTENSION SNAPSHOT"));
        out << cloud_context::cp_left(in.snap->text, SNAPSHOT_TEXT_CHARS);
    }
    heading(QStringLiteral("TEXT FROM THE SCREEN READER"));
    out << (in.text.isEmpty() ? QStringLiteral("(nothing - is a browser focused?)") : in.text);
    return out.join(u'\n');
}

// The parameter report is moved from in the initialiser list, so the body must read report_.
CaptureReport::CaptureReport(QWidget* parent, QString report, Notifier& notifier, QString home_dir)
    : QDialog(parent), report_(std::move(report)), notifier_(notifier), home_(std::move(home_dir))
{
    // The dialog deletes itself when closed, so it has to be created with new, and a pointer kept
    // by the caller dangles after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Test capture - what Kestrova can see"));
    setWindowModality(Qt::NonModal);
    resize(760, 560);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    text_ = new QPlainTextEdit(this);
    // A fixed-width font keeps the padded labels and the rules lined up.
    text_->setFont(mono_font(9));
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setPlainText(report_);
    text_->setReadOnly(true);
    text_->setAccessibleName(QStringLiteral("Capture report"));
    v->addWidget(text_, 1);

    auto* bar = new QFrame(this);
    bar->setStyleSheet(QStringLiteral("QFrame { background: #eef3f7; }"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 6, 0, 6);
    h->setSpacing(0);
    // Each entry pairs a caption with the member function it runs, and the order here is the order
    // from left to right. A further button needs only a further entry.
    const std::pair<const char*, void (CaptureReport::*)()> buttons[] = {{"Copy report", &CaptureReport::copy_report},
                                                                        {"Save to Desktop", &CaptureReport::save_to_desktop}};
    for (const auto& [text, action] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(text), bar);
        b->setFont(ui_font(9));
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could set off
        // a copy or a save.
        b->setAutoDefault(false);
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #9aa8b5; padding: 4px 14px; }"));
        connect(b, &QPushButton::clicked, this, action);
        h->addSpacing(10);
        h->addWidget(b);
    }
    h->addStretch(1);
    v->addWidget(bar);
    // Shown by the constructor itself and not modal, so creating the object is enough and the
    // caller carries on at once.
    show();
}

void CaptureReport::copy_report()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(report_);
    notifier_.info(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Report copied. You can paste it into an email or message."));
}

// Worked out again at each save. Where home has no Desktop folder, the report goes into home
// itself.
QString CaptureReport::target_path() const
{
    const QDir home(home_);
    const QString desktop = home.filePath(QStringLiteral("Desktop"));
    return QDir(QFileInfo(desktop).isDir() ? desktop : home_).filePath(QString::fromLatin1(REPORT_FILE_NAME));
}

void CaptureReport::save_to_desktop()
{
    const QString path = target_path();
    QFile f(path);
    // Text mode writes the platform's line endings; UTF-8 without a BOM.
    const QByteArray bytes = report_.toUtf8();
    // The tests run in order and stop at the first failure, so nothing is written to a file that
    // did not open. QFile buffers its writes, so a full disk may show only at the flush; testing
    // that too keeps "Saved to" from following a failed save. An earlier report of the same name
    // is overwritten.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || f.write(bytes) != bytes.size() ||
        !f.flush()) {
        notifier_.error(this, QString::fromLatin1(BOX_TITLE), f.errorString());
        return;
    }
    f.close();
    notifier_.info(this, QString::fromLatin1(BOX_TITLE), QStringLiteral("Saved to:\n") + QDir::toNativeSeparators(path));
}

}  // namespace kestrova::cloud
