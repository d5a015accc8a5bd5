#include "Main_Form.h"

#include "platform/Application.h"
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "platform/Winsock.h"

#include <QScreen>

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

    OnClick(Group1_Join_Button, &TMainForm::Group1_Join_ButtonClick);
    OnClick(Group2_Join_Button, &TMainForm::Group2_Join_ButtonClick);
    OnClick(Group3_Join_Button, &TMainForm::Group3_Join_ButtonClick);
    OnClick(Group1_Leave_Button, &TMainForm::Group1_Leave_ButtonClick);
    OnClick(Group2_Leave_Button, &TMainForm::Group2_Leave_ButtonClick);
    OnClick(Group3_Leave_Button, &TMainForm::Group3_Leave_ButtonClick);
    connect(File1, &QAction::triggered, this, [this] { Application->HandleEvent([this] { File1Click(File1); }); });

    FormCreate();
}

TMainForm::~TMainForm()
{
    WSACleanup();
}

// Centred once, when first shown, when the frame the window gets is known.
void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    if (const QScreen* display = screen())
        move(pos() + display->availableGeometry().center() - frameGeometry().center());
}

void TMainForm::OnClick(QAbstractButton* button, void (TMainForm::*handler)(TObject*))
{
    connect(button, &QAbstractButton::clicked, this,
        [this, button, handler] { Application->HandleEvent([&] { (this->*handler)(button); }); });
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

TMainForm::ChannelRow TMainForm::Row1()
{
    return {Group1_MC_Address_Edit, Group1_MC_Port_Edit, Group1_SRC_Address_Edit, Group1_IFNUM_Edit, Group1_Join_Button,
        Group1_Leave_Button, Group1_Thread};
}

TMainForm::ChannelRow TMainForm::Row2()
{
    return {Group2_MC_Address_Edit, Group2_MC_Port_Edit, Group2_SRC_Address_Edit, Group2_IFNUM_Edit, Group2_Join_Button,
        Group2_Leave_Button, Group2_Thread};
}

TMainForm::ChannelRow TMainForm::Row3()
{
    return {Group3_MC_Address_Edit, Group3_MC_Port_Edit, Group3_SRC_Address_Edit, Group3_IFNUM_Edit, Group3_Join_Button,
        Group3_Leave_Button, Group3_Thread};
}

void TMainForm::Group1_Join_ButtonClick(TObject*)
{
    StartChannel(Row1());
}

void TMainForm::Group2_Join_ButtonClick(TObject*)
{
    StartChannel(Row2());
}

void TMainForm::Group3_Join_ButtonClick(TObject*)
{
    StartChannel(Row3());
}

void TMainForm::Group1_Leave_ButtonClick(TObject*)
{
    StopChannel(Row1());
}

void TMainForm::Group2_Leave_ButtonClick(TObject*)
{
    StopChannel(Row2());
}

void TMainForm::Group3_Leave_ButtonClick(TObject*)
{
    StopChannel(Row3());
}

void TMainForm::StartChannel(const ChannelRow& row)
{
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
    if (row.Thread)
        worker->FollowOn(*row.Thread);
    worker->Resume();
    row.Thread = worker.release();
    row.Join->setEnabled(false);
    row.Leave->setEnabled(true);
}

void TMainForm::StopChannel(const ChannelRow& row)
{
    if (row.Thread) {
        row.Thread->Terminate();
        // The row now belongs to the next Join: the stopping worker must not show
        // it idle while a newer worker holds the channel.
        row.Thread->SetJoinButton(nullptr);
        row.Thread->SetLeaveButton(nullptr);
    }
    row.Join->setEnabled(true);
    row.Leave->setEnabled(false);
}

void TMainForm::File1Click(TObject*)
{
    close();
}

std::string TMainForm::GetErrorMessage(int code)
{
    return SystemErrorText(code);
}
