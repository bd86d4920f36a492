#include "label.h"

#include "app/version.h"
#include "text/white_space.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStandardPaths>

#include <mutex>
#include <utility>

namespace kestrova::app {

using text::is_space;

namespace {

constexpr int TOP_Y = 4;
constexpr int TOP_FONT = 13;
constexpr int STAMP_GAP = 12;
constexpr int TOP_ADVANCE = 15;
constexpr int ONE_LINE_SIZES[] = {34, 32, MIN_ONELINE_FONT};
constexpr int TWO_LINE_SIZES[] = {30, 28, 26, 24, 22, 20, 18};
constexpr int DOB_FONT = 22;
constexpr int ID_FONT = 20;
constexpr int NOTES_FONT = 16;
constexpr int NOTES_MAX_LINES = 2;
// Dots of paper kept under the lowest ink: a line that reaches the edge is cut.
constexpr int BOTTOM_MARGIN = 2;

// The lowest dot a text at this pixel size inks, drawn with its top at y: the
// glyphs' descent reaches about an eighth of the size below it.
int ink_bottom(int y, int size) { return y + size + (size + 7) / 8; }

QString rstrip(const QString& s)
{
    qsizetype e = s.size();
    while (e > 0 && is_space(s[e - 1].unicode())) --e;
    return s.left(e);
}

QString strip(const QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && is_space(s[b].unicode())) ++b;
    return rstrip(s.mid(b));
}

// The words of a text, split at runs of white space.
QStringList split_ws(const QString& s)
{
    QStringList words;
    QString word;
    for (const QChar c : s) {
        if (!is_space(c.unicode())) {
            word += c;
        } else if (!word.isEmpty()) {
            words.append(std::exchange(word, QString()));
        }
    }
    if (!word.isEmpty()) words.append(word);
    return words;
}

// Drops the last code point (never half a surrogate pair).
void chop_code_point(QString& s)
{
    if (s.isEmpty()) return;
    const bool pair = s.size() >= 2 && s.back().isLowSurrogate() && s[s.size() - 2].isHighSurrogate();
    s.chop(pair ? 2 : 1);
}

}  // namespace

QString label_stamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("dd/MM/yy HH:mm")) + u' ' + QString::fromLatin1(APP_VERSION);
}

QString tape_size_problem(long long w_mm, long long h_mm)
{
    if (w_mm >= TAPE_MIN_MM && w_mm <= TAPE_WIDTH_MAX_MM && h_mm >= TAPE_MIN_MM && h_mm <= TAPE_HEIGHT_MAX_MM) return {};
    return QStringLiteral("A label of %1 x %2 mm cannot be printed: the tape width must be %3 to %4 mm and the height "
                          "%3 to %5 mm.")
        .arg(w_mm)
        .arg(h_mm)
        .arg(TAPE_MIN_MM)
        .arg(TAPE_WIDTH_MAX_MM)
        .arg(TAPE_HEIGHT_MAX_MM);
}

