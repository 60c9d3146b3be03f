#pragma once

#include "desktop/ShortcutBinding.h"

#include <QWidget>

#include <map>

class QLabel;
class QPushButton;

namespace tavrel {

class GlobalShortcutCoordinator;
class ShortcutBadgeView;
class ShortcutRecorderRow;

// The shortcuts page: the bindings in force, a recorder row per action, the restore button
// and the routing rules, the one in effect marked from the two connection flags.
class ShortcutsGuideView : public QWidget {
    Q_OBJECT
public:
    ShortcutsGuideView(bool companionConnected, bool hdcConnected, GlobalShortcutCoordinator* shortcuts,
                       QWidget* parent = nullptr);

    void setCompanionConnected(bool connected);
    void setHdcConnected(bool connected);

    // The result of the last rebinding or restore while the page is on screen.
    const QString& message() const { return message_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    struct ListRow {
        QWidget* row;
        ShortcutBadgeView* badge;
        QString fallback;
    };
    struct RuleLine {
        QLabel* text;
        QLabel* marker;
    };

    QWidget* shortcutListCard();
    QWidget* configurationCard();
    QWidget* priorityCard();
    QWidget* shortcutRow(GlobalShortcutAction action, const QString& keys, const QString& title, const QString& desc,
                         const QString& tag);
    QWidget* ruleLine(const QString& text, const QString& objectName, RuleLine& line);
    bool record(GlobalShortcutAction action, const ShortcutBinding& binding);
    void restoreDefaults();
    void setMessage(const QString& message);
    void applyBindings();
    void applyRules();
    QString keyText(GlobalShortcutAction action, const QString& fallback) const;

    bool companionConnected_;
    bool hdcConnected_;
    GlobalShortcutCoordinator* shortcuts_;
    QString message_;
    std::map<GlobalShortcutAction, ListRow> listRows_;
    std::map<GlobalShortcutAction, ShortcutRecorderRow*> recorders_;
    QLabel* messageLabel_ = nullptr;
    RuleLine companionRule_{};
    RuleLine hdcRule_{};
};

}  // namespace tavrel
