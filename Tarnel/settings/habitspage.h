// SPDX-License-Identifier: GPL-3.0-or-later
// HabitsPage: the model of the "使用习惯" settings page, the writers of the
// seven habits whose readers live in common/habits.h. A choice is written at
// once, and only when it differs from what the page shows: choosing the
// option already shown writes and posts nothing, and a stored value of the
// wrong type reads as the default and stays as it is until the user picks.
// Three habits change what open views already show, so their change also
// posts "brindlex.habitsChanged" with the key, after the write. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace brindlex {

class HabitsPage : public QObject {
    Q_OBJECT
public:
    enum class Choice { returnKey, dropDefault, selectAfterDelete, sizeUnit };
    enum class Switch { hideDSStore, clickToRename, dockProgress };

    explicit HabitsPage(QObject* parent = nullptr);

    // The stored values a choice offers, in order ("rename", "open", ...).
    static QStringList values(Choice choice);
    // The shown value: the stored one when the reader knows it, else the
    // reader's default.
    QString value(Choice choice) const;
    void setValue(Choice choice, const QString& value);
    bool isOn(Switch which) const;
    void setOn(Switch which, bool on);
    // The warning under the drop choice is shown while drops always move.
    bool warnsOfMovingBetweenDisks() const { return value(Choice::dropDefault) == QLatin1String("move"); }

signals:
    void changed();
};

}  // namespace brindlex
