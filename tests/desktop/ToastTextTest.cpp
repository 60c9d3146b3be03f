#include "desktop/ToastText.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

QFont messageFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

// hdc's output often ends in a line break: the card draws no empty line for it, so the title
// and message stay centred on the card.
TEST(ToastText, TrailingLineBreaksDrawNoEmptyLine) {
    struct Case { QString message; QStringList lines; };
    const Case cases[] = {
        {QStringLiteral("已复制\n"), {QStringLiteral("已复制")}},
        {QStringLiteral("已复制\r\n\n"), {QStringLiteral("已复制")}},
        {QStringLiteral("已复制\u2029"), {QStringLiteral("已复制")}},
        {QStringLiteral("第一行\n第二行\n"), {QStringLiteral("第一行"), QStringLiteral("第二行")}},
        {QStringLiteral("\n"), {}},
        {QStringLiteral("一行"), {QStringLiteral("一行")}},
    };
    for (const Case& c : cases) EXPECT_EQ(toastMessageLines(c.message, messageFont(), 280), c.lines) << c.message.toStdString();
}

TEST(ToastText, ALongMessageEndsItsSecondLineInAnEllipsis) {
    const QStringList lines = toastMessageLines(QString(300, u'长') + u'\n', messageFont(), 280);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(u'…'));
    for (const QString& line : lines) EXPECT_LE(QFontMetrics(messageFont()).horizontalAdvance(line), 280);
}

}  // namespace
