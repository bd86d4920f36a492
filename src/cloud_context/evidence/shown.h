#pragma once

// A page's text read with its structure (page_structure.h), as a person
// reads the screen: a card or tooltip drawn over the page, and a dialog over
// the record, are read apart from the record; a person named only in a
// button, a link to another record, an inactive tab, a list of people, a
// card or a dialog is not the open record's patient. A dialog is the record
// view itself when the page behind it is seen and names no one.
#include "cloud_context/page_structure.h"

#include <QSet>
#include <QString>

namespace kestrova::cloud_context::evidence {

struct Shown {
    QString text;                  // the text, with what is read apart turned to spaces
    QSet<QString> not_the_record;  // keys of the people `text` names only outside the record
};

// Without structure, the text as it is and no one set aside.
Shown shown_of(const QString& text, const PageStructure& structure);

}  // namespace kestrova::cloud_context::evidence
