// Another X client that drags, as a file manager or a text editor does: a window of its own
// that starts a drag of the data named on its command line when the left button goes down in
// it. Qt's xcb drag speaks XDND to whatever window the pointer then reaches.
//
//   tavrel_drag_source --at X,Y [--url URL]... [--text TEXT]
//
// It reports on standard output, one line each: "ready" once its window is on screen,
// "started" when the drag begins, "action NAME" whenever the target's answer changes, and
// "result NAME" when the drag has ended (NAME: copy, move, link or ignore). It keeps serving
// the dragged data after the drop and quits when standard input closes.

#include <QApplication>
#include <QCommandLineParser>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void report(const QByteArray& line) {
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QByteArray actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "ignore";
    }
}

class SourceWindow : public QWidget {
public:
    SourceWindow(QList<QUrl> urls, QString text) : urls_(std::move(urls)), text_(std::move(text)) {
        setWindowFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::darkCyan);
        if (!painted_) report("ready");
        painted_ = true;
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* data = new QMimeData;
        if (!urls_.isEmpty()) data->setUrls(urls_);
        if (!text_.isNull()) data->setText(text_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        QObject::connect(drag, &QDrag::actionChanged, [](Qt::DropAction action) { report("action " + actionName(action)); });
        report("started");
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        report("result " + actionName(result));
    }

private:
    QList<QUrl> urls_;
    QString text_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption at(QStringLiteral("at"), QStringLiteral("top left corner on screen"), QStringLiteral("x,y"));
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("a URL to drag"), QStringLiteral("url"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("plain text to drag"), QStringLiteral("text"));
    parser.addOptions({at, url, text});
    parser.process(app);

    QList<QUrl> urls;
    for (const QString& value : parser.values(url)) urls << QUrl(value);
    SourceWindow window(urls, parser.isSet(text) ? parser.value(text) : QString());
    const QStringList corner = parser.value(at).split(u',');
    window.setGeometry(corner.value(0).toInt(), corner.value(1).toInt(), 160, 160);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
    });
    return app.exec();
}
