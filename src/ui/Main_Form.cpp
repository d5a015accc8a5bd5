#include "Main_Form.h"

#include "Application.h"
#include "engine/EventText.h"
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "platform/Winsock.h"
#include "ui/WindowPlace.h"

#include <QIcon>
#include <QMessageBox>

#include <memory>

TMainForm* MainForm = nullptr;

namespace {

constexpr QSize clientArea{837, 129};

} // namespace

TMainForm::TMainForm()
{
    setupUi(this);
    // The designed face is a Windows font; the application maps it to a Japanese
    // gothic face, and the size is in pixels so the layout's metrics hold.
    QFont face = font();
    face.setPixelSize(12);
    setFont(face);
    // Labels keep their place and take the size of their caption in this face.
    for (TLabel* label : findChildren<TLabel*>())
        label->adjustSize();
    resize(clientArea.width(), clientArea.height() + menuBar()->sizeHint().height());
    // The installed theme's icon when there is one, so it matches the menu entry.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("velmira"), QIcon(QStringLiteral(":/icons/velmira.svg"))));
    rows_ = {{
        {Label5, Group1_MC_Address_Edit, Group1_MC_Port_Edit, Group1_SRC_Address_Edit, Group1_IFNUM_Edit,
            Group1_Join_Button, Group1_Leave_Button},
        {Label6, Group2_MC_Address_Edit, Group2_MC_Port_Edit, Group2_SRC_Address_Edit, Group2_IFNUM_Edit,
            Group2_Join_Button, Group2_Leave_Button},
        {Label7, Group3_MC_Address_Edit, Group3_MC_Port_Edit, Group3_SRC_Address_Edit, Group3_IFNUM_Edit,
            Group3_Join_Button, Group3_Leave_Button},
    }};
    NameForScreenReaders();
    ChannelStatusLights::Labels labels{};
    ChannelStatusLights::IfnumEdits ifnumEdits{};
    for (size_t index = 0; index < rows_.size(); ++index) {
        labels[index] = rows_[index].Name;
        ifnumEdits[index] = rows_[index].Ifnum;
    }
    statusLights_ = new ChannelStatusLights(this, board_, labels, ifnumEdits);
    statusLights_->OnDoubleClick = [this] { Channels1Click(nullptr); };

    OnClick(Group1_Join_Button, 0, &TMainForm::Group1_Join_ButtonClick);
    OnClick(Group2_Join_Button, 1, &TMainForm::Group2_Join_ButtonClick);
    OnClick(Group3_Join_Button, 2, &TMainForm::Group3_Join_ButtonClick);
    OnClick(Group1_Leave_Button, 0, &TMainForm::Group1_Leave_ButtonClick);
    OnClick(Group2_Leave_Button, 1, &TMainForm::Group2_Leave_ButtonClick);
    OnClick(Group3_Leave_Button, 2, &TMainForm::Group3_Leave_ButtonClick);
    OnTrigger(File1, &TMainForm::File1Click);
    OnTrigger(AboutVelmira1, &TMainForm::AboutVelmira1Click);
    OnTrigger(Channels1, &TMainForm::Channels1Click);

    FormCreate();
}

TMainForm::~TMainForm()
{
    // The monitor's window shows the rows and the log, which go before it would.
    delete monitor_;
    WSACleanup();
}

// Centred once, when first shown, when the frame the window gets is known. The
// client area keeps its designed size; on a screen too small for it the rows'
// left edge and the menu stay on the screen.
void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    KeepOnScreen(*this, true);
}

// A screen reader hears each field and button by its row and column, as
// "CH2 Source Address" or "CH1 Join"; what is shown stays as designed.
void TMainForm::NameForScreenReaders()
{
    for (const Row& row : rows_) {
        const QString channel = row.Name->text() + QLatin1Char(' ');
        row.Address->setAccessibleName(channel + Label1->text());
        row.Port->setAccessibleName(channel + Label2->text());
        row.Source->setAccessibleName(channel + Label3->text());
        row.Ifnum->setAccessibleName(channel + Label4->text());
        row.Join->setAccessibleName(channel + row.Join->text());
        row.Leave->setAccessibleName(channel + row.Leave->text());
    }
}

