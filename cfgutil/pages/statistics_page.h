// The Statistics page: the counter list (header, grid lines, names left and
// values right) and the tick and "Reset" that fill it from the adapter
// against the main window's baseline.
#pragma once

#include "cfgutil/pages/statistics_counters.h"

#include <QTreeWidget>

class AdapterLibrary;

class CStatisticsList : public QTreeWidget {
public:
    // The twelve rows with no values yet.
    explicit CStatisticsList(QWidget* parent = nullptr);

    void Show(const StatisticsCounters& shown);
    // Every row "Unknown", with the reason, for a user who may not read the
    // adapter's run-time state.
    void ShowWithheld();
    QString Value(int row) const;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    void ShowValue(int row, const QString& value);
};

// One tick: the adapter's counters less the baseline, with the restart rule;
// unknown while the adapter's state is withheld from this user.
void RefreshStatistics(AdapterLibrary& library, CStatisticsList& list,
                       StatisticsCounters& baseline);
// "Reset": the baseline becomes the adapter's counters and every row shows 0.
void ResetStatistics(AdapterLibrary& library, CStatisticsList& list, StatisticsCounters& baseline);
