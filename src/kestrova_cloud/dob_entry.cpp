#include "dob_entry.h"

#include "cloud_context/dates.h"

#include <QLabel>
#include <QLineEdit>

namespace kestrova::cloud {

TypedDob check_typed_dob(const QString& typed, const context::Today& today)
{
    const auto dob = context::read_typed_dob(typed, today);
    if (!dob)
        return {TypedDob::Step::Refuse, {},
                QStringLiteral("\"%1\" is not a possible date of birth. Type it as DD/MM/YYYY, or leave it empty.")
                    .arg(typed.trimmed())};
    if (*dob != typed.trimmed())
        return {TypedDob::Step::ShowFirst, *dob,
                QStringLiteral("Date of birth read as %1 - check it, then print again.").arg(*dob)};
    return {TypedDob::Step::Print, *dob, {}};
}

QString typed_dob_hint(const QString& typed, const context::Today& today)
{
    const auto dob = context::read_typed_dob(typed, today);
    if (!dob) return QStringLiteral("not a possible date of birth");
    if (*dob != typed.trimmed()) return QStringLiteral("prints as ") + *dob;
    return {};
}

void follow_typed_dob(QLineEdit* field, QLabel* hint, const context::Today& today)
{
    const auto update = [field, hint, &today] { hint->setText(typed_dob_hint(field->text(), today)); };
    QObject::connect(field, &QLineEdit::textChanged, hint, update);
    update();
}

}  // namespace kestrova::cloud
