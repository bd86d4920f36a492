#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace kestrova::app {

inline constexpr int DPM = 8;
inline constexpr int PRINTABLE_MM = 48;
inline constexpr int LABEL_MARGIN = 16;
inline constexpr int MIN_ONELINE_FONT = 30;
inline constexpr int MIN_FONT = 18;
inline constexpr int SAFE_BOTTOM = 125;

// The tape sizes the printer can take, in millimetres. Wider tapes are printed
// on their first PRINTABLE_MM; anything outside these bounds is refused before
// a canvas is made.
inline constexpr int TAPE_MIN_MM = 10;
inline constexpr int TAPE_WIDTH_MAX_MM = 80;
inline constexpr int TAPE_HEIGHT_MAX_MM = 200;

// Why a tape of w x h mm cannot be printed, or empty when it can.
QString tape_size_problem(long long w_mm, long long h_mm);

// Labels that cannot be made (a tape size outside the bounds, no canvas, a
// name, date of birth or notes that do not fit on the label); the text is
// shown to the user.
class LabelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LabelText {
    QString text;
    double x = 0;
    int y = 0;
    int size = 0;
    bool operator==(const LabelText&) const = default;
};

struct LabelLayout {
    int width = 0, height = 0;
    std::vector<LabelText> texts;  // in drawing order: stamp, clinic, name, DOB, identifier, notes
    int name_size = 0;             // size of the name lines
    int dob_y = 0;
};

// The advance width, in dots, of a text at a pixel size.
using Measure = std::function<double(const QString& text, int size)>;

struct LabelInput {
    QString name;
    QString dob;
    int tape_w_mm = 50;
    int tape_h_mm = 30;
    QString clinic_name;
    QString notes;
    // A third identifier ("NHI ZSF3390"), on its own line under the date of
    // birth; empty: no line.
    QString identifier = {};
};

// The layout arithmetic alone: where every text goes, for a given stamp and
// measure. Every line lies inside the label. Throws LabelError for a tape size
// outside the printer's bounds, and for a name, date of birth or notes that
// cannot fit.
LabelLayout layout_label(const LabelInput& in, const QString& stamp, const Measure& measure);

// "dd/MM/yy HH:mm v19.3".
QString label_stamp(const QDateTime& now);

// The 1-bit raster (Format_Mono, black ink on white) at 8 dots per mm, its
// stamp showing `now` (the caller's clock). A grey copy goes to
// `grey_copy_path` unless it is empty. Needs a QGuiApplication (fonts).
// Throws LabelError.
QImage generate_label_image(const LabelInput& in, const QDateTime& now, const QString& grey_copy_path = {});

// The font for a pixel size: Arial Bold, Arial, Liberation Sans Bold,
// Liberation Sans, or the default font; never anti-aliased.
QFont label_font(int size);
// Measured with label_font.
double label_text_width(const QString& text, int size);

}  // namespace kestrova::app
