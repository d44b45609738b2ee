// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/assistantview.h"

#include <QLabel>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/assistantpage.h"
#include "settings/widgets/settingsform.h"
#include "windowparts/brainport.h"
#include "windowparts/brainstatusview.h"

namespace brindlex {

AISettings* AISettings::create() {
    BrainPort& port = BrainPort::shared();
    AssistantPage::Brain brain;
    // No probe of the Ollama server runs here yet: readiness as the
    // installed model and the download make it.
    brain.readiness = [&port] { return port.readiness(false); };
    if (port.startDownload) brain.start = [&port] { port.startDownload(); };
    if (port.cancelDownload) brain.cancel = [&port] { port.cancelDownload(); };
    brain.unavailableReason = BrainPort::unavailableReason();
    auto* model = new AssistantPage(std::move(brain));
    auto* view = new AISettings(*model, [] { return BrainViewState::current(false); });
    model->setParent(view);
    connect(&port, &BrainPort::changed, model, &AssistantPage::refresh);
    // The card follows the download's bytes and mirror too, which leave the
    // readiness as it is.
    connect(&port, &BrainPort::changed, view, &AISettings::sync);
    return view;
}

AISettings::AISettings(AssistantPage& page, std::function<BrainViewState()> cardState, QWidget* parent)
    : QScrollArea(parent), page_(page), cardState_(std::move(cardState)) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("assistantPage"));
    QVBoxLayout* s = addSettingsSection(form, Lq("本地大脑"));
    // The card's buttons run the page's action, which the state picks as
    // the card does; one without its hook is disabled.
    BrainStatusActions actions;
    auto run = [this] { page_.runAction(); };
    if (page_.canStart()) actions.start = actions.retry = run;
    if (page_.canCancel()) actions.cancel = run;
    card_ = new BrainStatusView(BrainStatusView::Style::card, std::move(actions));
    s->addWidget(card_);
    reason_ = addCaption(s, QString(), CaptionTone::warning);
    reason_->setObjectName(QStringLiteral("brainActionReason"));
    addCaption(s, Lq("Brindlex 自动用最合适的本地引擎，名字始终在本机生成、绝不上传。"));
    finishSettingsPage(form);
    connect(&page_, &AssistantPage::changed, this, &AISettings::sync);
    sync();
}

void AISettings::sync() {
    if (cardState_) card_->setState(cardState_());
    reason_->setText(page_.actionReason());
    reason_->setVisible(!page_.actionReason().isEmpty());
}

}  // namespace brindlex