void TMainForm::OnClick(QAbstractButton* button, int index, void (TMainForm::*handler)(TObject*))
{
    connect(button, &QAbstractButton::clicked, this, [this, button, index, handler] {
        recorder_.Handle(index, [&] { Application->HandleEvent([&] { (this->*handler)(button); }); });
    });
}

void TMainForm::OnTrigger(QAction* item, void (TMainForm::*handler)(TObject*))
{
    connect(item, &QAction::triggered, this,
        [this, item, handler] { Application->HandleEvent([&] { (this->*handler)(item); }); });
}

void TMainForm::FormCreate()
{
    Group1_Join_Button->setEnabled(true);
    Group2_Join_Button->setEnabled(true);
    Group3_Join_Button->setEnabled(true);
    Group1_Leave_Button->setEnabled(false);
    Group2_Leave_Button->setEnabled(false);
    Group3_Leave_Button->setEnabled(false);

    WSADATA data;
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) {
        const std::string text
            = Format("WSAStartup() failed with error:%d\n%s", result, FormatArg(GetErrorMessage(result)));
        Application->MessageBox(text.c_str(), "WAStartup() Error", MB_ICONERROR);
        Application->Terminate();
    }
}

void TMainForm::Group1_Join_ButtonClick(TObject*)
{
    StartChannel(0);
}

void TMainForm::Group2_Join_ButtonClick(TObject*)
{
    StartChannel(1);
}

void TMainForm::Group3_Join_ButtonClick(TObject*)
{
    StartChannel(2);
}

void TMainForm::Group1_Leave_ButtonClick(TObject*)
{
    StopChannel(0);
}

void TMainForm::Group2_Leave_ButtonClick(TObject*)
{
    StopChannel(1);
}

void TMainForm::Group3_Leave_ButtonClick(TObject*)
{
    StopChannel(2);
}

// The row keeps a reference to its latest worker, without owning it: the worker
// frees itself when it ends.
void TMainForm::StartChannel(int index)
{
    const Row& row = rows_[static_cast<size_t>(index)];
    log_.Record(
        index, EventText::JoinPressed(row.Source->text(), row.Address->text(), row.Port->text(), row.Ifnum->text()));
    // Owned here until it runs, so a worker whose IF-ID does not convert, or whose
    // thread cannot start, is freed.
    auto worker = std::make_unique<TMC_Thread>(true);
    worker->FreeOnTerminate = true;
    worker->SetMC_Address(row.Address->text().toStdString());
    worker->SetMC_Port(row.Port->text().toStdString());
    worker->SetSRC_Address(row.Source->text().toStdString());
    worker->SetIFNUM(StrToInt(row.Ifnum->text().toStdString()));
    worker->SetJoinButton(row.Join);
    worker->SetLeaveButton(row.Leave);
    board_.Row(index).Start(*worker);
    worker->Resume();
    worker.release();
    row.Join->setEnabled(false);
    row.Leave->setEnabled(true);
}

void TMainForm::StopChannel(int index)
{
    const Row& row = rows_[static_cast<size_t>(index)];
    log_.Record(index, EventText::LeavePressed());
    board_.Row(index).Stop();
    row.Join->setEnabled(true);
    row.Leave->setEnabled(false);
}

void TMainForm::File1Click(TObject*)
{
    close();
}

void TMainForm::Channels1Click(TObject*)
{
    if (!monitor_) {
        monitor_ = new MonitorWindow([this](int row) { return board_.Status(row); },
            [this](int row) -> const RateSeries& { return board_.Row(row).Rates(); }, log_, this);
        // The status moves on only when the board reads it, about once a second,
        // or when a row changes: the window reads it then and never in between.
        connect(&board_, &ChannelStatusBoard::Refreshed, monitor_, &MonitorWindow::StatusChanged);
    }
    monitor_->Open();
}

void TMainForm::AboutVelmira1Click(TObject*)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Velmira"),
        QStringLiteral("Velmira " VELMIRA_VERSION "\n\n"
                       "Joins and leaves IPv6 source-specific multicast channels by hand, so that the host's "
                       "MLDv2 reports can be tested on real links.\n\n"
                       "Licence: MIT. Copyright 2026 Velmira developers."),
        QMessageBox::Ok, this);
    box->setIconPixmap(windowIcon().pixmap(64));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

std::string TMainForm::GetErrorMessage(int code)
{
    return SystemErrorText(code);
}
