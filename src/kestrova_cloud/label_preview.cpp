#include "label_preview.h"

#include "ui_style.h"

#include <QLineEdit>
#include <QPixmap>
#include <QTime>

namespace kestrova::cloud {

LabelPreview::LabelPreview(Render render, int box_w, int box_h, QWidget* parent)
    : QLabel(parent), render_(std::move(render)), box_w_(box_w), box_h_(box_h)
{
    setAccessibleName(QStringLiteral("Label preview"));
    setTextFormat(Qt::PlainText);  // an error text may carry a patient's name
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFont(ui_font(8));
    // The label's edge on the window's white: the tape is white too.
    setStyleSheet(QStringLiteral("QLabel { border: 1px solid #9aa8b5; background: white; color: #b00020; }"));
    setFixedSize(box_w_ + 2, box_h_ + 2);
    // Due just after each minute turns, so that the stamp shows the minute a
    // label printed now would carry.
    stamp_timer_.setSingleShot(true);
    connect(&stamp_timer_, &QTimer::timeout, this, [this] {
        refresh();
        arm_stamp_timer();
    });
}

void LabelPreview::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    // The stamp shows the minute it was drawn: a preview left open would
    // show an old time.
    refresh();
    arm_stamp_timer();
}

void LabelPreview::arm_stamp_timer()
{
    constexpr int MINUTE_MS = 60 * 1000;
    stamp_timer_.start(MINUTE_MS - QTime::currentTime().msecsSinceStartOfDay() % MINUTE_MS + 50);
}

void LabelPreview::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    stamp_timer_.stop();
}

void LabelPreview::follow(QLineEdit* name, QLineEdit* dob, QLineEdit* notes, DobAsPrinted dob_as_printed,
                          QLineEdit* identifier)
{
    name_ = name;
    dob_ = dob;
    notes_ = notes;
    identifier_ = identifier;
    dob_as_printed_ = std::move(dob_as_printed);
    for (QLineEdit* f : {name, dob, notes, identifier})
        if (f) connect(f, &QLineEdit::textChanged, this, &LabelPreview::refresh);
    refresh();
}

void LabelPreview::refresh()
{
    if (!name_) return;
    const QString dob = dob_as_printed_ ? dob_as_printed_(dob_->text()) : dob_->text().trimmed();
    show_label(name_->text().trimmed(), dob, notes_->text().trimmed(),
               identifier_ ? identifier_->text().trimmed() : QString());
}

void LabelPreview::show_label(const QString& name, const QString& dob, const QString& notes, const QString& identifier)
{
    try {
        raster_ = render_(name, dob, notes, identifier);
    } catch (const std::exception& e) {
        raster_ = QImage();
        setPixmap(QPixmap());
        setText(QStringLiteral("No preview: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Scaled down through grey levels: a thin stroke of the 1-bit label would
    // vanish if every other dot were simply dropped.
    const QImage shown = raster_.convertToFormat(QImage::Format_Grayscale8)
                             .scaled(box_w_, box_h_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(QPixmap::fromImage(shown));
}

}  // namespace kestrova::cloud
