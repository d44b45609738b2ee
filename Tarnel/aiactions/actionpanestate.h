// SPDX-License-Identifier: GPL-3.0-or-later
// ActionPaneState: what the right pane's actions mode shows for the active
// pane's selection, and the loading behind it. For one listed file it holds
// what the window knows of the file (its match, shown at once when stored,
// else after the window's short lookup, with `thinking` set meanwhile and
// cleared when the lookup ends, with or without an answer; the reading text
// is shown only once a lookup has run for a while, so that a quick answer
// or a walk through a folder never flashes it), and the result
// of the "整理这个文件" command (`naming` while it runs). Every single
// selection starts a new generation; results of an older one, or of a file
// no longer selected, are dropped. A rename offer left open when the
// selection moves on is reported as rejected. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "ai/cache/scenariocache.h"
#include "browser/records.h"
#include "fileops/fileactiontypes.h"

namespace brindlex {

class BrowserState;
class FileActions;
class PaneState;
class ProposalLookup;

// The Levenshtein distance between two names over user-perceived characters
// (extended grapheme clusters after NFC, so that canonically equivalent
// spellings are equal): how much a user changed a proposed name.
long long editDistance(const QString& a, const QString& b);

class ActionPaneState : public QObject {
    Q_OBJECT
public:
    enum class Shown { hint, single, batch };
    // What a change touched, so that a view can redraw that part alone:
    // `everything`, or only the open-with list (`apps`, `appsPending`), or
    // only what the file's lookup gives (`thinking`, `readingShown`, `match`).
    enum class Part { everything, apps, lookup };

    struct Options {
        // The name proposal for a file, with its analysis when there is
        // one; on a worker. None: the command is unavailable.
        std::function<Proposal(const QByteArray& path, const std::optional<ScenarioAnalysis>& analysis,
                               std::stop_token stop)>
            propose;
        // Whether the brain can name now (the analysis may then ask the model).
        std::function<bool()> ready;
        // Runs a job on a worker; default: the "brindlex.naming" pool.
        std::function<void(std::function<void()>)> runInBackground;
        // Default: the "preferredModel" setting, else "qwen2.5:7b".
        std::function<std::string()> model;
        int debounceMs = 250;
        // How long a file stays unknown (`thinking`) before the reading text
        // shows: an answer that comes sooner appears without the text
        // flashing by, and moving on from file to file never shows it.
        int readingDelayMs = 500;
        // The file name for a match's body and date under the user's naming
        // template (`ext` without its dot). None: no naming offer.
        std::function<QString(const ScenarioMatch& match, const QString& ext)> composeName;
        // Files the file into the folder text below the active folder,
        // optionally renamed. None: no filing offer.
        std::function<void(const QByteArray& file, const std::optional<QString>& name, const QString& folder)>
            fileInto;
        // The applications that open a file, on a worker; default: the
        // desktop's, by Name.
        std::function<QList<AppEntry>(const QByteArray& path)> applications;
        // The applications for a file when they are known at once, on the
        // main thread; none: `applications` lists them. Default, with the
        // default listing: the desktop's list kept for the file's type
        // while GIO has told no change.
        std::function<std::optional<QList<AppEntry>>(const QByteArray& path)> knownApplications;
        // Runs that listing; default: a pool of its own, so that it never
        // waits behind a model's answer.
        std::function<void(std::function<void()>)> runListing;
        // Shows or closes the preview window for the items. None: the
        // "快速查看" tile is disabled.
        std::function<void(const QList<QByteArray>& paths)> quickLook;
    };

    // The open-with menu lists at most this many applications.
    static constexpr int kMenuApplications = 8;

    ActionPaneState(BrowserState& window, Options options, QObject* parent = nullptr);
    ~ActionPaneState() override;

    Shown shown() const;
    // The one selected item when the active pane lists it.
    std::optional<FileItem> singleItem() const;
    BrowserState* window() const;

