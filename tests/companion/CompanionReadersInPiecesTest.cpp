// Other programs that read the phone's text or image from this program's clipboard in pieces,
// as the clipboard of the display gives anything over 256 KiB: slowly, two at once into one
// window, or badly. Each gets every piece it asks for, and the program keeps nothing of a
// reader that stopped or went.
#include "OtherProgramsFixture.h"
#include "support/ClipboardOwnerWindow.h"
#include "support/Gate.h"

#include "platform/ClipboardOwnerSeam.h"

#include <QElapsedTimer>

#include <atomic>

using namespace tavrel;
using namespace tavrel::test;
using namespace std::chrono_literals;

namespace {

// About 700 KB of UTF-8, as a long document copied on the phone.
const QString& largeText() {
    static const QString text = [] {
        QByteArray utf8;
        for (int line = 1; utf8.size() < 700'000; ++line) {
            const QString pattern = QStringLiteral("第 %1 行：手机上复制的长文档 a long document copied on the phone\n");
            utf8 += pattern.arg(line).toUtf8();
        }
        return QString::fromUtf8(utf8);
    }();
    return text;
}

// The transfers in pieces that the clipboard's owner keeps, as it tells each time before it
// sleeps; -1 until it has told.
class OwnerTransfers {
public:
    OwnerTransfers() {
        setClipboardOwnerSleepHook([count = count_](std::size_t transfers) { *count = qint64(transfers); });
    }
    ~OwnerTransfers() { setClipboardOwnerSleepHook({}); }
    OwnerTransfers(const OwnerTransfers&) = delete;
    OwnerTransfers& operator=(const OwnerTransfers&) = delete;

    qint64 now() const { return *count_; }
    // Forgets what it told until it tells again.
    void forget() { *count_ = -1; }

private:
    std::shared_ptr<std::atomic<qint64>> count_ = std::make_shared<std::atomic<qint64>>(-1);
};

// A reader's patience shorter than the program's, so that a reader that stopped is dropped
// within the test.
class ShortPatience {
public:
    explicit ShortPatience(std::chrono::milliseconds patience) { setClipboardReaderPatience(patience); }
    ~ShortPatience() { setClipboardReaderPatience(0ms); }
    ShortPatience(const ShortPatience&) = delete;
    ShortPatience& operator=(const ShortPatience&) = delete;
};

}  // namespace

class CompanionReadersInPiecesTest : public OtherProgramsFixture {
protected:
    std::unique_ptr<OtherClipboardReader> reader(const QStringList& arguments) {
        auto started = std::make_unique<OtherClipboardReader>(QStringLiteral(TAVREL_CLIPBOARD_PEER), arguments);
        EXPECT_EQ(started->nextLine(30s), "ready");
        return started;
    }

    // The window of a reader that said "started WINDOW"; 0 when it said something else.
    static unsigned long startedWindow(const QByteArray& line) {
        return line.startsWith("started ") ? line.mid(8).toULong() : 0;
    }

    void expectTheNextPasteGets(const QByteArray& bytes, const char* target) {
        const FetchedClipboard again = fetchClipboard(target);
        EXPECT_TRUE(again.bytes == bytes) << describe(again) << " of " << bytes.size();
    }
};

// A reader that takes its time after the first piece (a program on a slow forwarded
// connection, or one busy with what it got) still gets every piece, the large text as the image.
TEST_F(CompanionReadersInPiecesTest, AReaderThatPausesAfterAPieceGetsTheWholeData) {
    pair();
    struct Case {
        const char* name;
        const char* target;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"text", "UTF8_STRING", largeText().toUtf8()},
        {"image", "image/png", largePng()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == QByteArray("image/png"))
            ASSERT_TRUE(phonePushesImage(writeScratch("photo.png", c.bytes)));
        else
            ASSERT_TRUE(phonePushesText(largeText()));
        const QString out = scratch_.filePath(QStringLiteral("slow"));
        QElapsedTimer clock;
        clock.start();
        const auto slow = reader({"fetch-paused", c.target, out, "8000"});
        ASSERT_EQ(slow->nextLine(30s), "paused");
        const QByteArray said = slow->nextLine(60s);
        std::cout << "[ figure ] " << c.name << ", " << c.bytes.size()
                  << " bytes with a pause of 8 s: " << said.toStdString() << " in " << clock.elapsed() << " ms\n";
        ASSERT_EQ(said, "fetched " + QByteArray::number(c.bytes.size()));
        EXPECT_TRUE(readAll(out) == c.bytes);
    }
}

// The clipboard's conventions let one window ask for two answers at once, into two of its
// properties: each gets its own pieces.
TEST_F(CompanionReadersInPiecesTest, TwoReadsIntoTwoPropertiesOfOneWindowBothComplete) {
    pair();
    ASSERT_TRUE(phonePushesText(largeText()));
    const QByteArray bytes = largeText().toUtf8();
    const QString out = scratch_.filePath(QStringLiteral("twice"));
    const auto both = reader({"fetch-twice", "UTF8_STRING", out});
    const QByteArray size = QByteArray::number(bytes.size());
    ASSERT_EQ(both->nextLine(60s), "fetched " + size + " " + size);
    EXPECT_TRUE(readAll(out + ".1") == bytes);
    EXPECT_TRUE(readAll(out + ".2") == bytes);
}

