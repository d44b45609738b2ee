// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces every settings page is built of: the page itself (a scroll
// area, so a long page scrolls and is never clipped), titled sections, and
// the captions under a control (smaller, in the placeholder-text colour;
// orange for a warning, green for a confirmation).
#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QLabel>
#include <QString>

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

// A label that wraps its words, with the height QLabel gives at each width,
// but found cheaply: a page's layout asks every label for its height at four
// or five widths while a window opens, and QLabel lays the whole text out
// again for each. Here a text that fits on one line at its preferred width
// has that line's height at every width from there up, and other answers are
// kept per width until the text, font or margins change.
//
// selectOnPointer(): the text is selectable by mouse, but a wrapping label
// becomes so only when the pointer first enters it. A selectable label lays
// its text out as a whole document, several times dearer than plain text,
// and draws it the same; a label that does not wrap is made selectable when
// first shown, since there the two draw a little differently.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);
    int heightForWidth(int width) const override;
    void selectOnPointer();

protected:
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void becomeSelectable();
    bool selectOnPointer_ = false;
    mutable QHash<int, int> heights_;
    mutable QString text_;
    mutable QMargins margins_;
    mutable bool measured_ = false;
    mutable bool oneLine_ = false;
    mutable QSize hint_;
};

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
