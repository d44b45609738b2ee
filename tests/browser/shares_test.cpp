// SPDX-License-Identifier: GPL-3.0-or-later
// Typed server addresses, the remembered list, and the texts of GIO's mount
// errors.
#define QT_NO_KEYWORDS
#include <gio/gio.h>

#include <gtest/gtest.h>

#include "browser/shares.h"
#include "common/loctext.h"
#include "platform/netmount.h"

using namespace brindlex;

TEST(ServerAddresses, Normalisation) {
    using K = ServerAddress::Kind;
    struct Case {
        const char* typed;
        K kind;
        const char* normalised;
        const char* host;
        const char* gio;
    };
    const Case cases[] = {
        {"  192.168.1.2/share \n", K::ok, "smb://192.168.1.2/share", "192.168.1.2", "smb://192.168.1.2/share"},
        {"ftp://files.example/pub", K::ok, "ftp://files.example/pub", "files.example", "ftp://files.example/pub"},
        {"smb://user:secret@host/share", K::ok, "smb://user@host/share", "host", "smb://user@host/share"},
        {"https://dav.example/remote.php", K::ok, "https://dav.example/remote.php", "dav.example",
         "davs://dav.example/remote.php"},
        {"http://dav.example", K::ok, "http://dav.example", "dav.example", "dav://dav.example"},
        {"  smb://  ", K::rejected, "smb://", "", ""},
        {"smb:///share", K::rejected, "smb:///share", "", ""},
        {"gopher://old.example", K::unsupported, "gopher://old.example", "old.example", ""},
        {" \n ", K::empty, "", "", ""},
    };
    for (const Case& c : cases) {
        const ServerAddress a = parseServerAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(a.kind, c.kind) << c.typed;
        EXPECT_EQ(a.normalised, QString::fromUtf8(c.normalised)) << c.typed;
        if (c.kind == K::ok) {
            EXPECT_EQ(a.host, QString::fromUtf8(c.host)) << c.typed;
            EXPECT_EQ(a.gioUri, QString::fromUtf8(c.gio)) << c.typed;
            EXPECT_FALSE(a.gioUri.contains(QLatin1String("secret")));
        }
    }
    const ServerAddress withPassword = parseServerAddress("smb://user:secret@host/share");
    EXPECT_EQ(withPassword.user, QStringLiteral("user"));
    EXPECT_EQ(withPassword.password, QStringLiteral("secret"));
    const ServerAddress chinese = parseServerAddress(QStringLiteral("192.168.1.2/共享"));
    EXPECT_EQ(chinese.normalised, QStringLiteral("smb://192.168.1.2/共享")) << "kept as typed";
}

TEST(ServerAddresses, RememberedList) {
    QStringList recent;
    for (int i = 1; i <= 8; ++i) recent = rememberServer(recent, QString("smb://h%1").arg(i));
    EXPECT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.front(), QStringLiteral("smb://h8"));
    recent = rememberServer(recent, QStringLiteral("smb://h3"));
    EXPECT_EQ(recent.size(), 8);
    EXPECT_EQ(recent.front(), QStringLiteral("smb://h3"));
    EXPECT_EQ(recent.count(QStringLiteral("smb://h3")), 1);
    recent = rememberServer(recent, QStringLiteral("smb://h9"));
    EXPECT_EQ(recent.size(), 8);
    EXPECT_FALSE(recent.contains(QStringLiteral("smb://h1"))) << "the oldest goes";
}

TEST(ServerAddresses, GioErrorTexts) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {G_IO_ERROR_PERMISSION_DENIED, "连接失败：用户名或密码不对"},
        {G_IO_ERROR_NOT_FOUND, "连接失败：地址或路径不对"},
        {G_IO_ERROR_INVALID_ARGUMENT, "连接失败：地址或路径不对"},
        {G_IO_ERROR_HOST_NOT_FOUND, "连接失败：网络不通，请检查网络连接"},
        {G_IO_ERROR_HOST_UNREACHABLE, "连接失败：网络不通，请检查网络连接"},
        {G_IO_ERROR_NETWORK_UNREACHABLE, "连接失败：网络不通，请检查网络连接"},
        {G_IO_ERROR_TIMED_OUT, "连接失败：网络不通，请检查网络连接"},
        {G_IO_ERROR_CONNECTION_REFUSED, "连接失败：网络不通，请检查网络连接"},
        {G_IO_ERROR_CANCELLED, "已取消连接"},
        {G_IO_ERROR_FAILED_HANDLED, "已取消连接"},
    };
    for (const Case& c : cases) EXPECT_EQ(connectErrorText(c.code), Lq(c.text)) << c.code;
    EXPECT_EQ(connectErrorText(G_IO_ERROR_EXISTS), Lq("连接失败（错误码 %lld）", static_cast<long long>(G_IO_ERROR_EXISTS)));
    EXPECT_EQ(connectErrorText(-3), Lq("连接失败（错误码 %lld）", -3LL));
    EXPECT_EQ(connectErrorText(G_IO_ERROR_FAILED, true), Lq("连接失败：用户名或密码不对"));
    EXPECT_EQ(platform::gioSchemeFor("http"), "dav");
    EXPECT_FALSE(platform::gioSchemeFor("file"));
}
