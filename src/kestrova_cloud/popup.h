#pragma once

#include "label_preview.h"
#include "notifier.h"

#include "cloud_context/patient_context.h"
#include "cloud_context/today.h"

#include <QDialog>

#include <chrono>
#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kestrova::cloud {

// Keys that arrive this soon after the popup appears were typed for the
// window the user was in: they do nothing, Enter included.
inline constexpr std::chrono::milliseconds TYPE_AHEAD_GUARD{400};

// The check-and-print window: pre-filled from a capture, nothing prints until
// the user presses Print or Enter.
class CloudPopup : public QDialog {
    Q_OBJECT
public:
    using OnPrint = std::function<void(const QString& name, const QString& dob, const QString& notes, int copies,
                                       const QString& identifier)>;

    // `render` draws the label preview; without it the popup shows none.
    // With `identifier_field`, the identifier that prints under the date of
    // birth has a field of its own.
    CloudPopup(QWidget* parent, const cloud_context::PatientContext& ctx, OnPrint on_print,
               Notifier& notifier, const cloud_context::Today& today,
               LabelPreview::Render render = {}, bool identifier_field = false);

    // Asked on Print and Enter: empty when the label may print, otherwise why
    // not (the browser has moved on). `read_again` reads the page again.
    using PrintCheck = std::function<QString()>;
    void set_print_check(PrintCheck check, std::function<void()> read_again);
    // The page was read again and still shows this popup's patient.
    void confirmed_again();
    // Whether keys typed now are taken (the type-ahead guard is over).
    bool taking_keys() const { return taking_keys_; }
    // For tests that type at once.
    void take_keys_now();

    static QString cand_label(const cloud_context::Candidate& candidate);
    void choose_candidate(const cloud_context::Candidate& candidate);
    void go();

    // For tests and the screenshots.
    QLabel* header() const { return header_; }
    QLabel* source_line() const { return source_; }
    QLabel* warning() const { return warning_; }
    QLineEdit* name_field() const { return name_; }
    QLineEdit* dob_field() const { return dob_; }
    QLineEdit* notes_field() const { return notes_; }
    QLineEdit* identifier_field() const { return identifier_; }  // null unless asked for
    QLabel* dob_hint() const { return dob_hint_; }
    LabelPreview* preview() const { return preview_; }
    QSpinBox* copies() const { return copies_; }
    QPushButton* print_button() const { return print_; }
    QLabel* stale_note() const { return stale_text_; }
    QPushButton* read_again_button() const { return read_again_; }
    QLabel* keys_hint() const { return keys_; }
    const std::vector<QLabel*>& note_labels() const { return note_labels_; }
    const std::vector<std::pair<QPushButton*, cloud_context::Candidate>>& candidate_buttons() const { return cand_buttons_; }

signals:
    void taking_keys_now();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void style_candidate(QPushButton* button, const cloud_context::Candidate& c, bool current);
    void update_print();

    cloud_context::PatientContext ctx_;
    OnPrint on_print_;
    Notifier& notifier_;
    const cloud_context::Today& today_;
    bool printed_ = false;
    QLabel* header_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* warning_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* dob_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QLineEdit* identifier_ = nullptr;
    bool identifier_typed_ = false;  // the user wrote the identifier field
    QLabel* dob_hint_ = nullptr;
    LabelPreview* preview_ = nullptr;
    QSpinBox* copies_ = nullptr;
    QPushButton* print_ = nullptr;
    std::vector<QLabel*> note_labels_;
    QLabel* keys_ = nullptr;
    QString waiting_hint_;
    bool taking_keys_ = false;
    PrintCheck print_check_;
    std::function<void()> read_again_action_;
    QFrame* stale_ = nullptr;
    QLabel* stale_text_ = nullptr;
    QPushButton* read_again_ = nullptr;
    std::vector<std::pair<QPushButton*, cloud_context::Candidate>> cand_buttons_;
};

// The identifier as the popup offers it, with its kind: "NHI ZSF3390".
QString identifier_text(const cloud_context::PatientContext& ctx);
// The header's colour and text for a context (first matching rule).
std::pair<QString, QString> popup_header(const cloud_context::PatientContext& ctx);
// Where the name was read, in words: "From the patient banner on the page,
// in the browser extension's copy of the page."
QString popup_source_line(const cloud_context::PatientContext& ctx);
// How a capture note is drawn, by its kind: a dispute in red, a warning in
// amber, why no one was named in dark bold, the rest plainly.
struct NoteLook {
    QString colour;
    bool bold = false;
};
NoteLook note_look(cloud_context::NoteKind kind);
// Where a candidate was seen, in the user's words: "page banner", "window
// title", "a list on the page", "page".
QString where_seen(const QString& source);
// A capture's source, or a note's text, as the user reads it: the screen
// source's tag "uia" under this system's name for it ("screen
// reader/banner:labelled-field", "confirmed by screen reader/banner:...",
// "recovered from screen reader text").
QString shown_source(const QString& text, const QString& screen_name);

}  // namespace kestrova::cloud
