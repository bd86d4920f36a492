#pragma once

// The capture test report: everything the program can read right now, as one
// text the user can copy or save for whoever supports the installation.
#include "notifier.h"

#include "cloud_context/accessibility.h"
#include "cloud_context/patient_context.h"

#include <QDialog>
#include <QString>

#include <optional>

class QPlainTextEdit;

namespace kestrova::cloud {

inline constexpr const char* REPORT_FILE_NAME = "Kestrova_capture_report.txt";

struct ReportSnapshot {
    QString title, url, text;
    double age_s = 0.0;
};

// The report's inputs, gathered in the report's order by the main window.
struct ReportInputs {
    cloud_context::PatientContext ctx;              // a full capture
    QString title;                            // the focused window's title
    QString text;                             // the report's own harvest (empty when it ran out of time)
    std::optional<cloud_context::LastHarvest> last; // that harvest's record; absent when it ran out of time
    std::optional<ReportSnapshot> snap;       // the current snapshot of any age
    QString receiver_error;                   // empty: the receiver runs
    bool windows = false;
    bool linux_desktop = false;               // the screen is read over AT-SPI: its own advice
    bool uia_available = false;
    bool screen_busy = false;                 // an earlier screen read still runs: the layers are there
};

QString build_capture_report(const ReportInputs& in);

// Lines at every kind of line break (CR LF, CR, LF, VT, FF, the file, group
// and record separators, NEL, LS, PS).
QStringList split_line_boundaries(const QString& text);

// The report window: read-only text, "Copy report" and "Save to Desktop".
class CaptureReport : public QDialog {
    Q_OBJECT
public:
    CaptureReport(QWidget* parent, QString report, Notifier& notifier, QString home_dir);

    void copy_report();
    void save_to_desktop();
    // Where Save to Desktop writes: HOME/Desktop, or HOME when it has none.
    QString target_path() const;
    QPlainTextEdit* text_area() const { return text_; }

private:
    QString report_;
    Notifier& notifier_;
    QString home_;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace kestrova::cloud
