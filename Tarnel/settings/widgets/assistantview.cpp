// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/assistantview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "settings/assistantpage.h"
#include "settings/widgets/settingsform.h"
#include "windowparts/brainport.h"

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
    auto* view = new AISettings(*model);
    model->setParent(view);
    connect(&port, &BrainPort::changed, model, &AssistantPage::refresh);
    return view;
}

AISettings::AISettings(AssistantPage& page, QWidget* parent) : QScrollArea(parent), page_(page) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("assistantPage"));
    QVBoxLayout* s = addSettingsSection(form, Lq("本地大脑"));
    auto* row = new QHBoxLayout;
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("brainStatus"));
    status_->setWordWrap(true);
    row->addWidget(status_, 1);
    action_ = new QPushButton;
    action_->setObjectName(QStringLiteral("brainAction"));
    row->addWidget(action_);
    s->addLayout(row);
    reason_ = addCaption(s, QString(), CaptionTone::warning);
    reason_->setObjectName(QStringLiteral("brainActionReason"));
    addCaption(s, Lq("Brindlex 自动用最合适的本地引擎，名字始终在本机生成、绝不上传。"));
    finishSettingsPage(form);
    connect(action_, &QPushButton::clicked, this, [this] { page_.runAction(); });
    connect(&page_, &AssistantPage::changed, this, &AISettings::sync);
    sync();
}

void AISettings::sync() {
    status_->setText(page_.statusText());
    action_->setText(page_.actionTitle());
    action_->setVisible(page_.action() != AssistantPage::Action::none);
    action_->setEnabled(page_.actionEnabled());
    reason_->setText(page_.actionReason());
    reason_->setVisible(!page_.actionReason().isEmpty());
}

}  // namespace brindlex
