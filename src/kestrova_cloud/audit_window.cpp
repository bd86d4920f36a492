#include "audit_window.h"

#include "notifier.h"
#include "ui_style.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QColor>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

namespace kestrova::cloud {

namespace {
constexpr const char* DAMAGED_BACKGROUND = "#fff4e0";
enum Column { TIME, PATIENT, DOB, SOURCE, RESULT, COLUMNS };
}  // namespace

// The rows shown, read on demand: a log of 100,000 rows is not copied.
class AuditModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show_rows(const std::vector<app::AuditRow>* rows, std::vector<qsizetype> shown)
    {
        beginResetModel();
        rows_ = rows;
        shown_ = std::move(shown);
        endResetModel();
    }
    const std::vector<qsizetype>& shown() const { return shown_; }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(shown_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : COLUMNS; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const TITLES[COLUMNS] = {"Time", "Patient", "DOB", "Source", "Result"};
        return QString::fromLatin1(TITLES[section]);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!rows_ || !index.isValid()) return {};
        const app::AuditRow& r = (*rows_)[static_cast<std::size_t>(shown_[static_cast<std::size_t>(index.row())])];
        switch (role) {
        case Qt::DisplayRole:
            return text(r, index.column(), false);
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return text(r, index.column(), true);
        case Qt::ForegroundRole:
            if (index.column() == RESULT && (r.damaged() || (r.success && !r.error.isEmpty())))
                return QColor(QString::fromLatin1(AMBER));
            if (index.column() == RESULT && !r.success) return QColor(QString::fromLatin1(BAD_COLOUR));
            return {};
        case Qt::BackgroundRole:
            return r.damaged() ? QVariant(QColor(QString::fromLatin1(DAMAGED_BACKGROUND))) : QVariant();
        default:
            return {};
        }
    }

private:
    static QString text(const app::AuditRow& r, int column, bool whole)
    {
        switch (column) {
        case TIME:
            return r.date.isValid() ? QString(r.timestamp).replace(u'T', u' ') : QString();
        case PATIENT:
            return r.damaged() ? (whole ? r.raw : r.raw.simplified()) : r.name;
        case DOB:
            return r.dob;
        case SOURCE:
            return r.source;
        case RESULT:
            if (r.damaged()) return QStringLiteral("Damaged line %1: %2").arg(r.line).arg(r.damage);
            // Sent, with what the printer said afterwards: the label may be blank.
            if (r.success && !r.error.isEmpty()) return QStringLiteral("Printed? ") + (whole ? r.error : r.error.simplified());
            if (r.success) return QStringLiteral("Printed");
            if (r.error.isEmpty()) return QStringLiteral("Failed");
            return QStringLiteral("Failed: ") + (whole ? r.error : r.error.simplified());
        default:
            return {};
        }
    }

    const std::vector<app::AuditRow>* rows_ = nullptr;
    std::vector<qsizetype> shown_;
};

AuditWindow::AuditWindow(QString audit_file, Notifier& notifier, QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(audit_file)), notifier_(notifier)
{
    setWindowTitle(QStringLiteral("Audit log - Kestrova Cloud"));
    setAccessibleName(QStringLiteral("Audit log"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ui_font(9));
    resize(900, 560);

    auto* outer = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search name or date of birth"));
    search_->setAccessibleName(QStringLiteral("Search name or date of birth"));
    search_->setClearButtonEnabled(true);
    filters->addWidget(search_, 1);
    const auto date_edit = [this](const QString& label, QHBoxLayout* row) {
        auto* caption = new QLabel(label, this);
        auto* edit = new QDateEdit(this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setAccessibleName(label + QStringLiteral(" date"));
        caption->setBuddy(edit);
        row->addSpacing(12);
        row->addWidget(caption);
        row->addWidget(edit);
        return edit;
    };
    from_ = date_edit(QStringLiteral("From"), filters);
    to_ = date_edit(QStringLiteral("To"), filters);
    failed_or_doubtful_ = new QCheckBox(QStringLiteral("Failed or doubtful"), this);
    failed_or_doubtful_->setAccessibleName(QStringLiteral("Failed or doubtful"));
    failed_or_doubtful_->setToolTip(QStringLiteral("Labels that did not print, and labels sent while the printer reported a "
                                            "problem (no paper, lid open)"));
    filters->addSpacing(12);
    filters->addWidget(failed_or_doubtful_);
    outer->addLayout(filters);

    model_ = new AuditModel(this);
    table_ = new QTableView(this);
    table_->setAccessibleName(QStringLiteral("Audit log rows"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    // Every row one line high: a long log is laid out without measuring each row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {150, 230, 95, 115};
    for (int c = 0; c < RESULT; ++c) table_->setColumnWidth(c, widths[c]);
    outer->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setAccessibleName(QStringLiteral("Audit log status"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(status_, 1);
    const auto button = [this, bottom](const QString& text, auto action) {
        auto* b = new QPushButton(text, this);
        b->setAccessibleName(text);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        bottom->addWidget(b);
        return b;
    };
    button(QStringLiteral("Clear filters"), [this] {
        filling_ = true;
        search_->clear();
        failed_or_doubtful_->setChecked(false);
        filling_ = false;
        reload();
    });
    button(QStringLiteral("Reload"), [this] { reload(); });
    button(QStringLiteral("Export shown rows..."), [this] { export_shown(); });
    button(QStringLiteral("Close"), [this] { close(); });
    outer->addLayout(bottom);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { close(); });

    connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(from_, &QDateEdit::dateChanged, this, [this] { refilter(); });
    connect(to_, &QDateEdit::dateChanged, this, [this] { refilter(); });
    connect(failed_or_doubtful_, &QCheckBox::toggled, this, [this] { refilter(); });
    reload();
    search_->setFocus();
}

AuditWindow::~AuditWindow() = default;

void AuditWindow::reload()
{
    // The model points into the rows: it lets go of them before they are replaced.
    model_->show_rows(nullptr, {});
    log_ = app::read_audit_log(file_);
    QDate first, last;
    for (const app::AuditRow& r : log_.rows) {
        if (!r.date.isValid()) continue;
        if (!first.isValid() || r.date < first) first = r.date;
        if (!last.isValid() || r.date > last) last = r.date;
    }
    if (!first.isValid()) first = last = QDate::currentDate();
    filling_ = true;
    from_->setDate(first);
    to_->setDate(last);
    filling_ = false;
    refilter();
}

app::AuditFilter AuditWindow::filter() const
{
    app::AuditFilter f;
    f.text = search_->text();
    f.from = from_->date();
    f.to = to_->date();
    f.failed_or_doubtful = failed_or_doubtful_->isChecked();
    return f;
}

void AuditWindow::refilter()
{
    if (filling_) return;
    model_->show_rows(&log_.rows, app::shown_rows(log_.rows, filter()));
    const QLocale locale;
    QString text;
    QString colour = QString::fromLatin1(SLATE);
    if (log_.missing) {
        text = QStringLiteral("No label has been printed yet: the audit log starts at the first print.\n%1")
                   .arg(QDir::toNativeSeparators(file_));
    } else if (!log_.error.isEmpty()) {
        text = QStringLiteral("The audit log could not be read: %1\n%2").arg(log_.error, QDir::toNativeSeparators(file_));
        colour = QString::fromLatin1(BAD_COLOUR);
    } else {
        text = QStringLiteral("Showing %1 of %2 rows from %3.")
                   .arg(locale.toString(static_cast<qlonglong>(model_->shown().size())),
                        locale.toString(static_cast<qlonglong>(log_.rows.size())), QDir::toNativeSeparators(file_));
        if (log_.damaged == 1)
            text += QStringLiteral("\n1 damaged line in the log is shown in amber, whatever the search, dates and results chosen.");
        else if (log_.damaged > 1)
            text += QStringLiteral("\n%1 damaged lines in the log are shown in amber, whatever the search, dates and results chosen.")
                        .arg(locale.toString(static_cast<qlonglong>(log_.damaged)));
        if (log_.damaged) colour = QString::fromLatin1(AMBER);
    }
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(colour));
}

QString AuditWindow::status() const { return status_->text(); }

void AuditWindow::export_shown()
{
    const QString title = QStringLiteral("Export shown rows");
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QStringLiteral("audit_log_export_%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = notifier_.save_path(this, title, suggested, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty()) return;
    // The log is only ever appended to by the program: never replaced from here.
    const QFileInfo target(path), log(file_);
    if (target.absoluteFilePath() == log.absoluteFilePath() || (target.exists() && target == log)) {
        notifier_.error(this, title, QStringLiteral("Choose another file: the export never replaces the audit log."));
        return;
    }
    if (target.exists() &&
        !notifier_.confirm(this, title,
                           QStringLiteral("%1 already exists. Replace it?").arg(QDir::toNativeSeparators(path)),
                           QStringLiteral("Replace")))
        return;
    std::vector<const app::AuditRow*> rows;
    rows.reserve(model_->shown().size());
    for (qsizetype k : model_->shown()) rows.push_back(&log_.rows[static_cast<std::size_t>(k)]);
    const std::string csv = app::audit_csv(rows);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) ||
        !out.commit()) {
        notifier_.error(this, title,
                        QStringLiteral("Could not export to %1: %2").arg(QDir::toNativeSeparators(path), out.errorString()));
        return;
    }
    status_->setText(QStringLiteral("Exported %1 rows to %2.")
                         .arg(QLocale().toString(static_cast<qlonglong>(rows.size())), QDir::toNativeSeparators(path)));
}

}  // namespace kestrova::cloud
