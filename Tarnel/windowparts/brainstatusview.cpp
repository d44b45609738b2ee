// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowparts/brainstatusview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "common/loctext.h"
#include "windowparts/icons.h"
#include "windowparts/onboardingprogressbar.h"

namespace brindlex {

namespace {

// Creates one fixed set of child widgets and then rewrites their texts, visibility and colours
// from a single state value. The constructor builds the children, connects the button and ends
// with a first setState, and later updates take that same path. setState stores the new state
// before it touches a widget, and the button's click handler reads the stored state to choose its
// callback. Parts that do not fit the phase are hidden, not removed, so the layout is built only
// once.
QLabel* caption(QWidget* parent, double scale, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Changes only the alpha of the label's own text colour, so the hue still comes from the palette
// the label had when this ran. An alpha of 0.65 lets about a third of the background through.
void setSecondary(QLabel* l, double alpha) {
    QPalette p = l->palette();
    QColor c = p.color(QPalette::WindowText);
    c.setAlphaF(alpha);
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

}  // namespace

QColor brainAccentColor() { return accentBlue(); }

// Takes the callbacks by value and keeps them for the widget's lifetime, so whatever they capture
// must live that long too. An empty callback is allowed: its button is disabled and the click
// handler checks again.
BrainStatusView::BrainStatusView(Style style, BrainStatusActions actions, QWidget* parent)
    : QFrame(parent), style_(style), actions_(std::move(actions)) {
    // The "#brainStatus" rule in setState selects this name. Renaming one without the other loses
    // the background, and the selector keeps that background off the child labels.
    setObjectName(QStringLiteral("brainStatus"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(style == Style::card ? 9 : 5);
    if (style == Style::card) column->setContentsMargins(14, 14, 14, 14);
    else column->setContentsMargins(16, 8, 16, 8);

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    icon_ = new QLabel(this);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);  // indeterminate
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(28, 8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    headline_ = new QLabel(this);
    headline_->setObjectName(QStringLiteral("brainStatus.headline"));
    QFont hf = headline_->font();
    hf.setWeight(QFont::Medium);
    headline_->setFont(hf);
    headline_->setWordWrap(true);
    subtitle_ = caption(this, 0.9, "brainStatus.subtitle");
    setSecondary(subtitle_, 0.65);
    titles->addWidget(headline_);
    titles->addWidget(subtitle_);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("brainStatus.button"));
    header->addWidget(icon_);
    header->addWidget(spinner_);
    // The stretch gives the spare width to the titles, which keeps the button at the far edge.
    header->addLayout(titles, 1);
    header->addWidget(button_);
    column->addLayout(header);

    progress_ = new OnboardingProgressBar(this);
    column->addWidget(progress_);
    detail_ = caption(this, 0.9, "brainStatus.detail");
    setSecondary(detail_, 0.65);
    column->addWidget(detail_);
    note_ = caption(this, 0.82, "brainStatus.note");
    setSecondary(note_, 0.5);
    column->addWidget(note_);
    modelLine_ = caption(this, 0.82, "brainStatus.modelLine");
    setSecondary(modelLine_, 0.5);
    column->addWidget(modelLine_);
    licence_ = caption(this, 0.82, "brainStatus.licence");
    licence_->setTextFormat(Qt::RichText);
    // Replaces the flags caption() set: links now react to mouse and keyboard, and the text can
    // still be selected.
    licence_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    licence_->setOpenExternalLinks(true);
    column->addWidget(licence_);

    // The phase is looked up when the click arrives, not when the connection is made. This mapping
    // must agree with the one at the enabled check in setState, or the button would be enabled for
    // one callback and run another. Cancel stands for every remaining phase, but the button is
    // only visible for it while queued or downloading.
    connect(button_, &QPushButton::clicked, this, [this] {
        using P = BrainViewState::Phase;
        const auto& fn = state_.phase == P::needsSetup ? actions_.start
                         : state_.phase == P::failed   ? actions_.retry
                                                       : actions_.cancel;
        if (fn) fn();
    });
    // Fills the widgets from a default state, so none is left unset before the owner hands over a
    // real one.
    setState({});
}

void BrainStatusView::setState(const BrainViewState& s) {
    // An equal state returns before any style sheet is set again. shown_ lets the constructor's
    // call through, because state_ then already equals the default state passed in.
    if (shown_ && s == state_) return;
    shown_ = true;
    state_ = s;
    using P = BrainViewState::Phase;
    using K = BrainFailureKind::Kind;
    // Stays an invalid colour until the switch sets it, so a new phase needs a case of its own
    // here. The icon name and fallback have usable defaults, which needsSetup keeps.
    QColor tint;
    QStyle::StandardPixmap fallback = QStyle::SP_MessageBoxInformation;
    const char* iconName = "dialog-information";
    switch (s.phase) {
        case P::queued:
            tint = brainAccentColor(), iconName = "appointment-soon";
            break;
        case P::downloading:
            tint = brainAccentColor(), iconName = "folder-download", fallback = QStyle::SP_ArrowDown;
            break;
        // The default icon name stays, as the spinner takes the icon's place in this phase.
        case P::verifying: tint = brainAccentColor(); break;
        case P::ready:
            tint = QColor(52, 199, 89), iconName = "emblem-ok", fallback = QStyle::SP_DialogApplyButton;
            break;
        case P::needsSetup: tint = palette().color(QPalette::Mid); break;
        case P::failed:
            tint = QColor(255, 149, 0);
            iconName = s.failure.kind == K::disk      ? "drive-harddisk"
                       : s.failure.kind == K::network ? "network-offline"
                                                      : "dialog-warning";
            fallback = QStyle::SP_MessageBoxWarning;
            break;
    }
    // The background is the phase's tint at 9 percent: a failure gives 255, 149, 0 at an alpha of
    // about 0.09. Only the card has rounded corners.
    QColor wash = tint;
    wash.setAlphaF(0.09);
    setStyleSheet(QStringLiteral("#brainStatus { background: rgba(%1,%2,%3,%4); border-radius: %5px; }")
                      .arg(wash.red())
                      .arg(wash.green())
                      .arg(wash.blue())
                      .arg(wash.alphaF())
                      .arg(style_ == Style::card ? 10 : 0));
    icon_->setPixmap(themedIcon(iconName, fallback).pixmap(16, 16));
    icon_->setVisible(s.phase != P::verifying);
    spinner_->setVisible(s.phase == P::verifying);
    headline_->setText(s.headline());
    const std::optional<QString> source = s.sourceText();
    subtitle_->setText(source.value_or(QString()));
    // Needs both a fitting phase and a source, so a missing source leaves no blank line under the
    // headline.
    subtitle_->setVisible((s.phase == P::queued || s.phase == P::downloading) && source);

    // An empty label means no button, which is the case for verifying and ready. A failed phase
    // has two wordings, chosen by whether the download was incomplete, but both run the retry
    // callback.
    QString label;
    if (s.phase == P::needsSetup) label = Lq("准备本地大脑");
    else if (s.phase == P::queued || s.phase == P::downloading) label = Lq("取消");
    else if (s.phase == P::failed) label = s.failure.kind == K::incomplete ? Lq("重新下载") : Lq("重试");
    button_->setText(label);
    button_->setVisible(!label.isEmpty());
    const bool prominent = s.phase == P::needsSetup || s.phase == P::failed;
    // Takes effect inside a dialog, where Enter then presses the button. It is set on every
    // change, so cancel does not inherit it from an earlier phase.
    button_->setDefault(prominent);
    button_->setToolTip(s.phase == P::failed ? Lq("从断点继续，失败自动换源") : QString());
    if (prominent) {
        button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 5px; padding: 3px 10px; }")
                                   .arg(brainAccentColor().name()));
    } else {
        // The same button serves every phase, so the filled look must be cleared or it would stay
        // on when a retry turns into a cancel.
        button_->setStyleSheet(QString());
    }
    // A button whose action is not there is shown disabled.
    const auto& fn = s.phase == P::needsSetup ? actions_.start : s.phase == P::failed ? actions_.retry : actions_.cancel;
    button_->setEnabled(bool(fn));

    progress_->setVisible(s.phase == P::downloading);
    progress_->setValue(s.fraction);
    detail_->setText(s.detail());
    note_->setText(Lq("可以关掉这个窗口，下载会在后台继续；中断后从断点续传。"));
    note_->setVisible(s.phase == P::downloading && style_ == Style::card);
    modelLine_->setText(s.modelLine.value_or(QString()));
    modelLine_->setVisible(s.phase == P::ready && s.modelLine);
    const std::optional<QString> licence = s.licenceCaption();
    licence_->setText(licence.value_or(QString()));
    // No phase is checked here: the licence line shows whenever the state has a caption for it.
    licence_->setVisible(licence.has_value());
}

}  // namespace brindlex
