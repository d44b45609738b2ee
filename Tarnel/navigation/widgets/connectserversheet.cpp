// SPDX-License-Identifier: GPL-3.0-or-later
// The connect-to-server sheet.
#include "navigation/widgets/connectserversheet.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/shares.h"
#include "browserstate/browserstate.h"
#include "common/loctext.h"
#include "navigation/widgets/sheetlayout.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {
// Collects a server address and optional credentials and hands them to BrowserState. The scheme
// buttons and recent rows only rewrite the address field, whose textChanged signal runs
// updateButton() to enable or disable the connect button. That button and Return in the address
// field both lead to submit(), which acts once and accepts the dialog. Closing goes through
// done(), which empties the password field before the window's flag is cleared.
constexpr int kFieldWidth = 400;
}  // namespace

const QStringList& ConnectServerSheet::schemes() {
    // Built on the first call and then shared. The constructor divides the row's width by the size
    // of this list, so it must not become empty.
    static const QStringList list{"smb://", "afp://", "https://", "ftp://", "nfs://", "sftp://"};
    return list;
}

QString ConnectServerSheet::withScheme(const QString& address, const QString& scheme) {
    const QString rest = address.contains(QLatin1String("://")) ? address.split(QLatin1String("://")).last() : address;
    return scheme + rest;
}

QStringList ConnectServerSheet::listedRecents(const QStringList& stored) {
    QStringList out;
    for (const QString& s : stored) {
        // Takes entries from the front in stored order, so of six stored addresses the sixth is
        // left out.
        if (out.size() >= recentRows) break;
        const ServerAddress a = parseServerAddress(s);
        // A password never shows: an entry that parses is listed in its
        // normalised form, which has none.
        out.append(a.kind == ServerAddress::Kind::ok ? a.normalised : s);
    }
    return out;
}

ConnectServerSheet::ConnectServerSheet(BrowserState& state, QWidget* parent) : QDialog(parent), state_(state) {
    setWindowTitle(Lq("连接服务器"));
    setWindowModality(Qt::WindowModal);
    auto* column = sheetColumn(this, Lq("连接服务器"));
    auto* note = new QLabel(Lq("SMB / AFP / NFS / FTP / SFTP / WebDAV 由系统的 gvfs 挂载；密码只交给这一次挂载，不会保存。"), this);
    note->setWordWrap(true);
    note->setFixedWidth(kFieldWidth);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    // The scheme buttons share the fields' width: at their natural width
    // the row stood out past the fields and the note.
    constexpr int spacing = 6;
    auto* schemeRow = new QHBoxLayout;
    schemeRow->setSpacing(spacing);
    // Made before the scheme buttons although it sits below them; Qt's default tab order follows
    // creation, so the address comes ahead of them.
    address_ = new QLineEdit(this);
    // Six buttons have five gaps: (400 - 6 * 5) / 6 = 61 in whole pixels. The buttons and gaps
    // then fill 396, and the stretch at the end takes up the remaining 4.
    const int buttonWidth = (kFieldWidth - spacing * (int(schemes().size()) - 1)) / int(schemes().size());
    for (const QString& scheme : schemes()) {
        auto* b = new QPushButton(QString(scheme).remove(QLatin1String("://")), this);
        b->setFixedWidth(buttonWidth);
        // Keeps Return from pressing a scheme button instead of connecting.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, scheme] { address_->setText(withScheme(address_->text(), scheme)); });
        schemeRow->addWidget(b);
        schemes_.append(b);
    }
    schemeRow->addStretch(1);
    column->addLayout(schemeRow);

    address_->setFixedWidth(kFieldWidth);
    address_->setPlaceholderText(Lq("smb://192.168.1.2/共享 或 https://dav.example.com/files"));
    column->addWidget(address_);
    user_ = new QLineEdit(this);
    user_->setFixedWidth(kFieldWidth);
    user_->setPlaceholderText(Lq("用户名（可选）"));
    column->addWidget(user_);
    password_ = new QLineEdit(this);
    password_->setFixedWidth(kFieldWidth);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(Lq("密码"));
    column->addWidget(password_);

    QStringList stored;
    // A setting that is absent counts as an empty list, and then neither the heading nor the rows
    // are made.
    for (const std::string& s : platform::Defaults::standard().texts("recentServers").value_or(std::vector<std::string>{}))
        stored.append(QString::fromStdString(s));
    const QStringList listed = listedRecents(stored);
    if (!listed.isEmpty()) {
        auto* heading = new QLabel(Lq("最近"), this);
        heading->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(heading);
        for (const QString& a : listed) {
            auto* row = new QPushButton(QIcon::fromTheme(QStringLiteral("document-open-recent")), a, this);
            row->setFlat(true);
            row->setAutoDefault(false);
            row->setStyleSheet(QStringLiteral("text-align: left;"));
            // Captures the text as listed, not as stored, so a click fills in exactly what the row
            // shows.
            connect(row, &QPushButton::clicked, this, [this, a] { address_->setText(a); });
            column->addWidget(row);
            recents_.append(row);
        }
    }
    connect_ = sheetButtons(this, column, Lq("连接"));
    connect(connect_, &QPushButton::clicked, this, &ConnectServerSheet::submit);
    // The dialog may also answer the same Return by clicking its default button; submit() lets
    // only the first of the two through.
    connect(address_, &QLineEdit::returnPressed, this, &ConnectServerSheet::submit);
    connect(address_, &QLineEdit::textChanged, this, &ConnectServerSheet::updateButton);
    // The empty field has sent no textChanged yet, so the first state is set by hand.
    updateButton();
    connect(&state_, &BrowserState::showConnectServerChanged, this, [this] {
        if (!state_.showConnectServer() && isVisible()) reject();
    });
}

// Trims spaces and tabs from a copy, only to decide whether anything was typed; the field keeps
// its text. Three spaces leave the button disabled, " nas " enables it.
void ConnectServerSheet::updateButton() {
    QString a = address_->text();
    while (!a.isEmpty() && (a.front() == u' ' || a.front() == u'\t')) a.remove(0, 1);
    while (!a.isEmpty() && (a.back() == u' ' || a.back() == u'\t')) a.chop(1);
    connect_->setEnabled(!a.isEmpty());
}

void ConnectServerSheet::submit() {
    if (submitted_) return;  // one Return submits once
    // Not reset anywhere, since a sheet serves one showing.
    submitted_ = true;
    // Read before accept(), which runs done() and empties the password field.
    const QString user = user_->text(), password = password_->text();
    // An empty field is passed as nullopt, so "not given" stays distinct from an empty name or
    // password.
    state_.connectToServer(address_->text(), user.isEmpty() ? std::nullopt : std::optional(user),
                           password.isEmpty() ? std::nullopt : std::optional(password));
    accept();
}

// Runs for connecting and cancelling alike. The password goes first, then the dialog hides, and
// the flag comes last so that its change handler sees a hidden sheet and does nothing.
void ConnectServerSheet::done(int result) {
    password_->clear();
    QDialog::done(result);
    state_.setShowConnectServer(false);
}

}  // namespace brindlex
