#pragma once

// The screen-reading provider: the focused window's title and accessibility
// text, each read and then merged into one record under fixed rules
// (override, agreement, missing date of birth, cap). Made anew per capture.
#include "accessibility.h"
#include "page_reader.h"
#include "patient_context.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace kestrova::cloud_context {

// What the screen gave, with no recognition done on it yet.
// A page that was read but shows no one, under a title that names someone.
inline constexpr const char* NO_PATIENT_YET_NOTE = "the page shows no patient yet - press again when it has loaded";

struct ScreenReads {
    QString title;                    // the focused window's title; empty: none
    std::optional<QString> given_text;  // a text given in place of the harvest
    QString text;                     // the accessibility harvest
    PageStructure structure;          // what shows each piece of `text`, where the layer said
    LastHarvest record;               // why the harvest gave nothing
};

class CloudContextProvider {
public:
    // `prefer`: the sources in order ("title", "uia"); empty means both, title first.
    CloudContextProvider(AccessibilityReader& reader, QStringList prefer, PageReader page_reader);

    // Overrides, when given (also when empty), replace the focused window's
    // title and the accessibility harvest.
    PatientContext read(const std::optional<QString>& title_override = std::nullopt,
                        const std::optional<QString>& text_override = std::nullopt);

    // The two halves of read(), overrides taken as there. The first only talks to the
    // screen and may block for as long as the browser does, so it may run on a
    // worker that is given up on; the second runs the recogniser, on a thread
    // that lives on. (Regular-expression matching keeps per-thread state that
    // the Windows runtime cannot safely tear down when a thread ends.)
    // `window`, when not 0, is the window to read in place of the foreground one.
    ScreenReads read_screen(const std::optional<QString>& title_override = std::nullopt,
                            const std::optional<QString>& text_override = std::nullopt, std::uintptr_t window = 0);
    PatientContext recognise(const ScreenReads& reads);

    const QStringList& prefer() const { return prefer_; }

private:
    AccessibilityReader& reader_;
    QStringList prefer_;
    PageReader page_reader_;
};

// The page's own text in a harvest: the harvest starts at the page's
// document, whose name is the page's title, and a first line that the window
// title shows is that title, not words of the page. Left in, it would count
// as the page naming the person in the title.
QString page_of_harvest(const QString& text, const QString& window_title);
// The structure of the harvest's text, for the page page_of_harvest gives.
PageStructure structure_of_page(const QString& text, const QString& window_title, const PageStructure& structure);

// The page text a read was made from.
const QString& page_text_of(const PatientContext& read);

}  // namespace kestrova::cloud_context
