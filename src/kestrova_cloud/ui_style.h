#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace kestrova::cloud {

inline constexpr const char* GOOD_COLOUR = "#1a7f37";
inline constexpr const char* BAD_COLOUR = "#b00020";
inline constexpr const char* BLUE = "#0b6ea9";
inline constexpr const char* SLATE = "#5b7186";
inline constexpr const char* AMBER = "#b26a00";
inline constexpr const char* BOX_TITLE = "Kestrova Cloud";
inline constexpr const char* STILL_PRINTING = "Still printing the last label - try again when it is done.";

// "Segoe UI" where installed, else a common sans-serif; sizes in points.
QFont ui_font(int points, bool bold = false);
// "Consolas" where installed, else a common monospace.
QFont mono_font(int points);

// A label with a font, colours (empty: inherit) and word wrap.
QLabel* make_label(const QString& text, const QFont& font, const QString& colour = {},
                   const QString& background = {}, QWidget* parent = nullptr);
// A single-line entry with the program's bordered look: `points` font size,
// `vpad` pixels of inner vertical padding.
QLineEdit* make_line_edit(const QString& text, int points, int vpad, QWidget* parent = nullptr);
// The copies of one label that one print may make.
inline constexpr int MAX_COPIES = 5;
// The "Copies" box: 1 to MAX_COPIES, starting at 1; a larger number typed is
// refused with copies_limit_text() beside the box.
QString copies_limit_text();
// Moves and if need be shrinks a top-level window so that the whole of it,
// frame included, is inside the available area of its screen.
void fit_on_screen(QWidget* window);
QSpinBox* copies_box(QWidget* parent);
// A width for `chars` average characters of the widget's font plus its frame.
int char_width(const QWidget* w, int chars);

}  // namespace kestrova::cloud
