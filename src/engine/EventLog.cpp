#include "engine/EventLog.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>

EventLog::EventLog(QObject* parent)
    : QObject(parent)
{
}

void EventLog::Record(int row, const QString& what)
{
    assert(QThread::currentThread() == QCoreApplication::instance()->thread());
    assert(row == NoRow || (row >= 0 && row <= 2));
    QString line = FormatLine(QTime::currentTime(), row, what);
    if (lines_.size() == Capacity)
        lines_.pop_front();
    lines_.push_back(line);
    emit LineAdded(line);
}

QString EventLog::FormatLine(const QTime& at, int row, const QString& what)
{
    // A box's text spans lines; the log keeps one line per event.
    QString event = what;
    event.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    const QString time = at.toString(QStringLiteral("HH:mm:ss.zzz"));
    if (row == NoRow)
        return time + u' ' + event;
    return QStringLiteral("%1 CH%2 %3").arg(time, QString::number(row + 1), event);
}
