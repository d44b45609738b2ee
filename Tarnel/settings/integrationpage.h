// SPDX-License-Identifier: GPL-3.0-or-later
// IntegrationPage: the model of the "系统集成" settings page. On Linux
// Brindlex can be the default file manager: it takes inode/directory in the
// user's mimeapps.list (the handler before it kept in
// "fileViewerPreviousDesktopID") and writes the FileManager1 activation
// file; it starts at login through XDG autostart; and it gives the folder
// role back to the handler that held it, or to the system's default when
// that one is gone.
//
// Every state shown is read from the system, never assumed: after a switch
// the page reads again whether it took. Who holds org.freedesktop.FileManager1
// is asked of the bus without waiting; the answer arrives later (a newer
// question wins). Main thread only.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

namespace brindlex {

class IntegrationPage : public QObject {
    Q_OBJECT
public:
    // Asks who else holds FileManager1; `done` runs later on the main thread
    // with that program's name, or nothing. The bus by default (tests swap it).
    using OwnerAsker = std::function<void(QObject* context, std::function<void(std::optional<QString>)> done)>;
    static OwnerAsker& ownerAsker();

    explicit IntegrationPage(QObject* parent = nullptr);

    // brindlex.desktop is installed: the desktop can hand it folders.
    bool inApps() const { return inApps_; }
    bool fileViewer() const { return fileViewer_; }
    bool login() const { return login_; }
    // The program that holds FileManager1 while we are the default; empty
    // when none does (or it is us).
    QString otherOwner() const { return otherOwner_; }
    // The give-back button's title: the handler the role returns to.
    QString giveBackTitle() const;

    // Reads everything again (each time the page is shown).
    void refresh();
    // The switches: each stores the wish, applies it and shows what took.
    void setFileViewer(bool on);
    void setLogin(bool on);
    // Hands folders back: to the previous handler, else drops our default;
    // removes the activation file. Launch at login keeps its state.
    void giveBack();

signals:
    void changed();

private:
    void askOwner();

    bool inApps_ = false;
    bool fileViewer_ = false;
    bool login_ = false;
    QString otherOwner_;
    QString previousName_;
    int ownerGeneration_ = 0;
};

}  // namespace brindlex
