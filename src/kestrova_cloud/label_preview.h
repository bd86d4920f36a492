#pragma once

#include <QImage>
#include <QLabel>
#include <QTimer>

#include <functional>

class QLineEdit;

namespace kestrova::cloud {

// The label as it will print: the 1-bit raster from the renderer that
// printing uses, shown whole at its true aspect and redrawn as the fields
// change.
class LabelPreview : public QLabel {
    Q_OBJECT
public:
    // Renders a label; throws with the text to show instead.
    using Render = std::function<QImage(const QString& name, const QString& dob, const QString& notes,
                                        const QString& identifier)>;

    // The preview fits a box of `box_w` x `box_h` pixels.
    LabelPreview(Render render, int box_w, int box_h, QWidget* parent = nullptr);

    // The date of birth a label carries for what the DOB field holds.
    using DobAsPrinted = std::function<QString(const QString& typed)>;

    // Redraws whenever one of the fields changes, and once now, with the
    // date of birth as it will print.
    // `identifier`, when given, is the field of the identifier printed under the date.
    void follow(QLineEdit* name, QLineEdit* dob, QLineEdit* notes, DobAsPrinted dob_as_printed,
                QLineEdit* identifier = nullptr);
    void show_label(const QString& name, const QString& dob, const QString& notes, const QString& identifier = {});
    // Redraws with the same texts (the tape size or clinic name changed).
    void refresh();

    // The raster shown last; null when it could not be rendered.
    const QImage& raster() const { return raster_; }
    // Redraws the label's time stamp each minute while the preview is shown.
    const QTimer& stamp_timer() const { return stamp_timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Render render_;
    int box_w_, box_h_;
    QLineEdit* name_ = nullptr;
    QLineEdit* dob_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QLineEdit* identifier_ = nullptr;
    DobAsPrinted dob_as_printed_;
    QImage raster_;
    QTimer stamp_timer_;
    void arm_stamp_timer();
};

}  // namespace kestrova::cloud
