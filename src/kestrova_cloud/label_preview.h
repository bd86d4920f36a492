#pragma once

#include <QImage>
#include <QLabel>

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
    using Render = std::function<QImage(const QString& name, const QString& dob, const QString& notes)>;

    // The preview fits a box of `box_w` x `box_h` pixels.
    LabelPreview(Render render, int box_w, int box_h, QWidget* parent = nullptr);

    // Redraws whenever one of the fields changes, and once now.
    void follow(QLineEdit* name, QLineEdit* dob, QLineEdit* notes);
    void show_label(const QString& name, const QString& dob, const QString& notes);
    // Redraws with the same texts (the tape size or clinic name changed).
    void refresh();

    // The raster shown last; null when it could not be rendered.
    const QImage& raster() const { return raster_; }

private:
    Render render_;
    int box_w_, box_h_;
    QLineEdit* name_ = nullptr;
    QLineEdit* dob_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QImage raster_;
};

}  // namespace kestrova::cloud
