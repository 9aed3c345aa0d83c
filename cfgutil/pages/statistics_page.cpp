/*
 * Fills a two-column counter table from the adapter's raw counters and draws its grid. A tick runs
 * through RefreshStatistics and a reset through ResetStatistics; both work on the caller's
 * baseline array, which carries the state between calls, and hand their result to the list's Show.
 * While the library reports its settings withheld, both take the ShowWithheld path and leave the
 * baseline as it was.
 */
#include "cfgutil/pages/statistics_page.h"

#include "cfgutil/pages/adapter_library.h"
#include "cfgutil/pages/status_page.h"
#include "cfgutil/pages/withheld_note.h"
#include "cfgutil/profiles/refused_change.h"

#include <QHeaderView>
#include <QPainter>

namespace {

enum Column { kNameColumn, kValueColumn };

constexpr Qt::Alignment kValueAlignment = Qt::AlignRight | Qt::AlignVCenter;

} // namespace

CStatisticsList::CStatisticsList(QWidget* parent) : QTreeWidget(parent) {
    setFont(PageListFont());
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Counter Name"), QStringLiteral("Value")});
    headerItem()->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
    headerItem()->setTextAlignment(kValueColumn, kValueAlignment);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(false);
    setColumnWidth(kNameColumn, 143);
    setColumnWidth(kValueColumn, 123);
    // Row i is matched to counter i by position alone, so the names must stay in the adapter's
    // order. The parent argument appends the item to the tree, which then owns it.
    for (const char* name : kStatisticsRowNames) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(kNameColumn, QString::fromLatin1(name));
        item->setTextAlignment(kNameColumn, Qt::AlignLeft | Qt::AlignVCenter);
        item->setTextAlignment(kValueColumn, kValueAlignment);
    }
}

void CStatisticsList::Show(const StatisticsCounters& shown) {
    for (int row = 0; row < topLevelItemCount() && row < static_cast<int>(shown.size()); ++row)
        ShowValue(row, QString::number(shown[static_cast<std::size_t>(row)]));
    ShowWithheldNote(*this, false);
}

void CStatisticsList::ShowWithheld() {
    for (int row = 0; row < topLevelItemCount(); ++row)
        ShowValue(row, QString::fromLatin1(kUnknownText));
    ShowWithheldNote(*this, true);
}

// The row must exist, as the item is used unchecked; both callers loop below topLevelItemCount().
void CStatisticsList::ShowValue(int row, const QString& value) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item->text(kValueColumn) != value)
        item->setText(kValueColumn, value);
}

QString CStatisticsList::Value(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(kValueColumn) : QString();
}

// The base class paints first so that the lines lie on top of the cells; restoring the painter
// keeps this pen out of later drawing.
void CStatisticsList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    // Grid lines: below each row and between the columns.
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    const QRect row = option.rect;
    painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
    for (int column = 0; column < columnCount() - 1; ++column) {
        // The column's last pixel, shifted by horizontal scrolling: unscrolled, the name column at
        // its initial width of 143 gets its line at x = 142.
        const int x = columnViewportPosition(column) + columnWidth(column) - 1;
        painter->drawLine(x, row.top(), x, row.bottom());
    }
    painter->restore();
}

void RefreshStatistics(AdapterLibrary& library, CStatisticsList& list,
                       StatisticsCounters& baseline) {
    if (library.IsSettingsWithheld())
        return list.ShowWithheld();
    StatisticsCounters current{};
    library.GetStatistics(current.data());
    list.Show(CountSinceBaseline(current, baseline));
}

void ResetStatistics(AdapterLibrary& library, CStatisticsList& list, StatisticsCounters& baseline) {
    if (library.IsSettingsWithheld())
        return list.ShowWithheld();
    // The counters go straight into the baseline, so a counter at 500 now shows 0, and at 520 on
    // the next tick shows 20.
    library.GetStatistics(baseline.data());
    list.Show(StatisticsCounters{});
}
