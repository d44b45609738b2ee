// SPDX-License-Identifier: GPL-3.0-or-later
// The connect-to-server sheet: an address with quick scheme buttons, an
// optional user name and password, and up to five recent addresses. It
// hands the three to BrowserState::connectToServer and closes at once. The
// password lives only in its field: it is cleared when the sheet closes and
// goes nowhere but the mount operation; a recent address that carries
// user:password@ is listed and filled without the password. Window-modal,
// made anew for every showing; closes itself by clearing the window's flag.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

class BrowserState;

class ConnectServerSheet : public QDialog {
    Q_OBJECT
public:
    explicit ConnectServerSheet(BrowserState& state, QWidget* parent = nullptr);

    QLineEdit* addressField() const { return address_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* connectButton() const { return connect_; }
    QList<QPushButton*> schemeButtons() const { return schemes_; }
    QList<QPushButton*> recentButtons() const { return recents_; }

    // The schemes offered, in order.
    static const QStringList& schemes();
    // The address with its scheme replaced by (or prefixed with) `scheme`.
    static QString withScheme(const QString& address, const QString& scheme);
    // The remembered addresses as listed: at most five, never a password.
    static QStringList listedRecents(const QStringList& stored);
    static constexpr int recentRows = 5;

    void done(int result) override;

private:
    void submit();
    void updateButton();
    BrowserState& state_;
    QLineEdit* address_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* connect_;
    QList<QPushButton*> schemes_;
    QList<QPushButton*> recents_;
    bool submitted_ = false;
};

}  // namespace brindlex