LabelLayout layout_label(const LabelInput& in, const QString& stamp, const Measure& measure)
{
    // Checked here as well as in the settings dialog: settings.json can be
    // edited by hand, and a huge height once froze the program for half a
    // minute and wrapped the job's row count.
    if (const QString problem = tape_size_problem(in.tape_w_mm, in.tape_h_mm); !problem.isEmpty())
        throw LabelError(problem.toStdString());
    LabelLayout out;
    out.width = std::min(in.tape_w_mm, PRINTABLE_MM) * DPM;
    out.height = in.tape_h_mm * DPM;
    const double max_w = out.width - 2 * LABEL_MARGIN;
    const auto fits = [&](const QString& text, int size) { return measure(text, size) <= max_w; };
    const auto put = [&](const QString& text, double x, int y, int size) { out.texts.push_back({text, x, y, size}); };

    // The lowest dot any text may ink.
    const int bottom = out.height - 1 - BOTTOM_MARGIN;
    const QString size_name = QStringLiteral("%1 x %2 mm").arg(in.tape_w_mm).arg(in.tape_h_mm);

    // Top line: stamp on the right, clinic name on the left, cut to its room.
    // On a narrow label the stamp's version, then its time, give way, so that
    // it starts inside the label.
    QString shown_stamp = stamp;
    while (!shown_stamp.isEmpty() && measure(shown_stamp, TOP_FONT) > max_w) {
        const qsizetype blank = shown_stamp.lastIndexOf(u' ');
        if (blank > 0)
            shown_stamp.truncate(blank);
        else
            chop_code_point(shown_stamp);
    }
    const double stamp_w = measure(shown_stamp, TOP_FONT);
    put(shown_stamp, out.width - LABEL_MARGIN - stamp_w, TOP_Y, TOP_FONT);
    if (!in.clinic_name.isEmpty()) {
        const double room = out.width - 2 * LABEL_MARGIN - stamp_w - STAMP_GAP;
        QString clinic = in.clinic_name;
        bool cut = false;
        while (!clinic.isEmpty() && measure(clinic, TOP_FONT) > room) {
            chop_code_point(clinic);
            cut = true;
        }
        // With no room for a single letter, "..." alone would run into the stamp.
        if (cut) clinic = rstrip(clinic).isEmpty() ? QString() : rstrip(clinic) + QStringLiteral("...");
        if (!clinic.isEmpty()) put(clinic, LABEL_MARGIN, TOP_Y, TOP_FONT);
    }
    int y = TOP_Y + TOP_ADVANCE;

    // Name: one line as large as fits, else two lines, else halved and cut;
    // never so tall that the date of birth below it leaves the label.
    // The identifier's line, when there is one, needs its room below the date too.
    const QString identifier = strip(in.identifier);
    const int id_room = identifier.isEmpty() ? 0 : MIN_FONT + 2;
    const auto dob_fits_below = [&](int dob_top) { return ink_bottom(dob_top + id_room, MIN_FONT) <= bottom; };
    const QString name = strip(in.name.toUpper());
    bool placed = false;
    // The whole name on one line at `size`, when it fits across and above the date.
    const auto one_line = [&](int size) {
        if (!fits(name, size) || !dob_fits_below(y + size + 4)) return false;
        put(name, LABEL_MARGIN, y, size);
        out.name_size = size;
        y += size + 4;
        return true;
    };
    for (int size : ONE_LINE_SIZES)
        if ((placed = one_line(size))) break;
    if (!placed) {
        const QStringList words = split_ws(name);
        QString line1, line2;
        int size = 0;
        for (int s : TWO_LINE_SIZES) {
            if (!dob_fits_below(y + 2 * (s + 1) + 3)) continue;
            for (qsizetype k = words.size() - 1; k >= 1 && size == 0; --k) {
                const QString a = words.mid(0, k).join(u' '), b = words.mid(k).join(u' ');
                if (fits(a, s) && fits(b, s)) {
                    line1 = a;
                    line2 = b;
                    size = s;
                }
            }
            if (size) break;
        }
        if (size == 0 && !dob_fits_below(y + 2 * (MIN_FONT + 1) + 3)) {
            // A short label with no room for two lines: one smaller line.
            for (int s = MIN_ONELINE_FONT - 2; s >= MIN_FONT && !placed; s -= 2) placed = one_line(s);
            if (!placed)
                throw LabelError(QStringLiteral("The name does not fit on a %1 label: choose a larger label in "
                                                "Settings.")
                                     .arg(size_name)
                                     .toStdString());
        } else {
            if (size == 0) {
                size = MIN_FONT;
                const qsizetype half = std::max<qsizetype>(1, words.size() / 2);
                line1 = words.mid(0, half).join(u' ');
                line2 = words.mid(half).join(u' ');
                for (QString* line : {&line1, &line2})
                    while (!line->isEmpty() && !fits(*line, size)) chop_code_point(*line);
            }
            if (!line1.isEmpty()) put(line1, LABEL_MARGIN, y, size);
            if (!line2.isEmpty()) put(line2, LABEL_MARGIN, y + size + 1, size);
            out.name_size = size;
            y += 2 * (size + 1) + 3;
        }
    }

    // The date of birth, smaller where the label is too narrow or too short
    // for its usual size, and on a narrow label without its "DOB: "; never cut.
    out.dob_y = y;
    QString dob_line = QStringLiteral("DOB: ") + in.dob;
    int dob_size = DOB_FONT;
    // With an identifier, its line still fits under the date at the smallest size.
    const auto dob_fits = [&] {
        return fits(dob_line, dob_size) && ink_bottom(y, dob_size) <= bottom &&
               (identifier.isEmpty() || ink_bottom(y + dob_size + 2, MIN_FONT) <= bottom);
    };
    while (dob_size > MIN_FONT && !dob_fits()) --dob_size;
    if (!dob_fits() && !in.dob.isEmpty()) {
        dob_line = in.dob;
        for (dob_size = DOB_FONT; dob_size > MIN_FONT && !dob_fits();) --dob_size;
    }
    if (!dob_fits())
        throw LabelError(QStringLiteral("The date of birth does not fit on a %1 label: choose a larger label in "
                                        "Settings.")
                             .arg(size_name)
                             .toStdString());
    put(dob_line, LABEL_MARGIN, y, dob_size);
    y += dob_size + 2;

    // The identifier as the user left it, smaller where need be; never cut:
    // part of a record number is another record's number.
    if (!identifier.isEmpty()) {
        int id_size = ID_FONT;
        const auto id_fits = [&] { return fits(identifier, id_size) && ink_bottom(y, id_size) <= bottom; };
        while (id_size > MIN_FONT && !id_fits()) --id_size;
        if (!id_fits())
            throw LabelError(QStringLiteral("The identifier does not fit on a %1 label: leave it out, or choose a larger "
                                            "label in Settings.")
                                 .arg(size_name)
                                 .toStdString());
        put(identifier, LABEL_MARGIN, y, id_size);
        y += id_size + 2;
    }

    // Notes: greedy wrap, at most two lines above SAFE_BOTTOM (at least one
    // when it fits on the label at all).
    const QString notes = strip(in.notes);
    if (!notes.isEmpty()) {
        QStringList lines;
        QString current;
        for (const QString& word : split_ws(notes)) {
            const QString joined = current.isEmpty() ? word : current + u' ' + word;
            if (measure(joined, NOTES_FONT) <= max_w) {
                current = joined;
                continue;
            }
            if (!current.isEmpty()) lines.append(current);
            current = word;
            // A word wider than the label on a line of its own, cut and marked.
            if (measure(word, NOTES_FONT) > max_w) {
                QString cut = word;
                while (!cut.isEmpty() && measure(cut + QStringLiteral("..."), NOTES_FONT) > max_w) chop_code_point(cut);
                lines.append(cut + QStringLiteral("..."));
                current.clear();
            }
        }
        if (!current.isEmpty()) lines.append(current);
        qsizetype counted = 0;
        for (int yy = y; counted < std::min<qsizetype>(NOTES_MAX_LINES, lines.size()) && yy + NOTES_FONT <= SAFE_BOTTOM &&
                         ink_bottom(yy, NOTES_FONT) <= bottom;
             yy += NOTES_FONT + 1)
            ++counted;
        // One line always prints, below the usual bound if need be, but
        // inside the label: notes that cannot are refused, never dropped.
        if (counted == 0 && !lines.isEmpty()) {
            if (ink_bottom(y, NOTES_FONT) > bottom)
                throw LabelError(QStringLiteral("The notes do not fit on a %1 label: leave them out, or choose a "
                                                "larger label in Settings.")
                                     .arg(size_name)
                                     .toStdString());
            counted = 1;
        }
        if (counted < lines.size()) {
            lines = lines.mid(0, counted);
            lines.last() = rstrip(lines.last()) + QStringLiteral("...");
        }
        for (qsizetype i = 0; i < lines.size(); ++i)
            put(lines[i], LABEL_MARGIN, y + static_cast<int>(i) * (NOTES_FONT + 1), NOTES_FONT);
    }
    return out;
}

