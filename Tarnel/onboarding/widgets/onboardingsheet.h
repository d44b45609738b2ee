// SPDX-License-Identifier: GPL-3.0-or-later
// The onboarding sheet: OnboardingSheetBody draws an OnboardingState (the
// step chips, the step's title, description and content, its two buttons)
// and calls the OnboardingActions it is handed; OnboardingSheet is the
// window-modal dialog around an OnboardingFlow, redrawn whenever the
// window's Full Disk Access state, the Ollama flag, the local brain or the
// step change. Escape or closing the dialog is the dismissal the window
// handles. Main thread.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "onboarding/onboardingflow.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brindlex {

class BrainStatusView;
class BrowserState;

// A caption: smaller, in the secondary colour, wrapping.
QLabel* onboardingCaption(const QString& text, QWidget* parent);
// A button filled with the accent colour (grey while disabled).
QPushButton* prominentButton(const QString& text, QWidget* parent);
// A small close button with its tooltip.
QToolButton* closeButton(const QString& tooltip, QWidget* parent);

class OnboardingSheetBody : public QWidget {
    Q_OBJECT
public:
    // Drawn first as `initial`.
    explicit OnboardingSheetBody(OnboardingActions actions, QWidget* parent = nullptr,
                                 const OnboardingState& initial = {});
    void setState(const OnboardingState& state);
    const OnboardingState& state() const { return state_; }

    static QString chipLabel(OnboardingStep step);
    static QString title(OnboardingStep step);
    static QString description(OnboardingStep step);

private:
    struct Chip {
        QWidget* disc;
        QLabel* badge;
        QLabel* label;
        QWidget* frame;
    };
    void primaryClicked();
    void showContent(QWidget* page);
    BrainStatusView* brainCard();
    QWidget* firstWinBox();

    OnboardingActions actions_;
    OnboardingState state_;
    bool shown_ = false;
    QList<Chip> chips_;
    QLabel* title_;
    QLabel* description_;
    QVBoxLayout* content_;
    QWidget* permissionBox_;
    QLabel* permissionMark_;
    QLabel* permissionText_;
    QWidget* contentHost_ = nullptr;
    BrainStatusView* brainCard_ = nullptr;
    QWidget* firstWinBox_ = nullptr;
    QLabel* basicNote_ = nullptr;
    QPushButton* primary_;
    QPushButton* secondary_;
};

class OnboardingSheet : public QDialog {
    Q_OBJECT
public:
    // `ports` as OnboardingFlow takes them; `state` is the window's.
    OnboardingSheet(BrowserState* state, OnboardingStep step, OnboardingFlow::Ports ports, QWidget* parent = nullptr);
    OnboardingFlow& flow() { return *flow_; }
    OnboardingSheetBody& body() { return *body_; }
    void refresh();

private:
    OnboardingFlow* flow_;
    OnboardingSheetBody* body_;
};

}  // namespace brindlex
