// SPDX-License-Identifier: GPL-3.0-or-later
// PathEntryView: a field in which a location is typed, with the error line
// and the folder completions under it, over a PathEntryModel. Up and Down
// move the highlight, Tab takes a completion, Return goes (or cancels when
// the text is empty), Escape cancels; a press on a completion row goes there
// at once without the field losing the focus. The window's tab shortcuts pass
// through the field.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QWidget>

#include "browserstate/pathresolution.h"

class QLabel;
class QListWidget;

namespace brindlex {

class PathEntryModel;

// The line edit of the view; it keeps plain Tab and reports its keys.
class AddressLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    bool autoFocus = true;
    bool cancelOnBlur = true;

signals:
    void moveRequested(int step);
    void tabPressed();
    void submitted();
    void escaped();
    void blurred();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool didFocus_ = false;
    bool selectOnFocus_ = false;
};

class PathEntryView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const PathResolution&)> onGo;
        std::function<void()> onCancel;
        std::function<void()> onFinished;
    };
    // The view takes ownership of the model.
    PathEntryView(PathEntryModel* model, const QString& placeholder, bool autoFocus, bool cancelOnBlur,
                  Callbacks callbacks, QWidget* parent = nullptr);

    PathEntryModel& model() const { return *model_; }
    AddressLineEdit* field() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QListWidget* completionList() const { return list_; }

    // Commits the text, or the picked row (its index) when given.
    void submit(std::optional<int> picked = std::nullopt);

private:
    void showModel();
    PathEntryModel* model_;
    Callbacks callbacks_;
    AddressLineEdit* field_;
    QLabel* error_;
    QListWidget* list_;
    bool ending_ = false;
};

}  // namespace brindlex
