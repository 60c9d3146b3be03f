#pragma once

#include <QImage>
#include <QWidget>

namespace tavrel::ui {

// The pairing code enlarged without smoothing, so every module stays a sharp square, on a
// white rounded plate.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int codeSide = 240;
    static constexpr int margin = 14;

    explicit QrCodeView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

}  // namespace tavrel::ui
