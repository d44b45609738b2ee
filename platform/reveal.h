// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's "show these files in the file manager" requests:
// org.freedesktop.FileManager1 on the session bus.
//
// FileManager1Service exports ShowItems, ShowFolders and ShowItemProperties
// at /org/freedesktop/FileManager1 and takes the bus name only while it is
// free: it never queues for the name and never replaces an owner. Only
// When the name's owner goes away later, the service takes the name if
// setTakesFreedName()'s test says so (the default file manager does). Only
// file:// URIs are taken, as byte paths; anything else is dropped. Each
// request comes out as a Qt signal on the thread that owns the object.
// Without a session bus the service is simply not registered.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

class FileManager1Service : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.freedesktop.FileManager1";
    static constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";

    explicit FileManager1Service(QObject* parent = nullptr);
    ~FileManager1Service() override;

    // Exports the object and asks for the name without replacing anyone.
    // True when the name is ours.
    bool registerOnSessionBus();
    bool registered() const { return registered_; }
    // Asked whenever another owner gives the name up while it is not ours:
    // true takes it. Set before registerOnSessionBus().
    void setTakesFreedName(std::function<bool()> wanted) { takesFreedName_ = std::move(wanted); }

    // Another program holding the name: its process id and its name as the
    // kernel knows it (/proc/<pid>/comm).
    struct Owner {
        quint32 pid = 0;
        QString command;
    };
    // Asks the session bus who holds the name, without waiting for it:
    // `done` runs later, on the thread of `context` (never after `context`
    // is gone), with the owner, or nothing when the name is free, held by
    // this process, or there is no session bus.
    static void askOtherOwner(QObject* context, std::function<void(std::optional<Owner>)> done);

    // The byte paths of the file URIs among `uris`, in order.
    static QList<QByteArray> pathsOfFileUris(const QStringList& uris);

signals:
    void showItemsRequested(const QList<QByteArray>& paths);
    void showFoldersRequested(const QList<QByteArray>& paths);
    void showItemPropertiesRequested(const QList<QByteArray>& paths);

private:
    class Adaptor;
    Adaptor* adaptor_ = nullptr;
    bool registered_ = false;
    bool watching_ = false;
    std::function<bool()> takesFreedName_;
};

// Asks the program that owns org.freedesktop.FileManager1, when that is
// another process, to show the item's properties (ShowItemProperties, sent
// without waiting for the answer). False without a session bus, without
// an owner, when the owner is this process, or when the request cannot be
// sent.
bool showItemPropertiesElsewhere(const QByteArray& path);

}  // namespace platform
