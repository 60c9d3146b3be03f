#include "hdc/HDCService.h"

#include "platform/LineBreaks.h"
#include "link/LumoError.h"
#include "platform/Uuid.h"

namespace tavrel {
namespace {

// hdc exits 0 even when it could not list its targets: its server's "[Fail]" lines, and its
// own line when the server cannot be reached (on stderr, which comes with the output), say so.
bool reportsFailure(const QString& line) {
    return line.startsWith(QLatin1String("[Fail]")) || line == QLatin1String("Connect server failed");
}

}  // namespace

QCoro::Task<QStringList> HDCService::devices() const {
    // Brace lists stay outside co_await: GCC 12 miscompiles them inside it.
    QStringList arguments{QStringLiteral("list"), QStringLiteral("targets")};
    const QString output = co_await execute(std::move(arguments));
    QStringList targets;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output[i])) continue;
        const QString piece = trimBlanks(QStringView(output).mid(start, i - start));
        start = i + 1;
        if (piece.isEmpty() || piece == QLatin1String("[Empty]")) continue;
        if (reportsFailure(piece)) throw LumoError::message(output);
        // Newer versions add the target's state after a tab ("KEY\tUnauthorized"); -t takes the key.
        targets.append(piece.section(u'\t', 0, 0));
    }
    co_return targets;
}

QString HDCService::shellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + quoted + u'\'';
}

QCoro::Task<QString> HDCService::shell(QString device, QString command, std::optional<double> timeout) const {
    const QString marker = QStringLiteral("TAVREL_EXIT_") + uuidStringWithoutHyphens();
    // "\n" stays two characters here; the phone's printf turns it into a line feed.
    const QString line = command + QStringLiteral("; printf '\\n") + marker + QStringLiteral("%s' $?");
    QStringList arguments{QStringLiteral("-t"), device, QStringLiteral("shell"), line};
    const QString output = co_await execute(std::move(arguments), timeout);
    co_return parseShellOutput(output, marker);
}

QString HDCService::parseShellOutput(const QString& output, const QString& marker) {
    const qsizetype at = output.lastIndexOf(marker);
    if (at < 0) throw LumoError::message(QStringLiteral("无法确认设备命令执行结果：") + output);
    const QString status = output.mid(at + marker.size()).trimmed();
    QString body = output.left(at);
    // A lone line feed is the one printf wrote before the marker; CR LF is one line end and stays.
    if (body.endsWith(u'\n') && !body.endsWith(QLatin1String("\r\n"))) body.chop(1);
    if (status == QLatin1String("0")) return body;
    if (!body.isEmpty()) throw LumoError::message(body);
    throw LumoError::message(QStringLiteral("设备命令失败（") + status + QStringLiteral("）"));
}

}  // namespace tavrel
