#pragma once

#include "patient_context.h"
#include "today.h"

namespace kestrova::cloud_context {

PatientContext parse_browser_title(const QString& title, const Today& today);

// The title as the first rules read it: the browser's name and the page words
// after the name trimmed, the app's furniture dropped, and what is left read
// by the first rules as a page. (first_rules_title.cpp)
PatientContext parse_browser_title_as_written(const QString& title, const Today& today);

// A part of a title made only of practice systems' names and screen words.
bool furniture_segment(const QString& segment);

// How well a browser window's title shows a page's title: 0 when it does not
// show it; otherwise the page title's length, so that of two pages whose
// titles both fit ("Patient", "Patient - Jane Citizen") the more specific
// one ranks first. The window title is the page title as it is, or with the
// browser's decorations after it: " and 2 more pages", a profile or tab
// state, and the browser's name. Invisible characters and runs of white
// space do not count. An empty page title never matches: the browser then
// shows the address instead.
qsizetype window_shows_title(const QString& page_title, const QString& window_title);

}  // namespace kestrova::cloud_context
