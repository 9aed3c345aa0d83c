// The answer to SetForegroundWindow from another process: the window comes
// forward (restored when minimised, raised and activated) on the GUI thread.
#pragma once

class QWidget;

namespace orv {

// From now on, for the life of the process, a request brings `window`
// forward; a later call names another window.
void bringForwardOnRequest(QWidget* window);

} // namespace orv
