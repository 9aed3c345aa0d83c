// The connect dialog as a desktop test sees it on the screen: points given in
// its dialog units, and whether its survey has filled the list.
#pragma once

#include "tests/support/desktop_session.h"

#include <QImage>
#include <QString>

#include <string>
#include <utility>

namespace orv::test {

// The dialog's size in dialog units: window pixels map onto it.
inline constexpr double kConnectDialogUnitsWide = 234;
inline constexpr double kConnectDialogUnitsHigh = 198;

// A point of the dialog given in its dialog units, in screen pixels.
inline std::pair<int, int> connectDialogPoint(const Geometry& dialog, double x, double y) {
    return {dialog.x + static_cast<int>(x * dialog.width / kConnectDialogUnitsWide + 0.5),
            dialog.y + static_cast<int>(y * dialog.height / kConnectDialogUnitsHigh + 0.5)};
}

// A screenshot of an area, kept as a test artefact under the name and read back.
inline QImage keptScreenshot(const DesktopSession& desktop, const std::string& name,
                             const Geometry& area) {
    desktop.screenshot(name, area);
    return QImage(QString::fromStdString(artefactPath(name).string()));
}

// Whether the second row of the dialog's list shows text: the survey has
// filled it (before, the list holds one line saying it waits). The row's
// picture is kept under the name.
inline bool connectListFilled(const DesktopSession& desktop, const Geometry& dialog,
                              const std::string& name) {
    const auto [left, top] = connectDialogPoint(dialog, 7, 44);
    const int rowHeight = 18;
    const QImage rows =
        keptScreenshot(desktop, name, {left + 24, top + rowHeight + 4, 120, rowHeight - 6});
    for (int y = 0; y < rows.height(); ++y)
        for (int x = 0; x < rows.width(); ++x)
            if (qGray(rows.pixel(x, y)) < 100)
                return true;
    return false;
}

} // namespace orv::test
