#include "Application.h"

#include "platform/Thread.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

TApplication* Application = nullptr;

namespace {

// Long enough for every joined channel to be left, short enough that closing the
// window never seems to hang.
constexpr std::chrono::milliseconds threadShutdownBound{1500};

// What a person does to a window: pointing, clicking, typing, closing it.
bool isInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    case QEvent::Close:
        return event.spontaneous();
    default:
        return false;
    }
}

// Marks a box's widget and window, so input for them passes while boxes are open.
constexpr const char* boxProperty = "velmiraBox";

// Whether the receiver is a box, or part of one.
bool isBox(const QObject* receiver)
{
    if (const auto* widget = qobject_cast<const QWidget*>(receiver))
        return widget->window()->property(boxProperty).toBool();
    return receiver->property(boxProperty).toBool();
}

// The fields and buttons a person types into or presses.
bool isControl(const QObject* object)
{
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QAbstractButton*>(object);
}

// A field or button as screen readers get it: Qt's own interface, but
// unavailable while a box keeps its window from taking input, as the filter
// does for clicks and keys. Its enabled state, which the program sets, stays.
class BlockableControl : public QAccessibleInterface {
public:
    explicit BlockableControl(QAccessibleInterface* own)
        : control_(own->object())
        , own_(own)
    {
    }

    bool isValid() const override { return control_ && own_->isValid(); }
    QObject* object() const override { return control_; }
    QWindow* window() const override { return own_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        return own_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return own_->parent(); }
    QAccessibleInterface* child(int index) const override { return own_->child(index); }
    int childCount() const override { return own_->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override { return own_->indexOfChild(child); }
    QString text(QAccessible::Text t) const override { return own_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override
    {
        if (!blocked())
            own_->setText(t, text);
    }
    QRect rect() const override { return own_->rect(); }
    QAccessible::Role role() const override { return own_->role(); }
    QAccessible::State state() const override
    {
        QAccessible::State state = own_->state();
        if (blocked())
            state.disabled = true;
        return state;
    }
    QColor foregroundColor() const override { return own_->foregroundColor(); }
    QColor backgroundColor() const override { return own_->backgroundColor(); }
    void virtual_hook(int id, void* data) override { own_->virtual_hook(id, data); }
    // A screen reader's press or typing would go round the filter, so a blocked
    // control offers neither.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (blocked() && (type == QAccessible::ActionInterface || type == QAccessible::EditableTextInterface))
            return nullptr;
        return own_->interface_cast(type);
    }

private:
    bool blocked() const
    {
        const QObject* control = object();
        return control && Application && Application->InputBlockedFor(*control);
    }

    // Asked for even when Qt's cache deletes its interfaces, in any order.
    QPointer<QObject> control_;
    // Qt's cache owns it, as every interface it hands out.
    QAccessibleInterface* own_;
};

// Qt asks the latest factory first; this one asks Qt's own for the control's
// interface and wraps it.
QAccessibleInterface* blockableControl(const QString&, QObject* object)
{
    static bool askingQt = false;
    if (askingQt || !isControl(object))
        return nullptr;
    askingQt = true;
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
    askingQt = false;
    return own ? new BlockableControl(own) : nullptr;
}

// Tells screen readers that the controls outside the boxes changed availability.
void announceBlockChange()
{
    QAccessible::State changed;
    changed.disabled = true;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!isControl(widget) || isBox(widget) || !widget->isEnabled())
            continue;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    Application = this;
    installEventFilter(this);
    QAccessible::installFactory(blockableControl);
}

TApplication::~TApplication()
{
    StopThreads();
    delete mainForm_;
    Application = nullptr;
}