// A reader that stops for good, whichever way it stops, is dropped once it has taken nothing for
// the reader's patience: the program no longer watches its window and keeps nothing of the
// transfer, and the next paste gets the whole text.
TEST_F(CompanionReadersInPiecesTest, AReaderThatStopsForGoodIsDroppedAfterThePatience) {
    pair();
    ASSERT_TRUE(phonePushesText(largeText()));
    OwnerTransfers transfers;
    const ShortPatience patience(1s);
    struct Case {
        const char* name;
        const char* how;
    };
    const Case cases[] = {
        {"takes the first piece and no more", "stop"},
        {"never takes the answer", "never"},
        {"asks for the pieces as another type, which leaves them in place", "other-type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transfers.forget();
        const auto stopped = reader({"fetch-badly", c.how, "UTF8_STRING"});
        const unsigned long window = startedWindow(stopped->nextLine(30s));
        ASSERT_NE(window, 0UL);
        EXPECT_TRUE(structureWatched(window));
        const bool dropped = waitFor([&] { return transfers.now() == 0 && !structureWatched(window); }, 10s);
        EXPECT_TRUE(dropped) << transfers.now() << " transfers kept, the window "
                             << (structureWatched(window) ? "still" : "no longer") << " watched";
        expectTheNextPasteGets(largeText().toUtf8(), "UTF8_STRING");
        EXPECT_TRUE(stopped->running());
    }
}

// Readers that break the conventions in the middle of a transfer: the program keeps nothing of
// them once they are done or gone, long before any reader counts as stopped, and the next paste
// gets the whole text.
TEST_F(CompanionReadersInPiecesTest, AReaderThatGoesOrDeletesTwiceLeavesNothingBehind) {
    pair();
    ASSERT_TRUE(phonePushesText(largeText()));
    OwnerTransfers transfers;
    struct Case {
        const char* name;
        const char* how;
        QByteArray said;
    };
    const Case cases[] = {
        {"destroys its window after the first piece", "destroy", "destroyed"},
        {"deletes each piece twice", "delete-twice", "fetched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transfers.forget();
        const auto broken = reader({"fetch-badly", c.how, "UTF8_STRING"});
        QByteArray line = broken->nextLine(30s);
        if (line.startsWith("started")) line = broken->nextLine(30s);
        EXPECT_TRUE(line.startsWith(c.said)) << line.toStdString();
        EXPECT_TRUE(waitFor([&] { return transfers.now() == 0; }, 10s)) << transfers.now() << " transfers kept";
        expectTheNextPasteGets(largeText().toUtf8(), "UTF8_STRING");
    }
}

// Another program takes the clipboard while a reader is in the middle of the phone's text: the
// reader still gets all of it, and the next paste gets the other program's.
TEST_F(CompanionReadersInPiecesTest, AReadUnderWayEndsWhenAnotherProgramTakesTheClipboard) {
    pair();
    ASSERT_TRUE(phonePushesText(largeText()));
    const OwnerTransfers transfers;
    const QString out = scratch_.filePath(QStringLiteral("held"));
    const auto held = reader({"fetch-held", "UTF8_STRING", out});
    ASSERT_EQ(held->nextLine(30s), "started");
    const auto other = OtherClipboardOwner::xclipText(QStringLiteral("别的程序的文字"));
    ASSERT_TRUE(other->owns());
    held->write("go\n");
    ASSERT_EQ(held->nextLine(60s), "fetched " + QByteArray::number(largeText().toUtf8().size()));
    EXPECT_TRUE(readAll(out) == largeText().toUtf8());
    EXPECT_TRUE(waitFor([&] { return transfers.now() == 0; })) << transfers.now() << " transfers kept";
    expectTheNextPasteGets(QStringLiteral("别的程序的文字").toUtf8(), "UTF8_STRING");
    ASSERT_TRUE(phonePushesText(QStringLiteral("手机的下一段")));
    expectTheNextPasteGets(QStringLiteral("手机的下一段").toUtf8(), "UTF8_STRING");
}

// The window's thread asks the server whether the program owns the clipboard on the owner's
// connection, and libxcb puts any event that comes before the answer in its queue. A request
// that came so is answered: the owner's thread is held right before it sleeps while the phone's
// next text is offered, and another program's request reaches the server before that offer.
TEST_F(CompanionReadersInPiecesTest, ARequestThatTheWindowsThreadReadsIsAnswered) {
    pair();
    ASSERT_TRUE(phonePushesText(QStringLiteral("第一段")));
    Gate gate;
    const auto held = std::make_shared<std::atomic<bool>>(false);
    setClipboardOwnerSleepHook([gate, held](std::size_t) {
        if (held->exchange(true)) return;
        gate.pass(30s);
    });
    const QString first = scratch_.filePath(QStringLiteral("first"));
    const auto waking = reader({"fetch-held", "UTF8_STRING", first});
    const bool wasHeld = waitFor([&] { return held->load(); });
    const auto waiting = reader({"fetch-held", "UTF8_STRING", scratch_.filePath(QStringLiteral("second"))});
    const bool offered = phonePushesText(QStringLiteral("第二段"));
    gate.open();
    setClipboardOwnerSleepHook({});
    ASSERT_TRUE(wasHeld) << "the owner's thread did not wake for the first request";
    ASSERT_TRUE(offered);
    EXPECT_EQ(waiting->nextLine(10s), "fetched " + QByteArray::number(QStringLiteral("第二段").toUtf8().size()));
    EXPECT_TRUE(readAll(scratch_.filePath(QStringLiteral("second"))) == QStringLiteral("第二段").toUtf8());
    EXPECT_TRUE(waking->nextLine(10s).startsWith("fetched"));
}