    const std::optional<ScenarioMatch>& match() const { return match_; }
    bool thinking() const { return thinking_; }
    // The reading text is due: `thinking` for longer than the reading delay.
    bool readingShown() const { return thinking_ && readingDue_; }
    bool naming() const { return naming_; }
    const std::optional<Proposal>& proposal() const { return proposal_; }
    const std::optional<QByteArray>& proposedURL() const { return proposedURL_; }
    long long loadGen() const { return loadGen_; }
    bool canNameThisFile() const { return bool(options_.propose); }
    // The applications that open the selected file (filled in after the
    // selection's loading started, off the main thread).
    const QList<AppEntry>& apps() const { return apps_; }
    // Whether the selected file's applications are still being listed.
    bool appsPending() const { return appsPending_; }
    bool canQuickLook() const { return bool(options_.quickLook); }
    void quickLook(const QByteArray& url);
    // The tiles that work on the selection make the item the whole
    // selection first, unless it is selected already.
    void selectFirst(const QByteArray& url);

    // The rename offer on screen for `url` of `kind` (the document kind's raw value).
    void setOffer(const std::optional<std::string>& kind, const QByteArray& url);
    void clearOffer();
    const std::optional<QByteArray>& offeredRenameURL() const { return offeredRenameURL_; }
    // Drops the command's result (its name was applied).
    void clearProposal();

    // The document card's naming offer: the composed name for the match of
    // `item`, none while the match is not ready to rename or its body is
    // empty (a template would then make a name of the extension alone).
    std::optional<QString> composedName(const FileItem& item) const;
    bool canFile() const { return bool(options_.fileInto); }
    bool editingSuggested() const { return editingSuggested_; }
    const QString& suggestedEdit() const { return suggestedEdit_; }
    bool suggestedEditEmptyWarning() const { return suggestedEditEmptyWarning_; }
    void setSuggestedEdit(const QString& text) { suggestedEdit_ = text; }
    // The offer's steps: shown (reported once while it stays on screen),
    // applied, edited, skipped; renames go through `actions`.
    void offer(const FileItem& item);
    void accept(const FileItem& item, FileActions& actions);
    void beginEdit(const FileItem& item);
    void cancelEdit();
    void skip();
    void applyEdit(const FileItem& item, FileActions& actions);
    void file(const FileItem& item);

    // Runs again for the current single selection; the pane calls it when
    // the selection changes.
    void loadSelection();
    // While paused (its pane is not on screen) a selection change starts no
    // lookup and no listing; resuming loads what is selected then, when
    // that is not what was loaded last.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // "整理这个文件": analyses and names the file (or takes the proposal its
    // row shows for the file as it is and the model); ignored while it
    // runs. Selecting something else stops it.
    void nameThisFile(const FileItem& item);

signals:
    void changed(ActionPaneState::Part part = ActionPaneState::Part::everything);

private:
    void bindPane();
    std::string kindOfMatch() const;
    void selectionMoved();
    // Asks the window for the selected file's match (generation `gen`):
    // `now`, or after the pause.
    void lookUp(long long gen, const QByteArray& url, bool now);
    // Lists the file's applications on the worker for generation `gen`.
    void listApplications(long long gen, const QByteArray& url);
    // Lets go of the command's analysis and stops its model question.
    void stopNaming();

    QPointer<BrowserState> window_;
    Options options_;
    QPointer<PaneState> pane_;
    QMetaObject::Connection selectionLink_, itemsLink_;
    std::optional<QByteArray> loadedFor_;
    bool loadedOnce_ = false;
    bool paused_ = false;
    bool moved_ = false;  // the selection moved while paused

    std::optional<ScenarioMatch> match_;
    bool thinking_ = false;
    bool readingDue_ = false;
    QTimer readingDelay_;
    // The pause before a file's lookup, one timer for a whole walk; it asks
    // for `lookupFor_` when it ends.
    QTimer lookupDelay_;
    QByteArray lookupFor_;
    bool naming_ = false;
    std::optional<Proposal> proposal_;
    std::optional<QByteArray> proposedURL_;
    long long loadGen_ = 0;
    QList<AppEntry> apps_;
    bool appsPending_ = false;
    bool editingSuggested_ = false;
    QString suggestedEdit_;
    bool suggestedEditEmptyWarning_ = false;
    std::optional<std::string> offeredRenameKind_;
    std::optional<QByteArray> offeredRenameURL_;
    std::shared_ptr<ProposalLookup> lookup_;
    std::shared_ptr<ScenarioCache::Request> namingRequest_;
    std::shared_ptr<std::stop_source> namingStop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindlex
