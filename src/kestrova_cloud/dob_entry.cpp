/*
 * Turns a typed date of birth into the text a label carries, and keeps a hint beside the field in
 * step with it. The hint, the preview text and the check before printing take their reading from
 * the same parser, so they agree for the same text and day. Printing goes ahead only with a
 * confirmed empty date or one already in the parser's own spelling.
 */
#include "dob_entry.h"

#include "ui_style.h"

#include "cloud_context/dates.h"

#include <QLabel>
#include <QLineEdit>

namespace kestrova::cloud {

std::optional<QString> dob_to_print(QLineEdit* field, QLabel* hint, Notifier& notifier, QWidget* parent,
                                    const cloud_context::Today& today)
{
    const QString typed = field->text().trimmed();
    // A label without a date of birth is allowed, but never by one key.
    if (typed.isEmpty()) {
        // The empty string returned here means print without a date; nullopt means do not print.
        if (notifier.confirm(parent, QString::fromLatin1(BOX_TITLE), QStringLiteral("Print without a date of birth?"),
                             QStringLiteral("Print without DOB")))
            return typed;
        field->setFocus();
        return std::nullopt;
    }
    const auto dob = cloud_context::read_typed_dob(typed, today);
    // A reading spelled differently needs a second print: if 1/2/1980 reads as 01/02/1980, the
    // field is rewritten first, and the next call finds them equal.
    if (dob && *dob == typed) return dob;
    field->setFocus();
    if (!dob) {
        notifier.warning(parent, QString::fromLatin1(BOX_TITLE),
                         QStringLiteral("\"%1\" is not a possible date of birth. Type it as DD/MM/YYYY, or leave it empty.")
                             .arg(typed));
        return std::nullopt;
    }
    // Must precede the hint's text: the change signal makes a connected follow_typed_dob overwrite
    // the hint.
    field->setText(*dob);
    hint->setText(QStringLiteral("Date of birth read as %1 - check it, then print again.").arg(*dob));
    hint->setAccessibleDescription(hint->text());
    return std::nullopt;
}

QString typed_dob_hint(const QString& typed, const cloud_context::Today& today)
{
    const auto dob = cloud_context::read_typed_dob(typed, today);
    if (!dob) return QStringLiteral("not a possible date of birth");
    if (*dob != typed.trimmed()) return QStringLiteral("prints as ") + *dob;
    return {};
}

QString dob_as_printed(const QString& typed, const cloud_context::Today& today)
{
    const auto dob = cloud_context::read_typed_dob(typed, today);
    // Unreadable text is passed through trimmed, not dropped.
    return dob ? *dob : typed.trimmed();
}

void follow_typed_dob(QLineEdit* field, QLabel* hint, const cloud_context::Today& today)
{
    // The hint has an accessible name of its own: its text goes in the
    // description, or a screen reader would announce only the name.
    const auto update = [field, hint, &today] {
        hint->setText(typed_dob_hint(field->text(), today));
        hint->setAccessibleDescription(hint->text());
    };
    // With the hint as context, the connection ends when either widget is destroyed; today is held
    // by reference and must outlive it.
    QObject::connect(field, &QLineEdit::textChanged, hint, update);
    update();
}

}  // namespace kestrova::cloud
