#include "platform/gui/menu_builder.h"

#include "platform/win32/win_ui.h"

namespace orv {
namespace {

// Nested popups deeper than this are a broken table, not a menu.
constexpr int kMaxDepth = 16;

void addItems(QMenu& menu, std::span<const res::MenuItem> items, int depth) {
    for (const res::MenuItem& item : items) {
        const QString text = QString::fromUtf8(item.text ? item.text : "");
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
        } else if (item.flags & MF_POPUP) {
            QMenu* popup = menu.addMenu(text);
            popup->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (depth < kMaxDepth)
                addItems(*popup, item.popup, depth + 1);
        } else {
            QAction* action = menu.addAction(text);
            action->setData(item.id);
            action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (item.flags & MF_CHECKED) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            if (item.flags & MF_DEFAULT)
                menu.setDefaultAction(action);
        }
    }
}

} // namespace

std::unique_ptr<QMenu> buildMenu(std::span<const res::MenuItem> items, QWidget* parent) {
    auto menu = std::make_unique<QMenu>(parent);
    addItems(*menu, items, 0);
    return menu;
}

std::unique_ptr<QMenu> loadSubMenu(UINT menuId, int index, QWidget* parent) {
    const res::MenuResource* menu = res::findMenu(menuId);
    if (!menu || index < 0 || static_cast<std::size_t>(index) >= menu->items.size())
        return nullptr;
    const res::MenuItem& popup = menu->items[static_cast<std::size_t>(index)];
    if (!(popup.flags & MF_POPUP))
        return nullptr;
    auto built = buildMenu(popup.popup, parent);
    built->setTitle(QString::fromUtf8(popup.text ? popup.text : ""));
    return built;
}

UINT commandId(const QAction* action) {
    if (!action || action->isSeparator() || action->menu())
        return 0;
    return action->data().toUInt();
}

QAction* findMenuCommand(const QMenu& menu, UINT id) {
    for (QAction* action : menu.actions()) {
        if (QMenu* popup = action->menu()) {
            if (QAction* found = findMenuCommand(*popup, id))
                return found;
        } else if (commandId(action) == id && !action->isSeparator()) {
            return action;
        }
    }
    return nullptr;
}

} // namespace orv
