#pragma once

#include <QTableView>

// The monitor's table: whole lines are selected, and Ctrl+C copies them as
// tab-separated text with the column titles first, ready for a spreadsheet or a
// ticket. Tab leaves the table rather than walking its cells.
class ChannelTableView : public QTableView {
    Q_OBJECT

public:
    explicit ChannelTableView(QWidget* parent = nullptr);

    // The selected lines in the order shown, the plot column left out.
    QString SelectionText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
