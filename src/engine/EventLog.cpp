/*
 * Turns events into stamped lines, keeps the newest in memory and announces each one. The overload
 * without a time takes the present moment and passes it to the other, which stores the line before
 * it emits LineAdded, so a listener already finds it in Lines().
 */
#include "engine/EventLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cassert>

EventLog::EventLog(QObject* parent)
    : QObject(parent)
{
}

void EventLog::Record(int row, const QString& what)
{
    Record(row, what, std::chrono::system_clock::now());
}

void EventLog::Record(int row, const QString& what, std::chrono::system_clock::time_point at)
{
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    assert(row == NoRow || row >= 0);
    const qint64 milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    QString line = FormatLine(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), row, what);
    // The oldest line goes before the new one comes, so the deque never grows past Capacity.
    if (lines_.size() == Capacity)
        lines_.pop_front();
    lines_.push_back(line);
    emit LineAdded(line);
}

QString EventLog::FormatLine(const QTime& at, int row, const QString& what)
{
    // A box's text spans lines; the log keeps one line per event.
    QString event = what;
    // The pair is replaced first, so "\r\n" gives one space and not two.
    event.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    const QString time = at.toString(QStringLiteral("HH:mm:ss.zzz"));
    if (row == NoRow)
        return time + u' ' + event;
    // This form of arg() fills the places in one pass, so a "%1" within the event's text stays as
    // it is.
    return QStringLiteral("%1 CH%2 %3").arg(time, QString::number(row + 1), event);
}
