// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics module: posts over QNetworkAccessManager on a thread of
// its own, with low priority and a 3 s timeout.
#include "shell/telemetrypost.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

namespace brindlex {

namespace {

// Hands JSON bodies to a worker thread through a table of plain functions. start pairs a thread
// with a Sender that lives on it and returns both as one opaque handle, post queues a call to that
// Sender so the caller does not wait for the network, and stop ends the thread and frees the
// handle. No call may use a handle once stop has begun on it.
class Sender : public QObject {
public:
    explicit Sender(QString origin) : origin_(std::move(origin)) {}

    void post(const QString& path, const QByteArray& body) {
        // Created on the first post, not in the constructor, because the constructor runs on the
        // caller's thread and the manager must belong to the thread that uses it.
        if (!manager_) manager_ = new QNetworkAccessManager(this);
        QNetworkRequest request(QUrl(origin_ + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setPriority(QNetworkRequest::LowPriority);
        request.setTransferTimeout(3000);
        QNetworkReply* reply = manager_->post(request, body);
        // The reply frees itself on success, error or timeout alike.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    }

private:
    QString origin_;
    QNetworkAccessManager* manager_ = nullptr;
};

struct Posting {
    QThread thread;
    Sender* sender = nullptr;
};

void* start(const QString& origin) {
    auto* p = new Posting;
    p->thread.setObjectName(QStringLiteral("brindlex.telemetry"));
    p->sender = new Sender(origin);
    p->sender->moveToThread(&p->thread);
    // The Sender lives on the worker thread, so it is deleted there as that thread finishes.
    QObject::connect(&p->thread, &QThread::finished, p->sender, &QObject::deleteLater);
    p->thread.start(QThread::LowPriority);
    return p;
}

void post(void* handle, const QString& path, const QByteArray& body) {
    Sender* sender = static_cast<Posting*>(handle)->sender;
    // The lambda holds its own copies of path and body, as the caller's references may be gone
    // when it runs.
    QMetaObject::invokeMethod(sender, [sender, path, body] { sender->post(path, body); }, Qt::QueuedConnection);
}

void stop(void* handle) {
    auto* p = static_cast<Posting*>(handle);
    p->thread.quit();
    // A QThread must not be destroyed while running, so the wait comes before the delete.
    p->thread.wait();
    delete p;
}

}  // namespace

}  // namespace brindlex

extern "C" __attribute__((visibility("default"))) const void* brindlex_telemetry_functions() {
    static const brindlex::TelemetryFunctions table{brindlex::kTelemetryAbi, &brindlex::start, &brindlex::post,
                                                    &brindlex::stop};
    return &table;
}
