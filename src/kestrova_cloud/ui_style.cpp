/*
 * Builds the fonts, labels, entries and copies box that share one look, and keeps windows within
 * their screen. The font helpers pick a family from those installed and remember it, and the
 * widget makers use these fonts or one passed in. Widgets are created with new and belong to the
 * parent given; with a null parent the caller must see to their ownership.
 */
#include "ui_style.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolTip>
#include <QValidator>

namespace kestrova::cloud {

namespace {
// The order of names is the order of preference. With none installed the result is empty, which
// both font helpers take as the sign to fall back to a default font of Qt's.
QString first_family(std::initializer_list<const char*> names)
{
    const QStringList installed = QFontDatabase::families();
    for (const char* n : names)
        if (installed.contains(QString::fromLatin1(n), Qt::CaseInsensitive)) return QString::fromLatin1(n);
    return {};
}
}  // namespace

QFont ui_font(int points, bool bold)
{
    // Looked up once per process, so a font installed while the program runs is not noticed.
    static const QString family = first_family({"Segoe UI", "DejaVu Sans", "Liberation Sans"});
    QFont f = family.isEmpty() ? QFont() : QFont(family);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

QFont mono_font(int points)
{
    static const QString family = first_family({"Consolas", "DejaVu Sans Mono", "Liberation Mono"});
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(points);
    return f;
}

QLabel* make_label(const QString& text, const QFont& font, const QString& colour, const QString& background,
                   QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Texts from web pages reach labels (names, notes): never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // With both colours empty no style sheet is set, so the label keeps the look it inherits.
    QString style;
    if (!colour.isEmpty()) style += QStringLiteral("color: %1;").arg(colour);
    if (!background.isEmpty()) style += QStringLiteral("background: %1;").arg(background);
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

QLineEdit* make_line_edit(const QString& text, int points, int vpad, QWidget* parent)
{
    auto* f = new QLineEdit(text, parent);
    f->setFont(ui_font(points));
    f->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #7a8a99; padding: %1px 4px; background: white; }").arg(vpad));
    return f;
}

namespace {
// A number over the limit typed into the box is refused, as a spin box
// refuses it, and the limit is said beside the box: it was once ignored
// without a word.
class CopiesBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString& text, int& pos) const override
    {
        const QValidator::State state = QSpinBox::validate(text, pos);
        bool number = false;
        const int typed = text.trimmed().toInt(&number);
        // Typing 12 with the limit at 5 is Invalid and parses as 12, so the tip appears at the
        // box's lower edge; letters are refused without it. The const_cast is there because
        // validate() is const while showText() takes a plain QWidget pointer.
        if (state == QValidator::Invalid && number && typed > maximum())
            QToolTip::showText(mapToGlobal(QPoint(0, height())), copies_limit_text(), const_cast<CopiesBox*>(this));
        return state;
    }
};
}  // namespace

QString copies_limit_text() { return QStringLiteral("At most %1 copies at a time.").arg(MAX_COPIES); }

QSpinBox* copies_box(QWidget* parent)
{
    auto* box = new CopiesBox(parent);
    box->setToolTip(QStringLiteral("1 to %1 copies; each copy is its own label.").arg(MAX_COPIES));
    box->setAccessibleDescription(box->toolTip());
    box->setRange(1, MAX_COPIES);
    box->setValue(1);
    box->setFont(ui_font(10));
    box->setAccessibleName(QStringLiteral("Copies"));
    return box;
}

void fit_on_screen(QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame is known only once the window manager has framed it; until
    // then a usual title bar is allowed for.
    QMargins frame(w->geometry().left() - w->frameGeometry().left(), w->geometry().top() - w->frameGeometry().top(),
                   w->frameGeometry().right() - w->geometry().right(), w->frameGeometry().bottom() - w->geometry().bottom());
    if (frame.isNull()) frame = QMargins(4, 30, 4, 4);
    const QSize most = room.size().shrunkBy(frame);
    // Only shrinks, and not below the minimum size, so a window with a large minimum may still
    // stick out.
    if (w->width() > most.width() || w->height() > most.height())
        w->resize(std::min(w->width(), std::max(w->minimumWidth(), most.width())),
                  std::min(w->height(), std::max(w->minimumHeight(), most.height())));
    QPoint at = w->pos();
    // QRect::right() is left plus width minus one, hence the + 1. With 4 pixel side frames, a
    // window 800 wide on an area 1920 wide from 0 may stand at 0 to 1112. The max keeps the upper
    // bound from dropping under the lower, as std::clamp requires; a window too big goes to the
    // left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.left() - frame.right() - w->width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.top() - frame.bottom() - w->height())));
    w->move(at);
}

int char_width(const QWidget* w, int chars) { return QFontMetrics(w->font()).averageCharWidth() * chars + 14; }

}  // namespace kestrova::cloud
