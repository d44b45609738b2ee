// SPDX-License-Identifier: GPL-3.0-or-later
// The applications that open a file, from fixture desktop entries.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/apps.h"

using namespace platform;

namespace {
void entry(const QString& dir, const QString& file, const QString& body) {
    QDir().mkpath(QFileInfo(dir + "/applications/" + file).path());
    QFile f(dir + "/applications/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Desktop Entry]\n" + body).toUtf8());
}
std::string ids(const QList<DesktopApp>& apps) {
    QStringList out;
    for (const DesktopApp& a : apps) out << a.id;
    return out.join(", ").toStdString();
}
}  // namespace

TEST(Apps, EntriesForAType) {
    QTemporaryDir root;
    const QString one = root.path() + "/one", two = root.path() + "/two";
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", (one + ":" + two).toUtf8());
    const QString app = "Type=Application\nExec=x %f\nMimeType=text/plain;\nName=";
    entry(one, "Beta.desktop", app + "Beta\n");
    entry(one, "Alpha.desktop", app + "Alpha\n");
    entry(one, "Tool 10.desktop", app + "Ten\n");
    entry(one, "Tool 2.desktop", app + "Two\n");
    entry(one, "kde/viewer.desktop", app + "Sub\n");                     // id "kde-viewer.desktop"
    entry(two, "Alpha.desktop", app + "Second copy\n");                   // the first folder's copy wins
    entry(one, "Hidden.desktop", app + "H\nHidden=true\n");
    entry(one, "Link.desktop", "Type=Link\nURL=x\nMimeType=text/plain;\nName=L\n");
    entry(one, "Image.desktop", "Type=Application\nExec=y\nMimeType=image/png;\nName=I\n");
    entry(one, "Added.desktop", "Type=Application\nExec=z\nName=Added\n");

    QList<DesktopApp> apps = applicationsForType("text/plain");
    EXPECT_EQ(ids(apps), 
              "Alpha.desktop, Beta.desktop, kde-viewer.desktop, Tool 2.desktop, Tool 10.desktop");
    EXPECT_EQ(apps[0].name, "Alpha");

    // The user's associations add and remove entries.
    QFile list(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list");
    QDir().mkpath(QFileInfo(list).path());
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Added Associations]\ntext/plain=Added.desktop;\n[Removed Associations]\ntext/plain=Beta.desktop;\n");
    list.close();
    EXPECT_EQ(ids(applicationsForType("text/plain")),
              "Added.desktop, Alpha.desktop, kde-viewer.desktop, Tool 2.desktop, Tool 10.desktop");
    list.remove();
    // A file's type comes from the system's MIME database, which lies in the
    // data folders too.
    qputenv("XDG_DATA_DIRS", (one + ":" + two + ":/usr/share").toUtf8());
    const auto forFile = applicationsToOpen(QFile::encodeName(root.path() + "/notes.txt"));
    EXPECT_EQ(ids(forFile), ids(applicationsForType("text/plain")));
    EXPECT_TRUE(forFile.contains(DesktopApp{"Alpha.desktop", one + "/applications/Alpha.desktop", "Alpha"}));
    qputenv("XDG_DATA_DIRS", savedDirs);
}
