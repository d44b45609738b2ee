// SPDX-License-Identifier: GPL-3.0-or-later
// IntegrationSettings: the "系统集成" page of the settings window, over
// IntegrationPage: being the default file manager, launch at login, the
// Open With hint and giving the folder role back. Reads the system again
// each time it is shown.
#pragma once

#include <QScrollArea>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brindlex {

class IntegrationPage;

class IntegrationSettings : public QScrollArea {
    Q_OBJECT
public:
    explicit IntegrationSettings(QWidget* parent = nullptr);
    IntegrationPage& model() const { return *page_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sync();

    IntegrationPage* page_ = nullptr;
    QLabel* installNote_ = nullptr;
    QCheckBox* fileViewer_ = nullptr;
    QLabel* otherOwner_ = nullptr;
    QCheckBox* login_ = nullptr;
    QPushButton* giveBack_ = nullptr;
    bool shownBefore_ = false;
};

}  // namespace brindlex
