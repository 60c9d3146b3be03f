/*
 * Describes a pair of screens in a JSON file and starts child processes with display settings of
 * their own. The string returned for the file can be passed on as the platform of a run. Settings
 * go into a copy of the environment, so the calling process keeps its own.
 */
#include "HelperProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>

QString sideBySideScreens(const QString& directory, bool primaryOnTheRight) {
    const QString path = QDir(directory).filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // The offscreen platform takes the screens in the order of their names: "primary" first.
    const QByteArray screen = R"({"name": "%1", "x": %2, "y": 0, "width": 960, "height": 600, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1})";
    // The screens meet at x = 960: with the primary on the right it starts at 960 and the
    // secondary at 0.
    const QString primary = QString::fromLatin1(screen).arg(QStringLiteral("primary")).arg(primaryOnTheRight ? 960 : 0);
    const QString secondary = QString::fromLatin1(screen).arg(QStringLiteral("secondary")).arg(primaryOnTheRight ? 0 : 960);
    file.write(QStringLiteral(R"({"screens": [%1, %2]})").arg(primary, secondary).toUtf8());
    // The file is flushed and closed when it goes out of scope here, before the caller can start a
    // helper that reads it.
    return QStringLiteral("offscreen:configfile=") + path;
}

QString runHelper(const QString& program, const QByteArray& display, const QString& platform, const QString& scaleFactor) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // An inherited factor would otherwise reach the helper when none is asked for.
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (!scaleFactor.isEmpty()) environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(program, QStringList());
    // This is also false when the program could not start, so that too gives an empty text.
    if (!helper.waitForFinished(30000)) {
        helper.kill();
        helper.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
}
