/*
 * Shows Qt file dialogs without blocking and turns each outcome into one call of the caller's
 * answer. The two choose methods configure a dialog and pass it to runDialog(), which ties its
 * finished signal to the answer and opens it.
 */
#include "platform/FileDialogs.h"

#include <QFileDialog>

namespace tavrel {
namespace {

// Every dialog deletes itself once answered. The answer is taken out of the dialog before it
// runs, so an answer that shows another dialog cannot be called twice.
void runDialog(QFileDialog* dialog, FileDialogs::Answer answer) {
    // The dialog has no parent that would delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Shared, so that every copy of the lambda sees the answer as taken.
    auto pending = std::make_shared<FileDialogs::Answer>(std::move(answer));
    auto finish = [pending](std::optional<QString> path) {
        if (!*pending) return;
        // A moved-from std::function has an unspecified state, so the slot is also set to null for
        // the check above to work.
        auto taken = std::move(*pending);
        *pending = nullptr;
        taken(std::move(path));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, finish](int result) {
        const QStringList files = dialog->selectedFiles();
        // Cancelling, or accepting with no file selected, gives the answer nothing.
        if (result == QDialog::Accepted && !files.isEmpty())
            finish(files.first());
        else
            finish(std::nullopt);
    });
    // Unlike exec(), open() returns at once; the result comes through the event loop.
    dialog->open();
}

class QtFileDialogs final : public FileDialogs {
public:
    void chooseFileToOpen(Answer answer) override {
        auto* dialog = new QFileDialog;
        dialog->setObjectName(QStringLiteral("openFileDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        runDialog(dialog, std::move(answer));
    }

    void chooseFileToSave(const QString& suggestedName, const QString& message,
                          Answer answer) override {
        auto* dialog = new QFileDialog;
        dialog->setObjectName(QStringLiteral("saveFileDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile lets the user type a name that does not exist yet.
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!message.isEmpty()) dialog->setWindowTitle(message);
        dialog->selectFile(suggestedName);
        runDialog(dialog, std::move(answer));
    }
};

}  // namespace

std::shared_ptr<FileDialogs> makeQtFileDialogs() { return std::make_shared<QtFileDialogs>(); }

}  // namespace tavrel
