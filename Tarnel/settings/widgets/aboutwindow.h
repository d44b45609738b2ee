// SPDX-License-Identifier: GPL-3.0-or-later
// AboutWindow: the About window, 400 by 470 and fixed: the icon, name,
// version, tagline, the licence notice with the notices file, the site,
// privacy and feedback links, and the diagnostic line, copied with a click.
// One window at a time; a change of the interface language builds it anew.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QUrl>

class QPushButton;

namespace brindlex {

class AboutCopyState;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // Opens a link or file; the desktop's handler by default (tests swap it).
    using Opener = std::function<void(const QUrl&)>;
    static Opener& opener();

    explicit AboutWindow(QWidget* parent = nullptr);

    static AboutWindow* showShared();
    static AboutWindow* shared();
    static void languageChanged();

    QPushButton* diagnosticButton() const { return diagnostic_; }
    void rebuild();

private:
    void build();
    void showCopyState();

    AboutCopyState* state_ = nullptr;
    QPushButton* diagnostic_ = nullptr;
    QString line_;
};

}  // namespace brindlex
