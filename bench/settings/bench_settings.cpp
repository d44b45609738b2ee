// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window against its floor. No other program's settings dialog
// can be opened and timed from a script, so the peer is a bare QDialog with
// a QTabWidget whose pages hold the same widgets with the same texts, copied
// from the real window (no defaults, models or localisation lookups; a
// label wraps as ours does, in the same font).
// Measured, median of several rounds, each to the first (last) paint:
//   cold open: construction and show until the shown page has painted (our
//   other pages are built afterwards, while the window is idle);
//   tab switch: every tab in turn, once every page is built;
//   language switch: Chinese to English and back, the window rebuilt,
//   against building the floor's pages again.
// Prints each time and the ratio to the floor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "benchsupport.h"
#include "paintwatch.h"
#include "brindlex/loc.h"
#include "platform/defaults.h"
#include "settings/settingstabs.h"
#include "settings/widgets/settingswindow.h"

using namespace brindlex;
using benchtools::median;
using benchtools::untilPainted;

namespace {

// The floor: a plain copy of a page's widgets, in order, with their texts.
QWidget* copyPage(QWidget* page) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (auto* g = qobject_cast<QGroupBox*>(w)) column->addWidget(new QGroupBox(g->title()));
        else if (auto* c = qobject_cast<QCheckBox*>(w)) column->addWidget(new QCheckBox(c->text()));
        else if (auto* b = qobject_cast<QPushButton*>(w)) column->addWidget(new QPushButton(b->text()));
        else if (auto* l = qobject_cast<QLabel*>(w)) {
            // The same label: wrapped where ours wraps, in its font.
            auto* copy = new QLabel(l->text());
            copy->setWordWrap(l->wordWrap());
            copy->setFont(l->font());
            column->addWidget(copy);
        }
        else if (auto* e = qobject_cast<QLineEdit*>(w)) column->addWidget(new QLineEdit(e->text()));
        else if (auto* box = qobject_cast<QComboBox*>(w)) {
            auto* copy = new QComboBox;
            for (int i = 0; i < box->count(); ++i) copy->addItem(box->itemText(i));
            column->addWidget(copy);
        }
    }
    area->setWidget(content);
    return area;
}

struct Floor {
    QList<QWidget*> models;  // the real pages the floor copies
    QStringList titles;
    QDialog* build() const {
        auto* d = new QDialog;
        d->setFixedSize(660, 560);
        auto* layout = new QVBoxLayout(d);
        auto* tabs = new QTabWidget;
        for (int i = 0; i < models.size(); ++i) tabs->addTab(copyPage(models[i]), titles[i]);
        layout->addWidget(tabs);
        return d;
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const int rounds = 9;
    platform::Defaults::standard().setBool("showAICollaboration", true);

    // The real window once, for the floor's copy of its widgets.
    Floor floor;
    {
        SettingsWindow probe({});
        for (SettingsTab tab : SettingsTabs::tabsFor(true)) probe.page(tab);
        for (int i = 0; i < probe.tabs()->count(); ++i) {
            floor.models.append(copyPage(probe.tabs()->widget(i)));
            floor.titles.append(probe.tabs()->tabText(i));
        }
    }

    std::vector<double> open, openFloor, tab, tabFloor, language, languageFloor;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        auto* w = new SettingsWindow({});
        w->show();
        open.push_back(untilPainted(w->tabs()->currentWidget(), t));
        // The other pages build while the window is idle: let them, untimed,
        // so that they do not run inside the floor's times.
        for (SettingsTab tab : SettingsTabs::tabsFor(true)) w->page(tab);

        t.start();
        QDialog* d = floor.build();
        d->show();
        openFloor.push_back(untilPainted(d->findChild<QTabWidget*>()->currentWidget(), t));

        for (int i = 1; i < w->tabs()->count(); ++i) {
            t.start();
            w->tabs()->setCurrentIndex(i);
            tab.push_back(untilPainted(w->tabs()->currentWidget(), t));
            auto* ft = d->findChild<QTabWidget*>();
            t.start();
            ft->setCurrentIndex(i);
            tabFloor.push_back(untilPainted(ft->currentWidget(), t));
        }

        t.start();
        Loc::shared().setOverride(std::string(r % 2 ? "zh-Hans" : "en"));
        w->rebuild();
        language.push_back(untilPainted(w->tabs()->currentWidget(), t));
        for (SettingsTab tab : SettingsTabs::tabsFor(true)) w->page(tab);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        t.start();
        delete d;
        d = floor.build();
        d->show();
        languageFloor.push_back(untilPainted(d->findChild<QTabWidget*>()->currentWidget(), t));

        delete d;
        delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Loc::shared().setOverride(std::nullopt);
    auto line = [](const char* what, double ours, double base, double limit) {
        std::printf("%-18s %8.2f ms  floor %8.2f ms  ratio %.2f (limit %.1f)\n", what, ours, base, ours / base, limit);
    };
    line("cold open", median(open), median(openFloor), 1.5);
    line("tab switch", median(tab), median(tabFloor), 1.2);
    line("language switch", median(language), median(languageFloor), 1.5);
    qDeleteAll(floor.models);
    return 0;
}
