// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces every settings page is built of: the page itself (a scroll
// area, so a long page scrolls and is never clipped), titled sections, and
// the captions under a control (smaller, in the placeholder-text colour;
// orange for a warning, green for a confirmation).
#pragma once

#include <optional>

#include <QByteArray>
#include <QLabel>
#include <QString>

#include "windowparts/wrappedlabel.h"

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QIcon;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace brindlex {

// A page: the scroll area and the column its sections go into.
struct SettingsPage {
    QScrollArea* area = nullptr;
    QVBoxLayout* column = nullptr;
};
// Sets `area` up as a page (a page widget is a QScrollArea of its own).
SettingsPage makeSettingsPage(QScrollArea* area, const QString& objectName);
// Ends the column: what follows is free space.
void finishSettingsPage(const SettingsPage& page);

// A titled section (no title: none drawn) and the column of its rows.
QVBoxLayout* addSettingsSection(const SettingsPage& page, const QString& title);

// A switch (a check box) named `objectName`, added to the section.
QCheckBox* addSettingsSwitch(QBoxLayout* layout, const QString& text, const char* objectName);
// Shows the switch on or off without reporting a toggle (a page following
// its model).
void setSwitchQuietly(QCheckBox* box, bool on);


enum class CaptionTone { plain, warning, confirmation };
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr, CaptionTone tone = CaptionTone::plain);
QLabel* addCaption(QBoxLayout* layout, const QString& text, CaptionTone tone = CaptionTone::plain);

// A list of folders: a row is the icon, the name (the whole path as its
// tooltip) and a red borderless "移除", which the caller connects (the row
// is the button's parent). Emptying goes later for each row, since a row's
// button may be what asked for it.
QPushButton* addFolderRow(QBoxLayout* rows, const QIcon& icon, const QString& name, const QString& tooltip);
void clearFolderRows(QBoxLayout* rows);

// A modal chooser of one folder (Qt's folder dialog, `title` on its window
// and its accept button): the folder's path, nothing on cancel.
std::optional<QByteArray> chooseFolder(QWidget* parent, const QString& title, const QString& objectName);

}  // namespace brindlex
