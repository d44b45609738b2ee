// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces every settings page is built of: the page itself (a scroll
// area, so a long page scrolls and is never clipped), titled sections, and
// the captions under a control (smaller, in the placeholder-text colour;
// orange for a warning, green for a confirmation).
#pragma once

#include <QString>

class QBoxLayout;
class QGroupBox;
class QLabel;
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

enum class CaptionTone { plain, warning, confirmation };
QLabel* makeCaption(const QString& text, QWidget* parent = nullptr, CaptionTone tone = CaptionTone::plain);
QLabel* addCaption(QBoxLayout* layout, const QString& text, CaptionTone tone = CaptionTone::plain);

}  // namespace brindlex
