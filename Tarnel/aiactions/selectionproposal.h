// SPDX-License-Identifier: GPL-3.0-or-later
// SelectionProposal: when the active pane's selection is one file and the
// local brain is ready, the file's rename proposal is made and written into
// its row (the suggestion, confidence and reason), where the table's
// suggestion column and the AI bar show it. The file is analysed through
// the window's analysis cache after a short pause (a file passed over
// quickly starts nothing); the proposal runs on a worker and comes back
// queued, and is dropped when the selection has moved on. A row that
// already carries a suggestion or a reason is left as it is. What was
// written is kept in the window's RowProposals, so that the action pane
// takes it rather than asking again. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "ai/cache/scenariocache.h"
#include "browser/records.h"

namespace brindlex {

class BrowserState;
class PaneState;

class SelectionProposal : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the brain can name now; none: never.
        std::function<bool()> ready;
        // The proposal for an analysed file, on a worker.
        std::function<Proposal(const QByteArray& path, const ScenarioAnalysis& analysis, std::stop_token stop)> propose;
        // Runs a job on a worker; default: the "brindlex.naming" pool.
        std::function<void(std::function<void()>)> runInBackground;
        // Default: the "preferredModel" setting, else "qwen2.5:7b".
        std::function<std::string()> model;
        int debounceMs = 250;
    };

    SelectionProposal(BrowserState& window, Options options, QObject* parent = nullptr);
    ~SelectionProposal() override;

    // Looks at the selection again, asking the brain whether it can name
    // (after the brain or the Ollama flag changed).
    void refresh();
    // How long a selection change takes the brain's last answer.
    static constexpr qint64 kReadyRecheckMs = 1000;

private:
    // Looks at the selection; `askReady` asks the brain again even when it
    // answered less than kReadyRecheckMs ago.
    void look(bool askReady);
    void bindPane();
    void cancel();
    void start();
    // Writes the proposal into its row; false when the pane lists no such row.
    bool apply(const Proposal& p);
    std::optional<QByteArray> selectedFile() const;

    QPointer<BrowserState> window_;
    Options options_;
    QPointer<PaneState> pane_;
    QMetaObject::Connection selectionLink_;
    QTimer debounce_;
    QElapsedTimer readyAsked_;
    bool ready_ = false;
    QByteArray pending_;
    std::shared_ptr<ScenarioCache::Request> request_;
    std::shared_ptr<std::stop_source> stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindlex
