// Pastes and then copies once, as the program does, for tests that need an application on
// another display than their own (one without XTest), or on none:
//
//   tavrel_key_commands
//
// It prints one line for each, "posted" or "error TEXT".

#include "desktop/MacPasteboardActions.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace {

void report(void (*command)()) {
    try {
        command();
        std::puts("posted");
    } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    report(&tavrel::MacPasteboardActions::pasteIntoFocusedApp);
    report(&tavrel::MacPasteboardActions::copyFromFocusedApp);
    return 0;
}
