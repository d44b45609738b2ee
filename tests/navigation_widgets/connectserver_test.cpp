// SPDX-License-Identifier: GPL-3.0-or-later
// The connect-to-server sheet offscreen: the Connect button while blank,
// scheme buttons, five of eight recents without their passwords, one Return
// submitting once, empty fields on reopening, and the password in neither
// the defaults file nor the status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "navigation/widgets/connectserversheet.h"
#include "platform/defaults.h"
#include "support.h"

using namespace brindlex;
using namespace bxtest;

namespace {

void storeRecents(const std::vector<std::string>& list) {
    platform::Defaults::standard().setTexts("recentServers", list);
}

}  // namespace

TEST(ConnectServer, SchemesAndTheConnectButton) {
    EXPECT_EQ(ConnectServerSheet::withScheme("smb://server/share", "afp://"), QString("afp://server/share"));
    EXPECT_EQ(ConnectServerSheet::withScheme("server/share", "smb://"), QString("smb://server/share"));
    EXPECT_EQ(ConnectServerSheet::withScheme("", "nfs://"), QString("nfs://"));
    EXPECT_EQ(ConnectServerSheet::withScheme("a://b://c", "ftp://"), QString("ftp://c"));

    Rig rig;
    rig.makeWindow();
    storeRecents({});
    ConnectServerSheet sheet(*rig.window);
    sheet.show();
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    QTest::keyClicks(sheet.addressField(), " \t ");
    EXPECT_FALSE(sheet.connectButton()->isEnabled()) << "blanks and tabs count as empty";
    QTest::keyClicks(sheet.addressField(), "x");
    EXPECT_TRUE(sheet.connectButton()->isEnabled());
    EXPECT_TRUE(sheet.recentButtons().isEmpty());
    sheet.addressField()->setText("smb://server/share");
    sheet.schemeButtons()[1]->click();
    EXPECT_EQ(sheet.addressField()->text(), QString("afp://server/share"));
}

TEST(ConnectServer, FiveRecentsWithoutPasswords) {
    std::vector<std::string> eight{"smb://alice:hunter2@nas/home"};
    for (int i = 1; i < 8; ++i) eight.push_back("smb://host" + std::to_string(i) + "/s");
    storeRecents(eight);
    EXPECT_EQ(ConnectServerSheet::listedRecents({"smb://alice:hunter2@nas/home"}).value(0).contains("hunter2"), false);
    Rig rig;
    rig.makeWindow();
    ConnectServerSheet sheet(*rig.window);
    ASSERT_EQ(sheet.recentButtons().size(), 5);
    EXPECT_FALSE(sheet.recentButtons()[0]->text().contains("hunter2"));
    sheet.userField()->setText("me");
    sheet.recentButtons()[0]->click();
    EXPECT_FALSE(sheet.addressField()->text().contains("hunter2"));
    EXPECT_TRUE(sheet.addressField()->text().contains("nas/home"));
    EXPECT_EQ(sheet.userField()->text(), QString("me")) << "picking a recent keeps the other fields";
    storeRecents({});
}

TEST(ConnectServer, OneReturnSubmitsOnceAndThePasswordIsKeptNowhere) {
    storeRecents({});
    Rig rig;
    rig.makeWindow();
    rig.window->setShowConnectServer(true);
    QStringList statuses;
    QObject::connect(rig.window.get(), &BrowserState::statusChanged, [&] { statuses.append(rig.window->status()); });
    QWidget parent;
    parent.show();
    auto* sheet = new ConnectServerSheet(*rig.window, &parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy accepted(sheet, &QDialog::accepted);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClicks(sheet->addressField(), "smb://127.0.0.1:9/share");
    sheet->userField()->setText("me");
    sheet->passwordField()->setText("s3cr3t-pw");
    QLineEdit* password = sheet->passwordField();
    QTest::keyClick(sheet->addressField(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(password->text().isEmpty()) << "the password is cleared on close";
    EXPECT_FALSE(rig.window->showConnectServer());
    ASSERT_EQ(statuses.size(), 1) << "one Return connects once";
    platform::Defaults::standard().flush();
    QFile file(QString::fromStdString(platform::Defaults::standard().file().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray json = file.readAll();
    EXPECT_TRUE(json.contains("127.0.0.1")) << "the address is remembered";
    EXPECT_FALSE(json.contains("s3cr3t-pw"));
    settle(50);
    for (const QString& s : statuses) EXPECT_FALSE(s.contains("s3cr3t-pw")) << s.toStdString();

    ConnectServerSheet again(*rig.window, &parent);
    EXPECT_TRUE(again.addressField()->text().isEmpty());
    EXPECT_TRUE(again.passwordField()->text().isEmpty());
    ASSERT_FALSE(again.recentButtons().isEmpty());
    EXPECT_TRUE(again.recentButtons()[0]->text().contains("smb://127.0.0.1:9/share"));
    again.grab().save(SCREENSHOT_DIR "/connect-server.png");
    storeRecents({});
}
