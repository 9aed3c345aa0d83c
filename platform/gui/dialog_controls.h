// The Qt widget for each Windows control class of a dialog template, with the
// item's styles applied.
#pragma once

#include "platform/win32/resources.h"

#include <QRect>

class QWidget;

namespace orv {

class ResourceDialog;

// A child of the dialog for one item. A class that has no counterpart gets a
// plain widget, so that the item can still be found by its id.
QWidget* createControl(const res::DialogItem& item, ResourceDialog& dialog);

// Where the control goes, given the rectangle its dialog units map to: a drop-
// down combo box keeps its own height (the template's is the opened list's),
// an icon or bitmap static takes its picture's size unless SS_CENTERIMAGE.
QRect controlGeometry(const res::DialogItem& item, const QWidget& control, QRect fromTemplate);

} // namespace orv
