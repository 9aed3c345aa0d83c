#include "cfgutil/pages/withheld_note.h"

#include "cfgutil/profiles/refused_change.h"

#include <QWidget>

void ShowWithheldNote(QWidget& control, bool withheld) {
    const QString note = withheld ? QString::fromStdString(WithheldSettingsText()) : QString();
    if (control.toolTip() != note) {
        control.setToolTip(note);
        control.setAccessibleDescription(note);
    }
}