namespace {

// The label face, found once: Arial Bold or Arial from the system font
// folders, else the metric-compatible Liberation Sans faces; empty family
// when none is installed.
struct FontFace {
    QString family;
    bool bold = false;
};

QString find_font_file(const QStringList& dirs, const QString& file_name)
{
    for (const QString& dir : dirs) {
        if (QFileInfo::exists(dir + u'/' + file_name)) return dir + u'/' + file_name;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().compare(file_name, Qt::CaseInsensitive) == 0) return path;
        }
    }
    return {};
}

const FontFace& font_face()
{
    static FontFace face;
    static std::once_flag once;
    std::call_once(once, [] {
        QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
        const QString windir = qEnvironmentVariable("WINDIR");
        if (!windir.isEmpty()) dirs.append(windir + QStringLiteral("/Fonts"));
        dirs.append({QStringLiteral("/usr/share/fonts"), QStringLiteral("/usr/local/share/fonts")});
        dirs.removeDuplicates();
        dirs.removeIf([](const QString& d) { return !QFileInfo(d).isDir(); });
        const std::pair<const char*, bool> files[] = {{"arialbd.ttf", true},
                                                      {"arial.ttf", false},
                                                      {"LiberationSans-Bold.ttf", true},
                                                      {"LiberationSans-Regular.ttf", false}};
        for (const auto& [file, bold] : files) {
            const QString path = find_font_file(dirs, QString::fromLatin1(file));
            if (path.isEmpty()) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id < 0 || families.isEmpty()) continue;
            face = {families.first(), bold};
            return;
        }
    });
    return face;
}

}  // namespace

