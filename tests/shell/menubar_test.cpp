// SPDX-License-Identifier: GPL-3.0-or-later
// The menu bar widget: the menus in order, every key sequence once and none
// that the desktop keeps, enablement that follows the state without the menu
// being opened, and the edit keys serving a focused text field first.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "browser/pathutil.h"
#include "browserstate/browserstate.h"
#include "browserstate/panestate.h"
#include "recordingfileactions.h"
#include "shell/menubar.h"

using namespace brindlex;

namespace {

FileItem item(const QByteArray& url) {
    FileItem i;
    i.url = url;
    i.name = QString::fromUtf8(lastComponent(url));
    return i;
}

void collect(QMenu* menu, QList<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        if (a->menu())
            collect(a->menu(), out);
        else if (!a->isSeparator())
            out.append(a);
    }
}

struct BarFixture : ::testing::Test {
    QMainWindow window;
    BrowserState s;
    testing_support::RecordingFileActions fa;
    QLineEdit* field = nullptr;
    MenuBarController* bar = nullptr;
    PaneState* pane = nullptr;

    BarFixture() {
        auto* central = new QWidget(&window);
        auto* layout = new QVBoxLayout(central);
        field = new QLineEdit(central);
        layout->addWidget(field);
        window.setCentralWidget(central);
        PanePtr p = s.makePane("/tmp");
        s.setPaneSlots({PaneSlot{{p}, 0}});
        pane = p.get();
        pane->setItems({item("/tmp/a"), item("/tmp/b")});
        // Every operation of a window but closing a tab.
        MenuPorts ports;
        for (std::function<void()>* port : {&ports.about, &ports.settings, &ports.checkForUpdates, &ports.quit,
                                            &ports.newWindow, &ports.closeWindow})
            *port = [] {};
        ports.newTab = [](BrowserState&) {};
        ports.reopenClosedTab = [](BrowserState&) {};
        ports.cycleTab = [](BrowserState&, int) {};
        bar = installMenuBar(window, s, fa, ports);
    }
    QList<QAction*> actions() {
        QList<QAction*> out;
        for (QAction* top : window.menuBar()->actions())
            if (top->menu()) collect(top->menu(), out);
        return out;
    }
    void showActive() {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

}  // namespace

TEST_F(BarFixture, MenusInOrderAndEveryKeyOnce) {
    QStringList titles;
    for (QAction* top : window.menuBar()->actions()) titles << top->text();
    EXPECT_EQ(titles, (QStringList{"Brindlex", "文件", "编辑", "显示", "前往", "整理", "搜索"}));

    const QList<QKeySequence> desktopKeys{QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T),
                                          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
                                          QKeySequence(Qt::ALT | Qt::Key_F4)};
    QHash<QString, QString> owner;
    int walked = 0;
    for (QAction* a : actions()) {
        ++walked;
        for (const QKeySequence& k : a->shortcuts()) {
            const QString text = k.toString(QKeySequence::PortableText);
            EXPECT_FALSE(owner.contains(text)) << text.toStdString() << ": " << a->text().toStdString() << " and "
                                               << owner.value(text).toStdString();
            owner.insert(text, a->text());
            EXPECT_FALSE(desktopKeys.contains(k)) << text.toStdString();
        }
    }
    EXPECT_GT(walked, 60);
    // A menu shows the keys a user types: Shift+Tab, never the Backtab it arrives as.
    for (QAction* a : actions())
        EXPECT_FALSE(a->shortcut().toString(QKeySequence::NativeText).contains("Backtab")) << a->text().toStdString();
    EXPECT_EQ(bar->action("file.previousTab")->shortcut().toString(QKeySequence::PortableText), "Ctrl+Shift+Tab");
    EXPECT_TRUE(bar->action("file.previousTab")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)));
    // The moved keys and a few aliases.
    for (const char* k : {"Ctrl+Meta+T", "Ctrl+Shift+L", "Ctrl+=", "Ctrl++", "Backspace", "Alt+Left", "F5", "Ctrl+H",
                          "F2", "Del", "Ctrl+Backspace", "Ctrl+L"})
        EXPECT_TRUE(owner.contains(QKeySequence(QString::fromLatin1(k)).toString(QKeySequence::PortableText))) << k;
}

