// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting to servers and ejecting volumes: both report in the window's
// status line, keep the volume list current and move panes (a mounted share
// is entered in the active pane; panes on a volume being ejected go home
// first). The blocking GIO calls (and the share names they read) run on the
// network pool; results come back to the main thread in the order they were
// posted.
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include "browser/shares.h"
#include "browserstate/browserstate.h"
#include "browserstate/listingpool.h"
#include "browserstate/panestate.h"
#include "common/display.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "platform/netmount.h"
#include "platform/volumes.h"

namespace brindlex {

namespace {

constexpr auto kMountDeadline = std::chrono::seconds(60);
constexpr auto kEjectDeadline = std::chrono::seconds(20);

QString unavailableText(platform::NetmountUnavailable why) {
    return Lq("无法连接服务器：%@", why == platform::NetmountUnavailable::noSessionBus ? Lq("没有会话总线") : Lq("没有安装 gvfs"));
}

}  // namespace

void PaneState::dropWatcher() {
    if (!watcher_) return;
    watcher_->cancel();
    watcher_.reset();
}

void BrowserState::connectToServer(const QString& typed, const std::optional<QString>& user,
                                   const std::optional<QString>& password) {
    const ServerAddress a = parseServerAddress(typed);
    switch (a.kind) {
    case ServerAddress::Kind::empty:
        return;
    case ServerAddress::Kind::rejected:
        setStatus(Lq("地址格式不对（例：smb://192.168.1.2/共享）"));
        return;
    case ServerAddress::Kind::unsupported:
        setStatus(Lq("不支持这种地址：%@", a.normalised));
        return;
    case ServerAddress::Kind::ok:
        break;
    }
    // Remembered before the attempt, so failed attempts are remembered too;
    // never with a password.
    platform::Defaults& defaults = platform::Defaults::standard();
    QStringList recent;
    for (const std::string& s : defaults.texts("recentServers").value_or(std::vector<std::string>{}))
        recent.append(QString::fromStdString(s));
    std::vector<std::string> stored;
    for (const QString& s : rememberServer(recent, a.normalised)) stored.push_back(s.toStdString());
    defaults.setTexts("recentServers", stored);

    setStatus(Lq("正在连接 %@…", a.host.isEmpty() ? a.normalised : a.host));
    std::optional<std::string> u, p;
    if (user && !user->isEmpty()) u = user->toStdString();
    else if (!a.user.isEmpty()) u = a.user.toStdString();
    if (password) p = password->toStdString();
    else if (a.password) p = a.password->toStdString();
    QPointer<BrowserState> self(this);
    const QString host = a.host;
    networkPool().start([self, uri = a.gioUri.toStdString(), u, p, host] {
        const platform::MountOutcome r = platform::mountShare(uri, u, p, kMountDeadline);
        postToMain([self, r, host] {
            if (self) self->finishConnect(r, host);
        });
    });
}

void BrowserState::finishConnect(const platform::MountOutcome& r, const QString& host) {
    refreshVolumes();
    if (r.unavailable != platform::NetmountUnavailable::none) {
        setStatus(unavailableText(r.unavailable));
        return;
    }
    if (!r.ok) {
        setStatus(connectErrorText(r.gioErrorCode, r.passwordRejected));
        return;
    }
    if (!r.folder) {
        setStatus(Lq("已连接 %@，但无法进入（没有本地文件夹）", host));
        return;
    }
    const QByteArray folder = QByteArray::fromStdString(r.folder->native());
    const QByteArray mountFolder = standardizedFolder(folder);
    if (!host.isEmpty()) setConnectedServerHost(QString::fromUtf8(mountFolder), host);
    activePane()->navigate(mountFolder, {.pushHistory = true});
    setStatus(Lq("已连接 %@", QFile::decodeName(mountFolder.mid(mountFolder.lastIndexOf('/') + 1))));
}

void BrowserState::eject(const QByteArray& volumeRoot) {
    const QByteArray root = standardizedFolder(volumeRoot);
    const QByteArray home = window_->homeFolder ? window_->homeFolder() : QFile::encodeName(QDir::homePath());
    const QList<PaneSlot> all = slots_;  // navigation saves the session, which reads the slots
    for (const PaneSlot& slot : all) {
        for (const PanePtr& pane : slot.tabs) {
            const QByteArray& c = pane->current();
            if (c != root && !c.startsWith(root == "/" ? root : root + '/')) continue;
            pane->dropWatcher();
            pane->navigate(home);
        }
    }
    QPointer<BrowserState> self(this);
    auto unmount = window_->unmountVolume;
    networkPool().start([self, root, unmount, name = folderDisplayName(root)]() mutable {
        // A gvfs share goes by its GIO name, any other volume by its folder's
        // name; GIO's answer may take a while, so it is asked here.
        for (const platform::ShareMount& m : platform::shareMounts())
            if (m.folder.native() == root.toStdString() && !m.name.empty()) name = QString::fromStdString(m.name);
        postToMain([self, name] {
            if (self) self->setStatus(Lq("正在推出 %@…", name));
        });
        bool ok = false;
        if (unmount) {
            ok = unmount(root);
        } else {
            std::string device;
            if (auto m = platform::mountContaining(platform::readMountTable(), root.toStdString());
                m && m->mountPoint == root.toStdString())
                device = m->source;
            ok = platform::unmountVolume(root.toStdString(), device, kEjectDeadline).ok;
        }
        postToMain([self, ok, name] {
            if (!self) return;
            self->refreshVolumes();
            self->setStatus(ok ? Lq("已推出 %@", name) : Lq("无法推出 %@（可能仍有文件被占用）", name));
        });
    });
}

}  // namespace brindlex
