#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

// The open and save dialogs the controllers show. Each dialog is free-standing (no parent
// window) and returns at once; its answer arrives later on the GUI thread: the chosen path, or
// nothing when the user cancelled. Behind an interface so that tests can answer for the user.
class FileDialogs {
public:
    using Answer = std::function<void(std::optional<QString> path)>;

    virtual ~FileDialogs() = default;

    // One existing file, no folders.
    virtual void chooseFileToOpen(Answer answer) = 0;
    // A place to save to; `suggestedName` fills the name field, `message` (may be empty) is
    // shown as the dialog's label.
    virtual void chooseFileToSave(const QString& suggestedName, const QString& message,
                                  Answer answer) = 0;
};

// Qt's own (non-native) file dialogs.
std::shared_ptr<FileDialogs> makeQtFileDialogs();

}  // namespace tavrel
