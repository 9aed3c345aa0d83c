/*
 * Shows one StatusReport per tick in a three-column list and feeds the same report's signal values
 * to two graphs. The list is built once from kStatusRows with names and initial values; after that
 * Show rewrites the value column by row number. RefreshStatus drives the tick: it reads the
 * library once and updates list and graphs from that result, so they agree with each other.
 */
#include "cfgutil/pages/status_page.h"

#include "cfgutil/level_graph.h"
#include "cfgutil/pages/withheld_note.h"
#include "platform/gui/dialog_builder.h"

#include <QApplication>
#include <QHeaderView>

namespace {

enum Column { kNameColumn, kEqualColumn, kValueColumn };

} // namespace

QFont PageListFont() {
    return orv::windowsFont("Tahoma", 8);
}

CStatusList::CStatusList(QWidget* parent) : QTreeWidget(parent) {
    setFont(PageListFont());
    setColumnCount(3);
    // The headings exist, as in a report view, but the list shows no header.
    setHeaderLabels(
        {QStringLiteral("Counter Name"), QStringLiteral("Equal"), QStringLiteral("Value")});
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(
        1); // the "=" column is narrower than a header's default minimum
    setColumnWidth(kNameColumn, 143);
    setColumnWidth(kEqualColumn, 10);
    setColumnWidth(kValueColumn, 113);
    for (const StatusRow& row : kStatusRows) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(kNameColumn, QString::fromLatin1(row.name));
        // Tests the first character: the spacer's empty name gets no sign, so that row stays
        // blank. The name pointer itself must not be null.
        if (*row.name)
            item->setText(kEqualColumn, QStringLiteral("="));
        item->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
        item->setTextAlignment(kEqualColumn, Qt::AlignCenter);
        item->setTextAlignment(kValueColumn, Qt::AlignLeft | Qt::AlignVCenter);
        item->setText(kValueColumn, QString::fromLatin1(row.initialValue));
    }
}

void CStatusList::Show(const StatusReport& report) {
    // Row n takes values[n], so the items must keep the order of StatusRowIndex; sorting the list
    // would put values beside the wrong names.
    for (int row = 0; row < topLevelItemCount() && row < kStatusRowCount; ++row) {
        // Texts from the adapter are bytes; what is not UTF-8 shows as replacement marks.
        const QString value = QString::fromUtf8(report.values[static_cast<std::size_t>(row)]);
        QTreeWidgetItem* item = topLevelItem(row);
        if (item->text(kValueColumn) != value)
            item->setText(kValueColumn, value);
    }
    ShowWithheldNote(*this, report.withheld);
}

QString CStatusList::Value(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(kValueColumn) : QString();
}

void RefreshStatus(AdapterLibrary& library, CStatusList& list, CLevelGraph& strengthGraph,
                   CLevelGraph& qualityGraph) {
    const StatusReport report = ReadStatus(library);
    list.Show(report);
    if (report.associated) {
        strengthGraph.AddSample(report.strength);
        qualityGraph.AddSample(report.quality);
    } else {
        // A withheld report also ends here, because ReadStatus clears its `associated`. Emptying
        // both graphs keeps samples of a lost link from running into those of the next one.
        strengthGraph.Clear();
        qualityGraph.Clear();
    }
}
