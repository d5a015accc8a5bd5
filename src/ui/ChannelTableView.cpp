/*
 * Copies the selected lines as text and offers a menu that copies and sorts. Ctrl+C and the menu's
 * Copy both go through SelectionText, while a right click, the Menu key and Shift+F10 meet in
 * OpenMenu and differ only in the point they pass. Both functions walk the header in visual order
 * and turn each place into a logical column before asking the model.
 */
#include "ui/ChannelTableView.h"

#include "ui/ChannelTableModel.h"

#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

ChannelTableView::ChannelTableView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The header's point goes by way of screen coordinates into the viewport's, which OpenMenu
    // expects; a point on the header gets a negative y there.
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
        [this](const QPoint& at) { OpenMenu(viewport()->mapFromGlobal(horizontalHeader()->mapToGlobal(at))); });
}

QString ChannelTableView::SelectionText() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty())
        return {};
    // The selection model may list rows in another order than the table shows: lines given as 5,
    // 2, 3 are copied as 2, 3, 5.
    std::sort(rows.begin(), rows.end());

    QList<int> columns;
    for (int visual = 0; visual < horizontalHeader()->count(); ++visual) {
        const int column = horizontalHeader()->logicalIndex(visual);
        if (column != ChannelTableModel::PlotColumn && !isColumnHidden(column))
            columns.append(column);
    }
    QStringList lines;
    QStringList cells;
    for (int column : columns)
        cells.append(model()->headerData(column, Qt::Horizontal).toString());
    lines.append(cells.join(u'\t'));
    for (int row : rows) {
        cells.clear();
        // data() without a role asks for the display text, so cells are copied as shown, not as
        // SortRole's raw values.
        for (int column : columns)
            cells.append(model()->index(row, column).data().toString());
        lines.append(cells.join(u'\t'));
    }
    return lines.join(u'\n') + u'\n';
}

QMenu* ChannelTableView::OpenMenu(const QPoint& at)
{
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to free itself; the pointer handed back holds only
    // until the menu closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copy
        = menu->addAction(QStringLiteral("&Copy"), [this] { QGuiApplication::clipboard()->setText(SelectionText()); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(selectionModel() && selectionModel()->hasSelection());
    menu->addSeparator();
    auto* columns = new QActionGroup(menu);
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (column == ChannelTableModel::PlotColumn || isColumnHidden(column))
            continue;
        const QString title = model()->headerData(column, Qt::Horizontal).toString();
        QAction* sort = menu->addAction(QStringLiteral("Sort by ") + title, [this, column] { sortBy(column); });
        sort->setCheckable(true);
        sort->setChecked(column == header->sortIndicatorSection());
        columns->addAction(sort);
    }
    menu->popup(viewport()->mapToGlobal(at));
    return menu;
}

void ChannelTableView::sortBy(int column)
{
    const QHeaderView* header = horizontalHeader();
    // Only a column already sorted ascending turns to descending; from descending it goes back,
    // and a newly chosen column starts ascending.
    const bool turn = column == header->sortIndicatorSection() && header->sortIndicatorOrder() == Qt::AscendingOrder;
    sortByColumn(column, turn ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QPoint ChannelTableView::keyboardMenuPlace() const
{
    // Without a current line the rectangle is invalid, and the menu opens at the viewport's top
    // left corner.
    const QRect line = visualRect(currentIndex());
    return line.isValid() ? line.bottomLeft() : QPoint(0, 0);
}

void ChannelTableView::contextMenuEvent(QContextMenuEvent* event)
{
    OpenMenu(event->reason() == QContextMenuEvent::Keyboard ? keyboardMenuPlace() : event->pos());
    event->accept();
}

void ChannelTableView::keyPressEvent(QKeyEvent* event)
{
    // Taken before the base class, whose own handling of the copy key puts only the current cell
    // on the clipboard.
    if (event == QKeySequence::Copy) {
        QGuiApplication::clipboard()->setText(SelectionText());
        event->accept();
        return;
    }
    // The Menu key comes as a context menu event; Shift+F10 is its other name.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        OpenMenu(keyboardMenuPlace());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
