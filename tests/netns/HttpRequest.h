#pragma once

// One HTTP request served through the event loop, as a scraper makes it.

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>

struct HttpAnswer {
    int Status = 0;
    QByteArray Body;
};

// The answer, or status 0 and no body when none came within ten seconds.
inline HttpAnswer HttpRequest(const QByteArray& method, const QString& url)
{
    QNetworkAccessManager network;
    QNetworkRequest asked{QUrl(url)};
    QNetworkReply* reply = network.sendCustomRequest(asked, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return answer;
}
