// SPDX-License-Identifier: GPL-3.0-or-later
// The About window: the diagnostic line's form (and that showing it never
// makes a device identifier), its copy with the label's return 1.5 s after
// each click, the privacy and feedback addresses in both languages, and the
// notices file of the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include "brindlex/loc.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "platform/sysinfo.h"
#include "settings/aboutinfo.h"
#include "settings/widgets/aboutwindow.h"

using namespace brindlex;

namespace {

// The form only, not the values, for the two tests that read the machine they run on: eight
// lower-case hex digits or a dash, version, build in brackets, kernel major.minor. The last group
// is optional because a system whose os-release gives no version has no tail.
const QRegularExpression kLineForm(
    QStringLiteral("^ID ([0-9a-f]{8}|-) \u00b7 v\\S+ \\(\\S+\\) \u00b7 Linux \\d+\\.\\d+( \u00b7 \\S+ \\S+)?$"));

// Sets the interface language for one scope. The destructor clears the override instead of putting
// back an earlier one, so two of these must not be nested; it also runs when an ASSERT leaves the
// test early.
struct LanguageOverride {
    explicit LanguageOverride(const char* language) { Loc::shared().setOverride(std::string(language)); }
    ~LanguageOverride() { Loc::shared().setOverride(std::nullopt); }
};

}  // namespace

TEST(AboutInfo, DiagnosticLineFromItsParts) {
    using Fields = std::map<std::string, std::string>;
    struct Case {
        std::optional<std::string> id;
        std::string kernel;
        Fields os;
        const char* line;
    };
    // The identifier is cut to its first eight characters and lower-cased: "ABCDEF0123" gives
    // abcdef01, while "abc" is short enough to stay whole. The kernel release keeps two numbers,
    // so 6.12.3 reads 6.12.
    const Case cases[] = {
        {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "6.1.0-18-amd64", Fields{{"ID", "debian"}, {"VERSION_ID", "12"}},
         "ID 0a1b2c3d \u00b7 v0.8.0 (34) \u00b7 Linux 6.1 \u00b7 debian 12"},
        // None stored, or stored empty: a dash, never a new one.
        {std::nullopt, "6.12.3", Fields{{"ID", "fedora"}, {"VERSION_ID", "41"}},
         "ID - \u00b7 v0.8.0 (34) \u00b7 Linux 6.12 \u00b7 fedora 41"},
        {std::string(), "6.1.0", Fields{}, "ID - \u00b7 v0.8.0 (34) \u00b7 Linux 6.1"},
        // No os-release, or one without a version (a rolling release): no tail.
        {"abc", "5.15.0-91-generic", Fields{}, "ID abc \u00b7 v0.8.0 (34) \u00b7 Linux 5.15"},
        {"ABCDEF0123", "6.6.1", Fields{{"ID", "arch"}}, "ID abcdef01 \u00b7 v0.8.0 (34) \u00b7 Linux 6.6"},
    };
    // Version and build are passed in, so the expected lines stay right when the program's own
    // version changes.
    for (const Case& c : cases)
        EXPECT_EQ(AboutInfo::diagnosticLine(c.id, QStringLiteral("0.8.0"), QStringLiteral("34"), c.kernel, c.os),
                  QString::fromUtf8(c.line));
}

TEST(AboutInfo, OsReleaseAndKernelParsing) {
    // One text with each kind of value: bare, in single and in double quotes, and with a CRLF end.
    // The lines between them (a comment, no equals sign, a key with a space, an empty key) must
    // not stop the parsing of those that follow.
    auto fields = platform::parseOsRelease(
        "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\nVERSION_ID='12'\nnot a line\n"
        "BAD KEY=x\n=novalue\r\nHOME_URL=\"https://www.debian.org/\"\r\n");
    EXPECT_EQ(fields["ID"], "debian");
    EXPECT_EQ(fields["VERSION_ID"], "12");
    EXPECT_EQ(fields["PRETTY_NAME"], "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(fields["HOME_URL"], "https://www.debian.org/");
    // Asked with count, since operator[] would itself insert the missing key.
    EXPECT_EQ(fields.count("BAD KEY"), 0u);
    EXPECT_TRUE(platform::parseOsRelease("").empty());
    // Both numbers are needed, from the first character on: "6." has no minor and "x6.1" no
    // leading digit, so each gives an empty string. "10.20" shows that numbers of two digits come
    // through whole.
    for (auto [release, expected] : {std::pair{"6.1.0-18-amd64", "6.1"}, {"10.20", "10.20"}, {"6", ""},
                                     {"6.", ""}, {"", ""}, {"x6.1", ""}})
        EXPECT_EQ(platform::kernelMajorMinor(release), expected) << release;
}

TEST(AboutInfo, TheLineOfThisSystemKeepsItsFormAndMakesNoIdentifier) {
    auto& d = platform::Defaults::standard();
    // The line reads the shared defaults, so a stored identifier has to go first for the dash
    // below to be certain.
    d.remove("telemetryDeviceID");
    const QString line = AboutInfo::diagnosticLine();
    EXPECT_TRUE(kLineForm.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("ID - ")));
    // Building the window, showing it and copying the line are further places where an identifier
    // could be made; the store is looked at only after all three.
    AboutWindow window;
    window.show();
    QTest::mouseClick(window.diagnosticButton(), Qt::LeftButton);
    EXPECT_FALSE(d.text("telemetryDeviceID").has_value());

    // The next call already shows the stored value, so the line is read afresh from the defaults
    // each time.
    d.setText("telemetryDeviceID", "0A1B2C3D-0000-4000-8000-000000000000");
    EXPECT_TRUE(AboutInfo::diagnosticLine().startsWith(QStringLiteral("ID 0a1b2c3d \u00b7 v")));
    d.remove("telemetryDeviceID");
}

