// Dialogs built from dialog templates: Qt widgets for the Windows control
// classes, placed in pixels from dialog units with the base units of the font
// the dialog actually gets (a font the machine lacks falls back through Qt's
// font matching, and the fallback's metrics count).
#pragma once

#include "platform/win32/dialog_units.h"
#include "platform/win32/resources.h"

#include <QDialog>
#include <QFont>

#include <memory>

namespace orv {

// A dialog that ends as a Windows dialog does: exec() returns IDOK from the
// IDOK button (or accept()), IDCANCEL from the IDCANCEL button, Escape, the
// close box or reject(), or the value given to done(). Every other button,
// check box and radio button reports its clicks through command(id).
class ResourceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ResourceDialog(QWidget* parent = nullptr);

    DialogBaseUnits baseUnits() const { return m_baseUnits; }
    void setBaseUnits(DialogBaseUnits units) { m_baseUnits = units; }

    void accept() override;
    void reject() override;
    // QDialog emits rejected() only for its own code 0; IDCANCEL emits it here too.
    void done(int result) override;

    // What a click on the button with this id does.
    void buttonClicked(int id);

protected:
    // A page inside another window does not end on Escape: only a dialog window does.
    void keyPressEvent(QKeyEvent* event) override;

signals:
    void command(int id);

private:
    DialogBaseUnits m_baseUnits{};
};

// A Windows face at a size in points (the application's font's face when
// none is named). Where the machine lacks the face, an installed one of about
// its width stands in ("Tahoma": "DejaVu Sans Condensed"); else Qt resolves
// the family to the closest one it has.
QFont windowsFont(const char* faceName, int pointSize);

// The font a template asks for (the application's font when it names none).
QFont dialogFont(const res::DialogTemplate& dialog);

// Base units of a font as the given widget would draw it.
DialogBaseUnits baseUnitsOf(const QFont& font, const QWidget* widget = nullptr);

// The caller owns the dialog; a parent must outlive it. The template's x and y
// are not used: Qt centres a dialog over its parent. A template with WS_CHILD
// makes a child widget of the parent (a page), placed at (0, 0).
std::unique_ptr<ResourceDialog> buildDialog(const res::DialogTemplate& dialog,
                                            QWidget* parent = nullptr);
// Dialog `id` of the current resource source; null when the source lacks it.
std::unique_ptr<ResourceDialog> loadDialog(UINT id, QWidget* parent = nullptr);

// The item with this id (GetDlgItem); null when there is none.
QWidget* dialogItemWidget(const QWidget* dialog, int id);
template <class Widget> Widget* dialogItem(const QWidget* dialog, int id) {
    return qobject_cast<Widget*>(dialogItemWidget(dialog, id));
}
// Gives a child window made in code the id that dialogItemWidget finds it by
// (SetDlgCtrlID).
void setDialogItemId(QWidget* widget, int id);
// The id an item was built with; IDC_STATIC for widgets that are no item.
int dialogItemId(const QWidget* item);

} // namespace orv