TEST_F(BarFixture, EnablementFollowsTheStateAndADisabledKeyNeverFires) {
    QAction* trash = bar->action("file.trash");
    ASSERT_TRUE(trash);
    EXPECT_FALSE(trash->isEnabled());
    pane->setSelection({"/tmp/a"});
    EXPECT_TRUE(bar->action("file.trash")->isEnabled()) << "without the menu being opened";
    pane->setSelection({});
    EXPECT_FALSE(bar->action("file.trash")->isEnabled());

    // Titles and marks too, and tooltips say why a facility is missing.
    s.setShowHidden(true);
    EXPECT_TRUE(bar->action("view.hiddenFiles")->isChecked());
    PanePtr second = s.makePane("/tmp");
    s.setPaneSlots({PaneSlot{{s.paneSlots()[0].tabs[0], second}, 0}});
    // Without the tab operations nothing offers to close the tab; with one
    // tab left the window's close is back.
    EXPECT_FALSE(bar->action("file.close")) << "no tab operations connected";
    s.setPaneSlots({PaneSlot{{s.paneSlots()[0].tabs[0]}, 0}});
    ASSERT_TRUE(bar->action("file.close"));
    EXPECT_EQ(bar->action("file.close")->text(), QStringLiteral("关闭窗口"));
    EXPECT_TRUE(bar->action("file.close")->isEnabled());

    showActive();
    window.menuBar()->setFocus();
    pane->setSelection({});
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_TRUE(fa.calls.isEmpty());
    pane->setSelection({"/tmp/a"});
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_EQ(fa.calls, QStringList{"trash /tmp/a"});
    // The same through a key with Ctrl, both ways.
    pane->setSelection({});
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(fa.calls, QStringList{"trash /tmp/a"});
    pane->setSelection({"/tmp/b"});
    QTest::keyClick(&window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(fa.calls, (QStringList{"trash /tmp/a", "trash /tmp/b"}));
}

// The menus are evaluated when they are needed, not on every change: a menu
// opened after changes shows them all, whichever menu it is.
TEST_F(BarFixture, AMenuOpenedAfterChangesShowsTheStateAsItIsNow) {
    QAction* trash = bar->action("file.trash");
    QAction* hidden = bar->action("view.hiddenFiles");
    ASSERT_TRUE(trash && hidden);
    ASSERT_FALSE(trash->isEnabled());
    ASSERT_FALSE(hidden->isChecked());
    showActive();
    for (QMenu* menu : {window.menuBar()->findChild<QMenu*>("file"), window.menuBar()->findChild<QMenu*>("view")}) {
        ASSERT_TRUE(menu);
        pane->setSelection({"/tmp/a"});
        s.setShowHidden(true);
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        EXPECT_TRUE(trash->isEnabled()) << menu->objectName().toStdString();
        EXPECT_TRUE(hidden->isChecked()) << menu->objectName().toStdString();
        menu->hide();
        pane->setSelection({});
        s.setShowHidden(false);
        menu->popup(window.mapToGlobal(QPoint(10, 10)));
        EXPECT_FALSE(trash->isEnabled()) << menu->objectName().toStdString();
        EXPECT_FALSE(hidden->isChecked()) << menu->objectName().toStdString();
        menu->hide();
    }
}

TEST_F(BarFixture, EditKeysServeAFocusedTextFieldFirst) {
    showActive();
    pane->setSelection({"/tmp/a"});
    fa.nextUndoName = QStringLiteral("新建文件夹");
    bar->refresh();
    field->setText(QStringLiteral("hello world"));
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    QApplication::clipboard()->clear();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("hello world"));

    // A click on the menu item acts on the field as well.
    field->deselect();
    bar->trigger("edit.selectAll");
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello world"));
    bar->trigger("file.trash");
    EXPECT_EQ(field->text(), QString());

    EXPECT_TRUE(fa.calls.isEmpty()) << fa.calls.join(", ").toStdString();
    EXPECT_EQ(pane->selection(), QSet<QByteArray>{"/tmp/a"});

    // Away from the field the same keys act on files.
    window.menuBar()->setFocus();
    field->clearFocus();
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(fa.calls, QStringList{"copySelection"});
}

TEST(CloseKey, ClosesAWindowWithoutAMenuBar) {
    QWidget about;
    addCloseKey(about);
    about.show();
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    QTest::keyClick(&about, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(about.isVisible());
}

TEST(MenuBarStartUp, EvaluatingTheMenusCreatesNoPane) {
    // Before the window's start-up has restored its session, the menus must
    // not make the first pane themselves (it would be saved as the session).
    QMainWindow window;
    BrowserState s;
    testing_support::RecordingFileActions fa;
    MenuBarController* bar = installMenuBar(window, s, fa, MenuPorts{});
    bar->refresh();
    for (QAction* top : window.menuBar()->actions()) emit top->menu()->aboutToShow();
    EXPECT_TRUE(s.paneSlots().isEmpty());
    EXPECT_FALSE(bar->action("go.up")->isEnabled());
}
