// SPDX-License-Identifier: GPL-3.0-or-later
// GetInfoView: the inspector's view of one item: a header (icon, name,
// kind and size), then 常规, 更多信息, 标签 (the seven colour tags, toggled
// through FileActions::setTags) and 权限, from a FileInfoModel that loads
// the item again whenever the shown path changes. "显示属性" asks the
// desktop's file manager for its properties window when another program
// is the file manager, else shows the item in its folder. Main thread.
#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

#include "inspector/fileinfomodel.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace brindlex {

class BrowserState;
class FileActions;

class GetInfoView : public QWidget {
    Q_OBJECT
public:
    GetInfoView(BrowserState& state, FileActions* actions, QWidget* parent = nullptr);

    // Shows the item; `modified` is its listing's date, when known.
    void setPath(const QByteArray& path, std::optional<Date> modified);
    const QByteArray& path() const { return path_; }
    FileInfoModel& model() { return model_; }

    // The texts shown, top to bottom: the name, the kind line, then each
    // row as "label<TAB>value" (tests and the state dump).
    QStringList lines() const;

    void showInPane();
    void toggleTag(const QString& tag);
    void showProperties();

    // Whether "显示属性" reached another file manager (tests replace it).
    std::function<bool(const QByteArray& path)> showPropertiesElsewhere;

private:
    void rebuild();
    void addRow(QWidget* section, QGridLayout* grid, const QString& labelKey, const QString& value);

    BrowserState& state_;
    FileActions* actions_;
    FileInfoModel model_;
    QByteArray path_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* kindLine_;
    QProgressBar* busy_;
    QWidget* sections_ = nullptr;
    QVBoxLayout* body_;
    QStringList rowTexts_;
};

}  // namespace brindlex
