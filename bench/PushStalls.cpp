/*
 * Measures how long the GUI thread is held up when the model pushes a clipboard that another
 * program owns, once with a large PNG and once with an owner that withholds its text. Each push is
 * followed by an idle wait of the same length, so the machine's own delays can be allowed for. The
 * two cases take turns within each round, and a case passes on the medians of its rounds, provided
 * none of its waits failed.
 */
#include "PushStalls.h"

#include "BenchLoop.h"
#include "LargePng.h"

#include "companion/CompanionModel.h"
#include "platform/PrivateTempDir.h"
#include "support/OtherClipboardClients.h"
#include "support/StallWatch.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace tavrel::bench {
namespace {

constexpr int rounds = 5;
constexpr double stallLimitMs = 20;

struct Stalls {
    std::vector<double> push;
    std::vector<double> idle;
    // Once false it stays false, and the case then fails whatever its times are.
    bool complete = true;
};

using Owner = std::unique_ptr<test::OtherClipboardOwner>;

// One push from the owner, until the status that ends what the GUI thread does for it; then
// the same span with nothing to do.
void pushOnce(CompanionModel& model, const std::function<Owner()>& makeOwner, const QString& until, Stalls& stalls) {
    const Owner owner = makeOwner();
    // Leaving before either list grows keeps push and idle paired by round.
    if (!owner->owns()) {
        stalls.complete = false;
        return;
    }
    QElapsedTimer clock;
    {
        const test::StallWatch watch;
        clock.start();
        model.sendClipboard();
        // The wait stands left of the && so that it still runs after an earlier round has failed.
        stalls.complete = spin([&] { return model.status() == until; }) && stalls.complete;
        stalls.push.push_back(double(watch.longestStallMs()));
    }
    const qint64 span = clock.elapsed();
    const test::StallWatch watch;
    clock.restart();
    spin([&] { return clock.elapsed() >= span; });
    stalls.idle.push_back(double(watch.longestStallMs()));
}

bool report(const char* what, const Stalls& stalls) {
    std::printf("%s, longest GUI stall ms:", what);
    for (double stall : stalls.push) std::printf(" %.0f", stall);
    std::printf("; idle:");
    for (double stall : stalls.idle) std::printf(" %.0f", stall);
    const double push = median(stalls.push);
    const double idle = median(stalls.idle);
    std::printf("; median %.0f ms (limit %.0f ms on top of %.0f ms idle)%s\n", push, stallLimitMs, idle,
                stalls.complete ? "" : " INCOMPLETE");
    // With an idle median of 3 ms, a push median of 23 ms passes and 24 ms fails.
    return stalls.complete && push <= stallLimitMs + idle;
}

}  // namespace

bool measurePushStalls(CompanionModel& model) {
    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-bench-push-"));
    const QString image = folder.filePath(QStringLiteral("owned.png"));
    {
        // The block's end closes the file, which flushes its buffered bytes before xclip is given
        // the path.
        QFile file(image);
        const QByteArray png = largePng();
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return false;
    }
    Stalls imagePushes;
    Stalls silentOwners;
    for (int round = 0; round < rounds; ++round) {
        pushOnce(model, [&] { return test::OtherClipboardOwner::xclip(image, QStringLiteral("image/png")); },
                 QStringLiteral("正在发送图片剪贴板…"), imagePushes);
        // The image's transfer ends before the next push (the phone takes no clipboard image
        // and cancels it once it has it).
        imagePushes.complete = spin([&] { return !model.sendingFile(); }, 120000) && imagePushes.complete;
        pushOnce(model,
                 [] {
                     return test::OtherClipboardOwner::peer(QStringLiteral(TAVREL_CLIPBOARD_PEER),
                                                           {QStringLiteral("targets-only"), QStringLiteral("UTF8_STRING")});
                 },
                 QStringLiteral("无法读取 Mac 剪贴板：拥有剪贴板的程序没有应答"), silentOwners);
    }
    // Both results are taken before they are combined, so a failed first case doesn't suppress the
    // second one's figures.
    const bool imageWithin = report("push of another program's 34 MiB image", imagePushes);
    const bool silentWithin = report("push from an owner that never gives its text", silentOwners);
    return imageWithin && silentWithin;
}

}  // namespace tavrel::bench