void TApplication::Initialize()
{
    // Lets the desktop match the window to its menu entry.
    setDesktopFileName(QStringLiteral("velmira"));
    // The window asks for a Windows Japanese font; let fontconfig fall back to the
    // Japanese gothic faces Debian ships.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
        {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")});
}

void TApplication::Run()
{
    if (mainForm_)
        mainForm_->show();
    exec();
    StopThreads();
}

void TApplication::StopThreads()
{
    closing_ = true;
    if (const size_t stuck = TThread::TerminateAllAndWait(threadShutdownBound); stuck > 0) {
        // A thread is stuck where it cannot see its stop flag: in a name lookup
        // that does not return, or waiting on a box. Tearing the application down
        // under it would let it touch freed widgets and the hand-over later, so end
        // here; the kernel drops whatever its socket still holds.
        std::fprintf(stderr, "velmira: %zu thread(s) did not end in time; ending without them\n", stuck);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    closing_ = false;
}

void TApplication::Terminate()
{
    QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

int TApplication::MessageBox(const char* text, const char* caption, unsigned flags)
{
    const MessageBoxRequest request{text, caption, flags, std::this_thread::get_id(), std::chrono::system_clock::now()};
    if (MessageBoxSeam)
        return MessageBoxSeam(request);
    if (closing_) {
        std::fprintf(stderr, "%s: %s\n", request.Caption.c_str(), OneLine(request.Text).c_str());
        return IDOK;
    }
    if (QThread::currentThread() == thread())
        return showBoxOnMainThread(request);

    // The box is opened on the main thread; only this thread waits for its answer.
    std::mutex mutex;
    std::condition_variable answered;
    bool dismissed = false;
    RunOnMainThread([&] {
        openBox(request, [&] {
            const std::lock_guard lock(mutex);
            dismissed = true;
            answered.notify_all();
        });
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return dismissed; });
    return IDOK;
}

int TApplication::showBoxOnMainThread(const MessageBoxRequest& request)
{
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    openBox(request, [waiting] {
        if (waiting)
            waiting->quit();
    });
    loop.exec();
    return IDOK;
}

// Each box has its own dismissal, so boxes of several threads never wait for
// each other, whatever order they are closed in. The boxes are not modal, since
// Qt's modal boxes block one another; the event filter keeps input from every
// other window instead, without greying it.
void TApplication::openBox(const MessageBoxRequest& request, const std::function<void()>& dismissed)
{
    const auto icon = (request.Flags & MB_ICONERROR) ? QMessageBox::Critical : QMessageBox::NoIcon;
    auto* box = new QMessageBox(icon, QString::fromStdString(request.Caption), QString::fromStdString(request.Text),
        QMessageBox::Ok, mainForm_);
    // The text may carry what the user typed; it is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // A title and a close button, as a message box has: nothing to minimise or maximise.
    // Openbox ignores the minimise bit and offers it for every dialog; as the box is
    // transient for the main window, it minimises the two together.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    box->setProperty(boxProperty, true);
    openBoxes_.push_back(box);
    if (openBoxes_.size() == 1)
        announceBlockChange();
    // Answered when the user closes the box, or when the box goes with its owner
    // at shutdown; whichever comes first, once.
    auto pending = std::make_shared<std::function<void()>>(dismissed);
    const auto answer = [this, pending, box] {
        if (!*pending)
            return;
        closeBox(box);
        std::exchange(*pending, nullptr)();
    };
    connect(box, &QDialog::finished, this, answer);
    connect(box, &QObject::destroyed, this, answer);
    box->show();
    box->windowHandle()->setProperty(boxProperty, true);
    if (OnBoxShown)
        OnBoxShown(request);
}

void TApplication::closeBox(QWidget* box)
{
    openBoxes_.erase(std::find(openBoxes_.begin(), openBoxes_.end(), box));
    if (openBoxes_.empty())
        announceBlockChange();
}

void TApplication::activateLatestBox()
{
    if (openBoxes_.empty())
        return;
    QWidget* box = openBoxes_.back();
    box->raise();
    box->activateWindow();
}

bool TApplication::InputBlockedFor(const QObject& object) const
{
    return !openBoxes_.empty() && !isBox(&object);
}

bool TApplication::eventFilter(QObject* receiver, QEvent* event)
{
    // A click on a blocked window, or the window manager, activated it: the
    // keyboard goes back to a box, so Return answers it. Later, once the
    // activation is through.
    if (!openBoxes_.empty() && event->type() == QEvent::WindowActivate && receiver->isWidgetType()
        && static_cast<QWidget*>(receiver)->isWindow() && !isBox(receiver))
        QMetaObject::invokeMethod(this, &TApplication::activateLatestBox, Qt::QueuedConnection);
    if (openBoxes_.empty() || !isInput(*event) || !(receiver->isWidgetType() || receiver->isWindowType())
        || isBox(receiver))
        return QApplication::eventFilter(receiver, event);
    // Taken here, so no shortcut acts on it either.
    event->accept();
    return true;
}

void TApplication::ShowException(const Exception& exception)
{
    std::string text = exception.Message;
    if (!text.empty() && text.back() != '.')
        text += '.';
    MessageBox(text.c_str(), Title.toStdString().c_str(), MB_ICONERROR);
}

void TApplication::HandleEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& exception) {
        ShowException(exception);
    } catch (const std::exception& exception) {
        ShowException(Exception(exception.what()));
    }
}
