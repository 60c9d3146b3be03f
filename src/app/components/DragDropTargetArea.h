#pragma once

#include "app/components/FaceCache.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace tavrel {

// The dashed zone that takes files dragged from other applications (XDND on X11). Each dropped
// file reaches `onDropFiles` alone, in a list of one URL, on a later turn of the event loop.
// A disabled zone refuses drops and keeps its plain look.
class DragDropTargetArea : public QWidget {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const QList<QUrl>&)>;

    DragDropTargetArea(bool isEnabled, DropHandler onDropFiles, QWidget* parent = nullptr);

    bool isTargeted() const { return targeted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setTargeted(bool targeted);

    struct Look {
        bool targeted = false;
        QColor fill;
        QColor dashes;
        bool operator==(const Look&) const = default;
    };

    DropHandler onDropFiles_;
    bool targeted_ = false;
    QLabel* icon_;
    QLabel* title_;
    ui::FaceCache<Look> face_;
};

}  // namespace tavrel
