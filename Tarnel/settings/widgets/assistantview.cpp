// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/widgets/assistantview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/modelfiles.h"
#include "common/loctext.h"
#include "platform/defaults.h"
#include "settings/assistantpage.h"
#include "settings/ollamasection.h"
#include "settings/widgets/settingsform.h"
#include "windowparts/brainport.h"
#include "windowparts/brainstatusview.h"

namespace brindlex {

// Shows the local brain's state with its download action, and lets the user set up an Ollama
// server for naming. Two models stand behind the view: clicks and edits go to them, and when they
// signal changed, sync() and syncOllama() read the new state back into the widgets. create() makes
// the models first, because the hooks and the view refer to them, then makes them children of the
// view so that they are deleted with it. The view itself is returned without a parent, for the
// caller to place.
AISettings* AISettings::create() {
    BrainPort& port = BrainPort::shared();
    auto* ollama = new OllamaSection(platform::Defaults::standard());
    AssistantPage::Brain brain;
    // Ready as well while the server the page checked answers.
    brain.readiness = [&port, ollama] { return port.readiness(ollama->ollamaUp().value_or(false)); };
    // The hook is set only if the port has the function now, but the lambda looks it up again on
    // each call, so a function swapped in later is the one that runs.
    if (port.startDownload) brain.start = [&port] { port.startDownload(); };
    if (port.cancelDownload) brain.cancel = [&port] { port.cancelDownload(); };
    brain.unavailableReason = BrainPort::unavailableReason();
    auto* model = new AssistantPage(std::move(brain));
    auto* view = new AISettings(
        *model, [ollama] { return BrainViewState::current(ollama->ollamaUp().value_or(false)); }, nullptr, ollama);
    model->setParent(view);
    ollama->setParent(view);
    connect(ollama, &OllamaSection::changed, model, &AssistantPage::refresh);
    connect(&port, &BrainPort::changed, model, &AssistantPage::refresh);
    // The card follows the download's bytes and mirror too, which leave the
    // readiness as it is.
    connect(&port, &BrainPort::changed, view, &AISettings::sync);
    return view;
}

// Without an OllamaSection the advanced widgets stay null, so code that touches them must run only
// when ollama_ is set.
AISettings::AISettings(AssistantPage& page, std::function<BrainViewState()> cardState, QWidget* parent,
                       OllamaSection* ollama)
    : QScrollArea(parent), page_(page), cardState_(std::move(cardState)), ollama_(ollama) {
    SettingsPage form = makeSettingsPage(this, QStringLiteral("assistantPage"));
    QVBoxLayout* s = addSettingsSection(form, Lq("本地大脑"));
    // The card's buttons run the page's action, which the state picks as
    // the card does; one without its hook is disabled.
    BrainStatusActions actions;
    auto run = [this] { page_.runAction(); };
    // canStart() and canCancel() are asked once, here; an action that becomes possible later does
    // not reach a card built without it.
    if (page_.canStart()) actions.start = actions.retry = run;
    if (page_.canCancel()) actions.cancel = run;
    card_ = new BrainStatusView(BrainStatusView::Style::card, std::move(actions));
    s->addWidget(card_);
    reason_ = addCaption(s, QString(), CaptionTone::warning);
    reason_->setObjectName(QStringLiteral("brainActionReason"));
    addCaption(s, Lq("Brindlex 自动用最合适的本地引擎，名字始终在本机生成、绝不上传。"));
    if (ollama_) {
        QVBoxLayout* a = addSettingsSection(form, QString());
        advanced_ = new QToolButton;
        advanced_->setObjectName(QStringLiteral("advanced"));
        advanced_->setText(Lq("高级（可选）"));
        advanced_->setCheckable(true);
        advanced_->setAutoRaise(true);
        advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        advanced_->setArrowType(Qt::RightArrow);
        a->addWidget(advanced_);
        advancedBody_ = new QWidget;
        advancedBody_->setObjectName(QStringLiteral("advancedBody"));
        auto* body = new QVBoxLayout(advancedBody_);
        body->setContentsMargins(0, 0, 0, 0);
        auto* row = new QHBoxLayout;
        endpoint_ = new QLineEdit(ollama_->endpoint());
        endpoint_->setObjectName(QStringLiteral("ollamaEndpoint"));
        endpoint_->setPlaceholderText(Lq("Ollama 地址"));
        auto* check = new QPushButton(Lq("检测"));
        check->setObjectName(QStringLiteral("ollamaCheck"));
        row->addWidget(endpoint_, 1);
        row->addWidget(check);
        body->addLayout(row);
        result_ = makeCaption(QString());
        result_->setObjectName(QStringLiteral("ollamaResult"));
        body->addWidget(result_);
        modelRow_ = new QWidget;
        auto* models = new QHBoxLayout(modelRow_);
        models->setContentsMargins(0, 0, 0, 0);
        models->addWidget(new QLabel(Lq("模型")));
        model_ = new QComboBox;
        model_->setObjectName(QStringLiteral("ollamaModel"));
        models->addWidget(model_, 1);
        body->addWidget(modelRow_);
        if (LocalModelFiles::isDefaultModelInstalled()) {
            addCaption(body, QStringLiteral("✓ ") + Lq("本地大脑：Qwen2.5-3B（约 2GB，本机离线运行）"), CaptionTone::confirmation)
                ->setObjectName(QStringLiteral("defaultModelInstalled"));
        }
        addCaption(body, Lq("没装 Ollama 也能用——这里只给想要更高质量的高级用户。"));
        a->addWidget(advancedBody_);
        // The toggle starts unchecked and toggled comes only on a change, so the closed state has
        // to be set by hand.
        advancedBody_->setVisible(false);
        connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
            advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            advancedBody_->setVisible(open);
        });
        // textEdited comes from the user's editing, not from setText(). syncOllama() leaves this
        // field alone, so a check that ends while an address is being typed does not overwrite it.
        connect(endpoint_, &QLineEdit::textEdited, ollama_, &OllamaSection::setEndpoint);
        connect(check, &QPushButton::clicked, ollama_, &OllamaSection::refresh);
        // activated is sent only for a choice by the user, so refilling the list in syncOllama()
        // does not store a preference.
        connect(model_, &QComboBox::activated, this,
                [this](int i) { ollama_->setPreferredModel(model_->itemText(i)); });
        connect(ollama_, &OllamaSection::changed, this, [this] {
            syncOllama();
            sync();
        });
        syncOllama();
    }
    finishSettingsPage(form);
    connect(&page_, &AssistantPage::changed, this, &AISettings::sync);
    sync();
}

