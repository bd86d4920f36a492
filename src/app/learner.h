#pragma once

// What the program learns from the labels printed, in one place: the user's
// learned file beside settings.json, over the clinic's (read only) beside the
// clinic defaults. After every print from a capture the printed patient is
// learned (cloud_context/learned.h) and the file written whole. Captures read
// an unchanging copy, so that a capture on its own thread never sees a file
// half learned.
#include "learned_file.h"

#include "cloud_context/learned.h"
#include "cloud_context/patient_context.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kestrova::app {

// One system as the Settings window lists it.
struct LearnedSummary {
    QString system;
    int labels = 0;
    QString last_used;  // ISO date and time, or empty
    bool trusted = false;
    bool clinic = false;  // only the clinic's file knows it: it cannot be forgotten here
};

class Learner {
public:
    // `clinic_file` empty: none is looked for.
    Learner(QString file, const QString& clinic_file, const cloud_context::PageReader& reader);

    // What captures read: replaced, never changed, by each learning.
    std::shared_ptr<const cloud_context::LearnedShapes> current() const { return current_; }
    // Why a learned file could not be read, in words for the user; empty when it could.
    const QString& problem() const { return problem_; }

    // A label was printed from `captured` for `name`, `dob`: learned and
    // saved. Returns what was learned, for the console; empty when the
    // capture was not from a page.
    QString learn(const cloud_context::PatientContext& captured, const QString& name, const QString& dob,
                  const QDateTime& now = QDateTime::currentDateTime());

    std::vector<LearnedSummary> systems() const;
    // Forgets what the user's own file learned of `system`; false when it could not be saved.
    bool forget(const QString& system);

private:
    void publish();

    QString file_;
    const cloud_context::PageReader& reader_;
    cloud_context::LearnedShapes clinic_;
    cloud_context::LearnedShapes own_;
    std::shared_ptr<const cloud_context::LearnedShapes> current_;
    QString problem_;
};

}  // namespace kestrova::app
