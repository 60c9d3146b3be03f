// The yardstick of the start-up benchmark: what any Qt Widgets program does to show one empty
// window of the main window's size, with the same CJK font and icon theme loaded that every
// Tavrel window draws with.
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QWidget>

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QIcon::setThemeName(QStringLiteral("breeze"));
    [[maybe_unused]] const QPixmap icon = QIcon::fromTheme(QStringLiteral("input-keyboard")).pixmap(16);
    [[maybe_unused]] const int width = QFontMetrics(app.font()).horizontalAdvance(QStringLiteral("快捷键与说明"));
    QWidget window;
    window.resize(860, 660);
    window.show();
    return app.exec();
}
