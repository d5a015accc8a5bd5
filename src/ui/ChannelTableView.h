#pragma once

#include <QTableView>

class QMenu;

// The monitor's table: whole lines are selected, and Ctrl+C copies them as
// tab-separated text with the column titles first, ready for a spreadsheet or a
// ticket. Tab leaves the table rather than walking its cells. Its context menu
// (the Menu key, Shift+F10, or a right click on the table or its header) copies
// and sorts by any column, so sorting needs no mouse.
class ChannelTableView : public QTableView {
    Q_OBJECT

public:
    explicit ChannelTableView(QWidget* parent = nullptr);

    // The selected lines in the order shown, the plot column left out.
    QString SelectionText() const;

    // Opens the context menu at a point of the viewport; it closes itself.
    QMenu* OpenMenu(const QPoint& at);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Where a menu opened by the keyboard appears: at the current line.
    QPoint keyboardMenuPlace() const;
    // Sorts by the column; the column already sorted by turns its order round.
    void sortBy(int column);
};
