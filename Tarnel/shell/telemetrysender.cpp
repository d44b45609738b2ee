// SPDX-License-Identifier: GPL-3.0-or-later
// Usage statistics over QNetworkAccessManager on a worker thread.
#include "shell/telemetrysender.h"

#include <memory>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include "common/telemetry.h"

#ifndef BRINDLEX_TELEMETRY_ORIGIN
#define BRINDLEX_TELEMETRY_ORIGIN ""
#endif

namespace brindlex {

namespace {

class Sender : public QObject {
public:
    explicit Sender(QString origin) : origin_(std::move(origin)) {}

    void post(const QString& path, const QByteArray& body) {
        if (!manager_) manager_ = new QNetworkAccessManager(this);
        QNetworkRequest request(QUrl(origin_ + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setPriority(QNetworkRequest::LowPriority);
        request.setTransferTimeout(3000);
        QNetworkReply* reply = manager_->post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    QString origin_;
    QNetworkAccessManager* manager_ = nullptr;
};

QThread* gThread = nullptr;
Sender* gSender = nullptr;

}  // namespace

QString telemetryOrigin() { return QStringLiteral(BRINDLEX_TELEMETRY_ORIGIN); }

void installTelemetrySender(const QString& origin) {
    removeTelemetrySender();
    if (origin.isEmpty() || !QCoreApplication::instance()) return;
    gThread = new QThread;
    gThread->setObjectName(QStringLiteral("brindlex.telemetry"));
    gSender = new Sender(origin);
    gSender->moveToThread(gThread);
    QObject::connect(gThread, &QThread::finished, gSender, &QObject::deleteLater);
    gThread->start(QThread::LowPriority);
    Sender* sender = gSender;
    Telemetry::setSink([sender](const std::string& path, const std::string& body) {
        QString p = QString::fromStdString(path);
        QByteArray b = QByteArray::fromStdString(body);
        QMetaObject::invokeMethod(sender, [sender, p, b] { sender->post(p, b); }, Qt::QueuedConnection);
    });
}

void removeTelemetrySender() {
    Telemetry::setSink({});
    if (!gThread) return;
    gThread->quit();
    gThread->wait();
    delete gThread;
    gThread = nullptr;
    gSender = nullptr;
}

}  // namespace brindlex
