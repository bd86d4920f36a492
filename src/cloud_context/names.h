#pragma once

#include <QSet>
#include <QString>

namespace kestrova::cloud_context {

const QSet<QString>& titles();             // courtesy and staff titles before a name
const QSet<QString>& ui_noise();           // words of an app's screens, never of a name
const QSet<QString>& pms_brands();         // practice systems' product names
const QSet<QString>& page_suffix_words();  // words that end a page's title after the name
const QStringList& brand_fragments();      // product names matched inside words

// A name word written as a name: each piece between apostrophes and hyphens
// capitalised, "Mc" and "Mac" names with a capital after them ("O'Brien",
// "McGregor").
QString cap_word(const QString& word);
QString tidy_name(const QString& raw);
bool looks_like_person_name(const QString& text);

}  // namespace kestrova::cloud_context
