// SPDX-License-Identifier: GPL-3.0-or-later
// FileManager1 over QtDBus (see platform/reveal.h).
#include "platform/reveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>

#include <unistd.h>

#include "platform/pathtext.h"

namespace platform {

// The exported object: its slots are the interface's methods.
class FileManager1Service::Adaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The owner is also the QObject parent, so it deletes this object and owner_ stays valid for
    // the adaptor's life.
    explicit Adaptor(FileManager1Service* owner) : QObject(owner), owner_(owner) {}

public slots:
    // Slots are exported by name and signature, so renaming one or changing its parameters changes
    // the method that bus clients call.
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        emit owner_->showItemsRequested(pathsOfFileUris(uris));
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        emit owner_->showFoldersRequested(pathsOfFileUris(uris));
    }
    void ShowItemProperties(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        emit owner_->showItemPropertiesRequested(pathsOfFileUris(uris));
    }

private:
    FileManager1Service* owner_;
};

FileManager1Service::FileManager1Service(QObject* parent) : QObject(parent), adaptor_(new Adaptor(this)) {}

// An instance that never got the name leaves the bus alone. Otherwise the name goes first, so that
// clients stop finding the service before its object disappears.
FileManager1Service::~FileManager1Service() {
    if (!registered_) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(kServiceName));
    bus.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool FileManager1Service::registerOnSessionBus() {
    if (registered_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // The watcher is set up before the attempt below, so a name held by another program still
    // leaves a retry in place. watching_ keeps repeated calls from adding a second one.
    if (!watching_ && takesFreedName_) {
        watching_ = true;
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kServiceName), bus,
                                                QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            // The callback is asked again at the moment the name falls free, since its answer may
            // have changed since the watch began.
            if (!registered_ && takesFreedName_ && takesFreedName_()) registerOnSessionBus();
        });
    }
    // The object is exported before the name is requested, so a client that sees the name can call
    // it at once.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), adaptor_, QDBusConnection::ExportAllSlots))
        return false;
    // Without queueing, a taken name is an immediate refusal and not a place in line. Refusing
    // replacement keeps another program from taking the name over later.
    auto reply = bus.interface()->registerService(QString::fromLatin1(kServiceName),
                                                  QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // The export is undone because a later attempt could not register an object on a path
        // still in use.
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    registered_ = true;
    return true;
}

void FileManager1Service::askOtherOwner(QObject* context, std::function<void(std::optional<Owner>)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that done runs after this function has returned, as it does when the bus
        // answers.
        QMetaObject::invokeMethod(context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionUnixProcessID"));
    ask << QString::fromLatin1(kServiceName);
    // The context owns the watcher, so destroying it before the answer, or before the 5000 ms
    // limit, means done is not called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 5000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        watcher->deleteLater();
        QDBusPendingReply<quint32> reply = *watcher;
        // An error covers a name without an owner as well as a timeout. Our own pid means that
        // this process holds the name, so there is no other owner to report.
        if (reply.isError() || reply.value() == quint32(::getpid())) return done(std::nullopt);
        Owner owner;
        owner.pid = reply.value();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(owner.pid));
        if (comm.open(QIODevice::ReadOnly)) owner.command = QString::fromUtf8(comm.readAll()).trimmed();
        // The process may have ended or its name may be unreadable. The pid then stands in, so pid
        // 4321 is reported as "4321" and the command is not left empty.
        if (owner.command.isEmpty()) owner.command = QString::number(owner.pid);
        done(owner);
    });
}

// Entries that yield no path are dropped, so the result can be shorter than the input and
// positions need not correspond.
QList<QByteArray> FileManager1Service::pathsOfFileUris(const QStringList& uris) {
    QList<QByteArray> out;
    for (const QString& u : uris)
        if (auto p = fileUriPath(u.toStdString())) out.append(QByteArray::fromStdString(*p));
    return out;
}

bool showItemPropertiesElsewhere(const QByteArray& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString name = QString::fromLatin1(FileManager1Service::kServiceName);
    // Asked first because a message to an unowned name can make the bus start a service for it.
    const auto owned = bus.interface()->isServiceRegistered(name);
    if (!owned.isValid() || !owned.value()) return false;
    const auto pid = bus.interface()->servicePid(name);
    // If this process holds the name, the call would come back to our own adaptor.
    if (pid.isValid() && pid.value() == static_cast<uint>(::getpid())) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(FileManager1Service::kObjectPath),
                                                       name, QStringLiteral("ShowItemProperties"));
    call << QStringList{QString::fromStdString(fileUriOfPath(path.toStdString()))} << QString();
    // True means the message was queued for sending. No reply is awaited, so a refusal by the
    // other program goes unnoticed.
    return bus.send(call);
}

}  // namespace platform

#include "reveal.moc"
