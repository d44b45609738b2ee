// SPDX-License-Identifier: GPL-3.0-or-later
// ContentIndexOffView: what a pane's search results area shows in the
// content scope while the content index is off. It says what switching the
// index on does and that nothing leaves the machine, lists the folders that
// would be indexed (following the model's roots), and offers a button that
// opens the settings window, where the index is switched on. The view
// changes nothing in the model.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brindlex {

class ContentIndex;

class ContentIndexOffView : public QWidget {
    Q_OBJECT
public:
    // `openSettings` opens the settings window; without one (the program
    // has no settings window) the button is not shown.
    ContentIndexOffView(ContentIndex& index, std::function<void()> openSettings, QWidget* parent = nullptr);
    // The shared index, and the application's settings window when it has one.
    explicit ContentIndexOffView(QWidget* parent = nullptr);

    // A path with the home folder shortened to "~".
    static QString abbreviatedPath(const QByteArray& path, const QByteArray& home);

    QPushButton* settingsButton() const { return button_; }
    // The texts of the folder rows, in order (for tests).
    QStringList folderRowTexts() const;

private:
    void rebuildFolders();

    ContentIndex& index_;
    QVBoxLayout* folders_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace brindlex