// Clicks at 0 and 1000 ms put the resets at 1500 and 2500 ms. The label is checked at 1300 (still
// the copied note), 1750 (back already, by the first click's reset) and 2700. A single timer
// restarted by the second click would fail the check at 1750.
TEST(AboutWindow, EachCopyResetsTheLabel1point5sAfterItsClick) {
    AboutWindow window;
    window.show();
    QPushButton* button = window.diagnosticButton();
    // Taken before any click, because the button's text is both the line to copy and the place of
    // the copied note.
    const QString line = button->text();
    ASSERT_TRUE(kLineForm.match(line).hasMatch()) << line.toStdString();
    window.grab().save(QStringLiteral(SCREENSHOT_DIR "/about.png"));
    // Emptied so that the text found after the click can only have come from it.
    QApplication::clipboard()->clear();

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), Lq("已拷贝"));
    EXPECT_EQ(QApplication::clipboard()->text(), line);
    // Each wait is what is left until a fixed time on the clock, so time spent in clicks does not
    // add up: with 40 ms gone, this waits 960. The wait runs the event loop, which the label's
    // timers need.
    QTest::qWait(1000 - int(clock.elapsed()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text(), Lq("已拷贝"));
    QTest::qWait(1300 - int(clock.elapsed()));
    EXPECT_EQ(button->text(), Lq("已拷贝"));
    // The first click's reset, 0.5 s after the second click.
    QTest::qWait(1750 - int(clock.elapsed()));
    EXPECT_EQ(button->text(), line);
    QTest::qWait(2700 - int(clock.elapsed()));
    EXPECT_EQ(button->text(), line);
}

TEST(AboutWindow, LinksOpenTheirAddressesInTheInterfaceLanguage) {
    QList<QUrl> opened;
    // The opener is one hook shared by all windows, so it is kept here and put back at the end;
    // meanwhile no browser or mail program starts.
    AboutWindow::Opener saved = AboutWindow::opener();
    AboutWindow::opener() = [&](const QUrl& url) { opened.append(url); };
    const QString site = AboutInfo::siteURL().toString();
    ASSERT_FALSE(site.isEmpty());
    // The privacy paths begin with a slash and are joined straight to the site's address.
    ASSERT_FALSE(site.endsWith(QLatin1Char('/')));
    struct Case {
        const char* language;
        const char* privacy;
        const char* subject;
    };
    for (const Case& c : {Case{"en", "/en/privacy", "Brindlex feedback v"}, Case{"zh-Hans", "/privacy", "Brindlex 反馈 v"}}) {
        // Declared before the window, so the language is set when the window is built and cleared
        // only after it is gone.
        LanguageOverride language(c.language);
        AboutWindow window;
        window.show();
        opened.clear();
        // The order of the names fixes the indexes used below: opened[1] is the privacy page,
        // opened[3] the notices.
        for (const char* name : {"aboutSite", "aboutPrivacy", "aboutFeedback", "aboutNotices"}) {
            auto* b = window.findChild<QPushButton*>(QString::fromLatin1(name));
            ASSERT_TRUE(b) << name;
            QTest::mouseClick(b, Qt::LeftButton);
        }
        // Exactly one address for each click; it must hold before the list is indexed.
        ASSERT_EQ(opened.size(), 4) << c.language;
        EXPECT_EQ(opened[0].toString(), site);
        EXPECT_EQ(opened[1].toString(), site + QString::fromLatin1(c.privacy));
        EXPECT_EQ(opened[2].scheme(), QStringLiteral("mailto"));
        EXPECT_FALSE(opened[2].path().isEmpty());
        // The short version only, never the build number.
        EXPECT_EQ(QUrlQuery(opened[2]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                  QString::fromUtf8(c.subject) + AboutInfo::shortVersion())
            << c.language;
        EXPECT_TRUE(opened[3].isLocalFile());
        // Only the end of the path is compared, as the folder before it depends on where the build
        // tree lies.
        EXPECT_TRUE(opened[3].toLocalFile().endsWith(QStringLiteral("share/brindlex/THIRD-PARTY-NOTICES.md")));
    }
    AboutWindow::opener() = saved;
}