void AISettings::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (ollama_) ollama_->refresh();
}

// An empty ollamaUp() means there is no result yet: the result line and the model row are both
// hidden. False shows the result line alone, true shows both.
void AISettings::syncOllama() {
    const std::optional<bool> up = ollama_->ollamaUp();
    result_->setVisible(up.has_value());
    if (up) {
        result_->setText(*up ? QStringLiteral("✓ ") + Lq("已连接") : QStringLiteral("✕ ") + Lq("未检测到"));
        QPalette p = result_->palette();
        p.setColor(QPalette::WindowText, *up ? QColor(0x1e, 0x8e, 0x3e) : palette().color(QPalette::PlaceholderText));
        result_->setPalette(p);
    }
    modelRow_->setVisible(up.value_or(false));
    const QSignalBlocker quiet(model_);
    model_->clear();
    model_->addItems(ollama_->pickerOptions());
    // Filling the emptied box selects its first item; this moves to the preferred one. A name that
    // is not among the options leaves the first item showing, with the stored preference
    // unchanged.
    model_->setCurrentText(ollama_->preferredModel());
}

void AISettings::sync() {
    // With no cardState_ the card keeps the state it was built with.
    if (cardState_) card_->setState(cardState_());
    reason_->setText(page_.actionReason());
    reason_->setVisible(!page_.actionReason().isEmpty());
}

}  // namespace brindlex
