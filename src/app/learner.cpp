/*
 * Keeps the user's shapes and the clinic's apart: learning and forgetting change only own_, and
 * publish() then points current_ at a fresh copy, so whoever holds the earlier pointer keeps the
 * earlier state.
 */
#include "learner.h"

namespace kestrova::app {

Learner::Learner(QString file, const QString& clinic_file, const cloud_context::PageReader& reader)
    : file_(std::move(file)), reader_(reader)
{
    QString own_problem, clinic_problem;
    if (!clinic_file.isEmpty()) clinic_ = load_learned(clinic_file, &clinic_problem, /*set_aside=*/false);
    own_ = load_learned(file_, &own_problem);
    // When both files fail, only the user's own problem is reported.
    problem_ = own_problem.isEmpty() ? clinic_problem : own_problem;
    publish();
}

void Learner::publish()
{
    auto copy = std::make_shared<cloud_context::LearnedShapes>(own_);
    copy->set_clinic(&clinic_);
    current_ = std::move(copy);
}

QString Learner::learn(const cloud_context::PatientContext& captured, const QString& name, const QString& dob,
                       const QDateTime& now)
{
    if (!captured.learned.consulted || captured.full_text.isEmpty()) return {};
    own_.set_clinic(&clinic_);
    const cloud_context::PrintedLabel label{captured.full_text, captured.learned.title, captured.learned.url, name, dob};
    QString said = cloud_context::learn_from_print(own_, label, reader_, now);
    QString problem;
    // A failed save only adds to the message; what was learned stays in own_ and is still
    // published.
    if (!save_learned(own_, file_, &problem)) said += QStringLiteral("; ") + problem;
    publish();
    return said;
}

std::vector<LearnedSummary> Learner::systems() const
{
    std::vector<LearnedSummary> out;
    for (const auto& [name, sys] : own_.systems)
        out.push_back({name, sys.labels, sys.last_used, sys.has_trusted(), false});
    // A system in both files is listed once, with the user's own figures.
    for (const auto& [name, sys] : clinic_.systems)
        if (!own_.systems.count(name)) out.push_back({name, sys.labels, sys.last_used, sys.has_trusted(), true});
    return out;
}

bool Learner::forget(const QString& system)
{
    // Nothing erased means nothing to save, so a system only the clinic's file knows also gives
    // true.
    if (!own_.systems.erase(system)) return true;
    publish();
    return save_learned(own_, file_);
}

}  // namespace kestrova::app
