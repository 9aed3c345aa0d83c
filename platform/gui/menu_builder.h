// Menus built from menu resources: each command item becomes an action that
// carries its command id, each popup a submenu.
#pragma once

#include "platform/win32/resources.h"

#include <QMenu>

#include <memory>
#include <span>

namespace orv {

// A menu holding these items. The caller owns it; a parent must outlive it.
std::unique_ptr<QMenu> buildMenu(std::span<const res::MenuItem> items, QWidget* parent = nullptr);

// Popup `index` of menu `menuId` in the current resource source, as
// GetSubMenu(LoadMenu(menuId), index) gives it; null when the source has no
// such menu or that item is no popup.
std::unique_ptr<QMenu> loadSubMenu(UINT menuId, int index = 0, QWidget* parent = nullptr);

// The command id an action was built with; 0 for separators and popups.
UINT commandId(const QAction* action);

// The action with this command id in a menu or its submenus; null when none.
QAction* findMenuCommand(const QMenu& menu, UINT id);

} // namespace orv
