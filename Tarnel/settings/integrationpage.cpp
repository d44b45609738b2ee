// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/integrationpage.h"

#include <QPointer>

#include "common/loctext.h"
#include "platform/apps.h"
#include "platform/defaults.h"
#include "platform/reveal.h"
#include "settings/integration.h"

namespace brindlex {

namespace {
// Holds a snapshot of the installation, folder-handler and login state that the page shows, read
// again from the system after each switch. The setters and giveBack apply a change and end in
// refresh, which emits changed and then calls askOwner. The owner's name arrives later through a
// callback, which emits changed again only if the name differs.
constexpr const char* kChoiceKey = "beDefaultFileViewer";
}

IntegrationPage::OwnerAsker& IntegrationPage::ownerAsker() {
    // One static shared by every page, so assigning through the returned reference replaces the
    // question for all of them.
    static OwnerAsker ask = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        platform::FileManager1Service::askOtherOwner(
            context, [done](std::optional<platform::FileManager1Service::Owner> owner) {
                done(owner ? std::optional<QString>(owner->command) : std::nullopt);
            });
    };
    return ask;
}

IntegrationPage::IntegrationPage(QObject* parent) : QObject(parent) { refresh(); }

QString IntegrationPage::giveBackTitle() const {
    return previousName_.isEmpty() ? Lq("交还给系统默认") : Lq("交还给 %@", previousName_);
}

void IntegrationPage::refresh() {
    inApps_ = isInApplicationsFolder();
    fileViewer_ = isDefaultFileViewer();
    login_ = launchesAtLogin();
    previousName_.clear();
    if (auto previous = previousFileViewer()) {
        auto app = platform::applicationForId(QString::fromStdString(*previous));
        // An application that is not found or has no name is shown by its desktop ID instead.
        previousName_ = app && !app->name.isEmpty() ? app->name : QString::fromStdString(*previous);
    }
    // askOwner returns early when the role is not ours, so an old name has to be dropped here,
    // before changed goes out.
    if (!fileViewer_) otherOwner_.clear();
    emit changed();
    askOwner();
}

void IntegrationPage::askOwner() {
    // Counted up even when no question follows, so a late answer from an earlier refresh is
    // dropped: one asked as 3 returns when the counter stands at 4.
    const int generation = ++ownerGeneration_;
    if (!fileViewer_) return;
    QPointer<IntegrationPage> self(this);
    ownerAsker()(this, [self, generation](std::optional<QString> owner) {
        if (!self || generation != self->ownerGeneration_) return;
        QString name = owner.value_or(QString());
        if (!self->fileViewer_) name.clear();
        if (name == self->otherOwner_) return;
        self->otherOwner_ = name;
        emit self->changed();
    });
}

void IntegrationPage::setFileViewer(bool on) {
    // Only switching on needs the installed entry; switching off works without it.
    if (!inApps_ && on) return;
    auto& d = platform::Defaults::standard();
    d.setBool(kChoiceKey, on);
    setDefaultFileViewer(on);
    // What took, not what was asked: a list that could not be written
    // leaves the switch where the system is.
    if (isDefaultFileViewer() != on) d.setBool(kChoiceKey, !on);
    refresh();
}

void IntegrationPage::setLogin(bool on) {
    if (!inApps_ && on) return;
    setLaunchAtLogin(on);
    refresh();
}

void IntegrationPage::giveBack() {
    platform::Defaults::standard().setBool(kChoiceKey, false);
    setDefaultFileViewer(false);
    refresh();
}

}  // namespace brindlex
