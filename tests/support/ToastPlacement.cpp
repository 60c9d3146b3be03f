// Shows one toast, as the program does, and reports where its card went, for tests that need
// an application whose screens differ from their own:
//
//   tavrel_toast_placement
//
// It prints one line on standard output, "card X Y WIDTH HEIGHT", in the application's
// coordinates.

#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    auto& hud = tavrel::GlobalToastHUD::shared();
    hud.show(QStringLiteral("已复制"), QStringLiteral("手机剪贴板已复制并粘贴到 Mac"));
    const QRect card = hud.panel()->cardGeometry();
    std::printf("card %d %d %d %d\n", card.x(), card.y(), card.width(), card.height());
    return 0;
}
