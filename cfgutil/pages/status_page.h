// The Status page: the status list (name, "=", value; no header) and the tick
// that refreshes it and the two level graphs from one StatusReport.
#pragma once

#include "cfgutil/pages/status_report.h"

#include <QFont>
#include <QTreeWidget>

class AdapterLibrary;
class CLevelGraph;

class CStatusList : public QTreeWidget {
public:
    // Every row with its name, "=" unless the name is empty, and its initial value.
    explicit CStatusList(QWidget* parent = nullptr);

    // Shows one tick's values.
    void Show(const StatusReport& report);
    QString Value(int row) const;
};

// The font of the utility's lists: the pages' own, "Tahoma" at 8 points, so
// that the values fit their columns as the dialogs' texts fit theirs. (On a
// screen that is not at 96 dots per inch the main window gives the lists the
// shared control font instead.)
QFont PageListFont();

// One tick: reads the adapter, shows the rows, and gives the graphs the signal
// strength and quality while associated, or empties them.
void RefreshStatus(AdapterLibrary& library, CStatusList& list, CLevelGraph& strengthGraph,
                   CLevelGraph& qualityGraph);
