#pragma once

#include <QSet>
#include <QString>

namespace kestrova::context {

const QSet<QString>& titles();             // _TITLES (11)
const QSet<QString>& ui_noise();           // _UI_NOISE (233)
const QSet<QString>& pms_brands();         // _PMS_BRANDS (25)
const QSet<QString>& page_suffix_words();  // _PAGE_SUFFIX_WORDS (31)
const QStringList& brand_fragments();      // matched inside words (12)

QString cap_word(const QString& word);  // _cap
QString tidy_name(const QString& raw);
bool looks_like_person_name(const QString& text);

}  // namespace kestrova::context
