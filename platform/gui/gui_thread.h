// Modal dialogs for worker threads. Qt allows widgets only on the GUI thread,
// so a dialog that a worker shows runs there while the worker blocks until it
// closes: the worker sees the same modality as on Windows.
#pragma once

#include "platform/win32/win_ui.h"

#include <atomic>
#include <functional>
#include <memory>

class QDialog;

namespace orv {

bool isGuiThread();

// Makes the dialog; called on the GUI thread when the request starts.
using DialogMaker = std::function<std::unique_ptr<QDialog>()>;
// Sees the dialog after it closed, on the GUI thread, before it is destroyed.
using DialogClosed = std::function<void(QDialog& dialog, int result)>;
// Whether to give up; called on both threads, so it must be thread-safe.
using StopTest = std::function<bool()>;

// Runs the dialog modally on the GUI thread and returns its result (exec()),
// blocking a calling worker until then. On the GUI thread it runs at once.
//
// While the dialog is up it checks `stop` about every 25 ms and ends itself
// with `cancelResult` when it holds. A request still queued (the GUI thread
// busy or waiting) is given up when `stop` holds, without waiting for the GUI
// thread: the worker gets `cancelResult` and the dialog is never made. Only a
// request the GUI thread has started is waited for. Returns -1 when there is
// no application object, when `make` gives no dialog, or when the application
// drops the request unstarted.
int runModalOnGuiThread(DialogMaker make, StopTest stop = {}, int cancelResult = IDCANCEL,
                        DialogClosed closed = {});

// The same, stopped by a flag that another thread sets.
int runModalOnGuiThread(DialogMaker make, const std::atomic<bool>* stopFlag,
                        int cancelResult = IDCANCEL, DialogClosed closed = {});
int runModalOnGuiThread(DialogMaker make, const std::atomic<int>* stopFlag,
                        int cancelResult = IDCANCEL, DialogClosed closed = {});

} // namespace orv