QFont label_font(int size)
{
    const FontFace& face = font_face();
    QFont font = face.family.isEmpty() ? QFont() : QFont(face.family);
    if (!face.family.isEmpty()) font.setWeight(face.bold ? QFont::Bold : QFont::Normal);
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setKerning(true);
    return font;
}

double label_text_width(const QString& text, int size)
{
    if (text.isEmpty()) return 0;
    return QFontMetricsF(label_font(size)).horizontalAdvance(text);
}

QImage generate_label_image(const LabelInput& in, const QDateTime& now, const QString& grey_copy_path)
{
    const LabelLayout layout = layout_label(in, label_stamp(now), label_text_width);

    QImage canvas(layout.width, layout.height, QImage::Format_RGB32);
    if (layout.width > 0 && layout.height > 0 && canvas.isNull())
        throw LabelError("Not enough memory for a label of this size.");
    canvas.fill(Qt::white);
    if (!canvas.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(Qt::black);
        for (const LabelText& t : layout.texts) {
            const QFont font = label_font(t.size);
            painter.setFont(font);
            // A text's position is the top of its ascender line.
            painter.drawText(QPointF(std::round(t.x), t.y + QFontMetricsF(font).ascent()), t.text);
        }
    }

    // One bit per dot: index 0 ink, index 1 paper.
    QImage mono(layout.width, layout.height, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    for (int y = 0; y < layout.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < layout.width; ++x)
            if (qGray(line[x]) < 128) mono.setPixel(x, y, 0);
    }

    if (!grey_copy_path.isEmpty() && !mono.isNull())
        mono.convertToFormat(QImage::Format_Grayscale8).save(grey_copy_path, "PNG");  // failure ignored
    return mono;
}

}  // namespace kestrova::app
