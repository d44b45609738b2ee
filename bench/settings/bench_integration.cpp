// SPDX-License-Identifier: GPL-3.0-or-later
// The About window and the "系统集成" page against their floors: a bare
// QDialog holding the same widgets with the same texts in the same
// containers, copied from ours (no models, defaults, files or lookups). Open to first paint, median of
// several rounds; the page also with a FileManager1 holder whose answer
// comes 2 s later (the page must not wait for it). Prints each time and the
// ratio to the floor.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "benchsupport.h"
#include "paintwatch.h"
#include "platform/xdgpaths.h"
#include "settings/integrationpage.h"
#include "settings/widgets/aboutwindow.h"
#include "settings/widgets/integrationview.h"
#include "windowparts/wrappedlabel.h"

using namespace brindlex;
using benchtools::median;
using benchtools::untilPainted;

namespace {

// The same widgets, plainly: each in the container it sits in (a scroll
// area, a group box of the same title), one column per container; hidden,
// checked, flat or a default button where ours is, in the font ours has.
void copyChildren(QWidget* from, QVBoxLayout* column);

// The copy of `w`; none for a plain container (a scroll area's viewport, a
// page's content), whose children go into the column it sits in.
QWidget* copyOf(QWidget* w) {
    if (auto* a = qobject_cast<QScrollArea*>(w)) {
        auto* area = new QScrollArea;
        area->setWidgetResizable(a->widgetResizable());
        area->setFrameShape(a->frameShape());
        area->setHorizontalScrollBarPolicy(a->horizontalScrollBarPolicy());
        auto* content = new QWidget;
        if (a->widget()) copyChildren(a->widget(), new QVBoxLayout(content));
        area->setWidget(content);
        return area;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        auto* box = new QGroupBox(g->title());
        copyChildren(g, new QVBoxLayout(box));
        return box;
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        auto* box = new QCheckBox(c->text());
        box->setChecked(c->isChecked());
        return box;
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        auto* button = new QPushButton(b->text());
        button->setFlat(b->isFlat());
        button->setAutoDefault(b->autoDefault());
        button->setFont(b->font());
        return button;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        // A label of ours that is a WrappedLabel is copied as one: a plain
        // QLabel lays its text out again each time a nested layout asks its
        // height, which would make the copy dearer than ours.
        QLabel* label = dynamic_cast<WrappedLabel*>(l) ? new WrappedLabel(l->text()) : new QLabel(l->text());
        label->setWordWrap(l->wordWrap());
        label->setFont(l->font());
        if (!l->pixmap().isNull()) label->setPixmap(l->pixmap());
        return label;
    }
    if (auto* f = qobject_cast<QFrame*>(w)) {
        auto* line = new QFrame;
        line->setFrameShape(f->frameShape());
        line->setFrameShadow(f->frameShadow());
        return line;
    }
    return nullptr;
}

// A button as wide as ours, on the side of its container where ours is
// (ours sits in a row or is aligned; stretched across, a button's face
// would cost more to paint than ours).
Qt::Alignment alignmentOf(QWidget* w) {
    if (!qobject_cast<QPushButton*>(w) || !w->parentWidget()) return {};
    const int offset = w->geometry().center().x() - w->parentWidget()->width() / 2;
    return offset < -2 ? Qt::AlignLeft : offset > 2 ? Qt::AlignRight : Qt::AlignHCenter;
}

void copyChildren(QWidget* from, QVBoxLayout* column) {
    for (QWidget* w : from->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QWidget* copy = copyOf(w)) {
            column->addWidget(copy, 0, alignmentOf(w));
            if (w->isHidden()) copy->hide();
        } else {
            copyChildren(w, column);
        }
    }
    // A column that ends in free space (a page's) ends so here too.
    if (QLayout* l = from->layout(); l && l->count() && l->itemAt(l->count() - 1)->spacerItem()) column->addStretch(1);
}

QDialog* floorOf(QWidget* model) {
    auto* d = new QDialog;
    d->setFixedSize(model->size().expandedTo(QSize(400, 470)));
    auto* column = new QVBoxLayout(d);
    if (qobject_cast<QScrollArea*>(model)) {
        // The page is a scroll area filling its window, and so is its copy.
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(copyOf(model));
    } else {
        copyChildren(model, column);
    }
    return d;
}

template <class Make>
void measure(const char* what, Make make, int rounds) {
    std::vector<double> ours, floor;
    QWidget* model = make();
    model->show();
    QCoreApplication::processEvents();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QWidget* w = make();
        w->show();
        ours.push_back(untilPainted(w, t));
        delete w;
        t.start();
        QDialog* d = floorOf(model);
        d->show();
        floor.push_back(untilPainted(d, t));
        delete d;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete model;
    std::printf("%-34s %8.2f ms  floor %8.2f ms  ratio %.2f (limit 1.5)\n", what, median(ours), median(floor),
                median(ours) / median(floor));
}

}  // namespace

int main(int argc, char** argv) {
    benchtools::Scratch scratch(argc, argv);
    QApplication app(argc, argv);
    const int rounds = 15;
    // Installed and the default, so that the page asks who holds FileManager1.
    {
        const auto apps = platform::xdgDataHome() / "applications";
        std::filesystem::create_directories(apps);
        std::ofstream(apps / "brindlex.desktop") << "[Desktop Entry]\nType=Application\nName=Brindlex\nExec=true %U\n";
        std::filesystem::create_directories(platform::xdgConfigHome());
        std::ofstream(platform::xdgConfigHome() / "mimeapps.list")
            << "[Default Applications]\ninode/directory=brindlex.desktop;\n";
    }
    measure("About, open to first paint", [] { return static_cast<QWidget*>(new AboutWindow); }, rounds);
    // The page in a window of the settings window's size.
    auto page = [] {
        auto* w = new IntegrationSettings;
        w->resize(660, 520);
        return static_cast<QWidget*>(w);
    };
    IntegrationPage::ownerAsker() = [](QObject*, std::function<void(std::optional<QString>)> done) {
        done(std::nullopt);
    };
    measure("系统集成, open to first paint", page, rounds);
    IntegrationPage::ownerAsker() = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        QTimer::singleShot(2000, context, [done] { done(QStringLiteral("slow-holder")); });
    };
    measure("系统集成, holder answering after 2 s", page, rounds);
    return 0;
}
