/*
 * Builds the monitor's table, services list and event log, and feeds them only while the window is
 * open. A status change reaches refresh(), which updates the table model, then the services, then
 * the plots. Selecting a table line stores its source row in servicesRow_, which showServices()
 * reads. showEvent and hideEvent keep open_ and the log's feed in step, so each opening starts
 * from a full copy of the log.
 */
#include "ui/MonitorWindow.h"

#include "engine/EventLog.h"
#include "ui/AccessibleRoles.h"
#include "ui/ChannelTableView.h"
#include "ui/RatePlot.h"
#include "ui/WindowPlace.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

// The model's lambda takes its own copy of rates, and model_ is declared before rates_, so that
// copy is made before std::move empties the parameter. Swapping the two fields would break this.
MonitorWindow::MonitorWindow(ChannelTableModel::StatusSource status, RatesSource rates, EventLog& log, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , model_(std::move(status), [rates](int row) -> const std::deque<double>& { return rates(row).Points(); })
    , rates_(std::move(rates))
    , events_(log)
    , table_(new ChannelTableView(this))
    , servicesLabel_(new QLabel(this))
    , servicesView_(new QTableView(this))
    , log_(new QPlainTextEdit(this))
{
    UseAccessibleRoles();
    setWindowTitle(QStringLiteral("Velmira \u2014 Channels"));
    setAccessibleName(windowTitle());

    sorted_.setSourceModel(&model_);
    sorted_.setSortRole(ChannelTableModel::SortRole);
    table_->setModel(&sorted_);
    table_->setAccessibleName(QStringLiteral("Channels"));
    table_->setSortingEnabled(true);
    table_->sortByColumn(ChannelTableModel::RowColumn, Qt::AscendingOrder);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(40);
    // Three lines: columns follow their widest text as the figures grow.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ChannelTableModel::PlotColumn, QHeaderView::Fixed);
    // The plots sit on the proxy's cells, so they move with their rows when sorted.
    for (int row = 0; row < ChannelTableModel::RowCount; ++row) {
        auto* plot = new RatePlot(QStringLiteral("CH%1 rate").arg(row + 1));
        plots_[static_cast<size_t>(row)] = plot;
        // The view takes ownership of the plot, which has no parent until here; plots_ only points
        // to it. The index must be the proxy's, since that is the model the table shows.
        table_->setIndexWidget(sorted_.mapFromSource(model_.index(row, ChannelTableModel::PlotColumn)), plot);
    }
    table_->setColumnWidth(ChannelTableModel::PlotColumn, 160);
    // Room for the header, all rows, the frame and a horizontal scroll bar: rows of 40 pixels take
    // 120 for three channels. With minimum and maximum equal, spare height goes to the log.
    const int tableHeight = table_->horizontalHeader()->sizeHint().height()
        + ChannelTableModel::RowCount * table_->verticalHeader()->defaultSectionSize() + 2 * table_->frameWidth()
        + table_->horizontalScrollBar()->sizeHint().height();
    table_->setMinimumHeight(tableHeight);
    table_->setMaximumHeight(tableHeight);
    // setModel gives the table a new selection model, so this connection has to come after it.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& line) {
        if (!line.isValid())
            return;
        // The line is a position in the sorted view: sorted descending by channel, the top line is
        // CH3, source row 2.
        servicesRow_ = sorted_.mapToSource(line).row();
        showServices();
    });

    servicesView_->setModel(&services_);
    servicesView_->setAccessibleName(QStringLiteral("Services"));
    servicesView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    servicesView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    servicesView_->setTabKeyNavigation(false);
    servicesView_->setWordWrap(false);
    servicesView_->verticalHeader()->hide();
    servicesView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A few programs' streams in view; more scroll, and the log keeps the room.
    servicesView_->setMaximumHeight(servicesView_->horizontalHeader()->sizeHint().height()
        + 5 * servicesView_->verticalHeader()->defaultSectionSize() + 2 * servicesView_->frameWidth());
    servicesLabel_->setBuddy(servicesView_);

    log_->setReadOnly(true);
    log_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_->setTabChangesFocus(true);
    // Once full, the view drops its oldest line for each new one.
    log_->setMaximumBlockCount(EventLog::Capacity);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setAccessibleName(QStringLiteral("Events"));
    auto* logLabel = new QLabel(QStringLiteral("Events"), this);
    logLabel->setBuddy(log_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(servicesLabel_);
    layout->addWidget(servicesView_);
    layout->addWidget(logLabel);
    layout->addWidget(log_, 1);
    setTabOrder(table_, servicesView_);
    setTabOrder(servicesView_, log_);
    // Gives the label and description their text before the first show, for CH1.
    showServices();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    resize(1440, 560);
}

void MonitorWindow::Open()
{
    if (!isVisible()) {
        // On the main window's screen, and no larger than its free area: the
        // table scrolls rather than running off the screen.
        const QWidget* owner = parentWidget();
        if (QScreen* display = owner ? owner->screen() : screen()) {
            setScreen(display);
            const QRect area = display->availableGeometry();
            // Each dimension shrinks on its own: 1440 by 560 in a free 1280 by 700 becomes 1280 by
            // 560.
            resize(size().boundedTo(area.marginsRemoved(FrameMargins(*this)).size()));
            if (!placed_)
                move(area.center() - rect().center());
        }
        show();
        // Now that it has its frame.
        KeepOnScreen(*this, false);
        placed_ = true;
    }
    raise();
    activateWindow();
}

void MonitorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Restoring a minimized window sends another show event. Going on would connect the feed a
    // second time and show each new line twice.
    if (open_)
        return;
    open_ = true;

    QStringList lines;
    for (const QString& line : events_.Lines())
        lines.append(line);
    log_->setPlainText(lines.join(u'\n'));
    log_->moveCursor(QTextCursor::End);
    // Connected after the stored lines are copied in, so lines recorded while hidden come from the
    // copy and later ones from the signal.
    logFeed_ = connect(&events_, &EventLog::LineAdded, log_, &QPlainTextEdit::appendPlainText);
    refresh();
}

void MonitorWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimized window gets a hide event too, but is still open.
    if (isVisible())
        return;
    open_ = false;
    // Without this, the next show would add a second feed beside the old one.
    disconnect(logFeed_);
    log_->clear();
}

void MonitorWindow::StatusChanged()
{
    // Changes missed while hidden need no record, as showEvent refreshes everything.
    if (open_)
        refresh();
}

void MonitorWindow::showServices()
{
    services_.Show(model_.Status(servicesRow_).Services);
    const QString row = QStringLiteral("CH%1").arg(servicesRow_ + 1);
    // No lines means no programs at all, since a program without streams still gets a line.
    servicesLabel_->setText(services_.rowCount() == 0 ? QStringLiteral("Services of %1: none announced").arg(row)
                                                      : QStringLiteral("Services of %1").arg(row));
    // A screen reader in the table hears whose services they are.
    servicesView_->setAccessibleDescription(servicesLabel_->text());
}

void MonitorWindow::refresh()
{
    // Comes first because showServices() takes the row's status from this model.
    model_.Refresh();
    showServices();
    for (size_t row = 0; row < plots_.size(); ++row) {
        // plots_ and rates_ both go by channel row, not by sorted line, so sorting needs no
        // mapping here.
        const RateSeries& rates = rates_(static_cast<int>(row));
        plots_[row]->SetPoints(rates.Points(), RateSeries::Seconds);
        plots_[row]->SetLosses(rates.Losses());
    }
}
