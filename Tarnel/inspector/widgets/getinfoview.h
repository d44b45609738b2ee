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

#include "fileops/fileactiontypes.h"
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

    // Open with: the application GIO opens the file's type with, and those
    // able to open it (sorted), read on the inspector's pool after the
    // snapshot arrived; written only while that load is still the current
    // one. Tests give their own.
    struct OpenWithApps {
        std::optional<AppEntry> openWith;
        QList<AppEntry> apps;
    };
    std::function<OpenWithApps(const QByteArray& path, const QString& type)> loadOpenWith;
    // Makes the application the type's default (GIO writes mimeapps.list):
    // 0 or an errno value.
    std::function<int(const QString& type, const QString& appId)> setTypeDefault;
    // The application-modal question before every file of a kind changes.
    std::function<bool(const QString& kind, const QString& app)> confirmChangeAll;

    const std::optional<AppEntry>& openWith() const { return openWith_; }
    const QList<AppEntry>& apps() const { return apps_; }
    const QString& note() const { return note_; }
    // Opens the file once with the application; no default changes.
    void setOpenWith(const AppEntry& app);
    void changeAll();

private:
    void rebuild();
    QLabel* rowLabel(QWidget* section, const QString& text);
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
    std::optional<AppEntry> openWith_;
    QList<AppEntry> apps_;
    QString note_;
    quint64 openWithRun_ = 0;
    qint64 openWithLoadedFor_ = -1;
};

}  // namespace brindlex
