// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up section's "首启引导" row: its button shows the onboarding
// again (StartupSection), then brings the application and its first main
// window to the front; the settings window stays open behind.
#pragma once

class QBoxLayout;
class QPushButton;
class QWidget;

namespace brindlex {

class StartupSection;

QPushButton* addOnboardingAgainRow(QBoxLayout* section, StartupSection& model);
// The first main window in the application's list (its title is
// "Brindlex", or a folder's name before " — Brindlex"), raised and made
// active; none: nothing.
QWidget* raiseFirstMainWindow();

}  // namespace brindlex
