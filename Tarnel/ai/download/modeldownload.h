// SPDX-License-Identifier: GPL-3.0-or-later
// ModelDownload: the observable state of the built-in model's download,
// and the one place that starts, resumes and cancels it. It checks the free
// space first, runs the resumable fetch on its own worker (one run at a
// time: a new run waits for the last to end), turns the fetch's callbacks
// into progress on the main thread, classifies a failure for the status
// card, and after installing lets the model runtime load the new file.
//
// Invariants:
//  - main thread; callbacks of a run reach it only through postToMain with
//    the run's generation, so stale work never changes what is shown
//    (except that an installed file always ends in done);
//  - a cancel removes the partial download; a failure or the program's
//    quit keeps it for a later resume;
//  - observed fields signal only on a real change.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/download/fetcher.h"
#include "ai/readiness.h"
#include "common/telemetry.h"

namespace brindlex {

// Why the last download failed.
struct BrainFailureKind {
    enum class Kind { disk, storage, network, source, incomplete };
    Kind kind = Kind::network;
    std::int64_t needBytes = 0, freeBytes = 0;  // disk
    QString message;                            // storage
    bool operator==(const BrainFailureKind&) const = default;

    QString text() const;
    // The last mirror code of a run ("sha256", "http", "mismatch", "network")
    // and the fetch's message.
    static BrainFailureKind from(const std::optional<std::string>& code, const QString& message);
};

// "%.1f GB" of a byte count, in the C locale.
QString gigabytesText(std::int64_t bytes);

class ModelDownload : public QObject {
    Q_OBJECT
public:
    struct Spec {
        std::vector<std::string> urls;
        std::string sha256;  // pinned digest, or empty: the one the mirror publishes
        std::filesystem::path targetPath;
        std::int64_t needBytes = 0;
        QString label;
        // The build's mirrors and digest ("BrindlexModelSpec" in the user
        // defaults replaces them, for tests), the default model's path.
        static Spec defaults();
    };

    enum class Phase { idle, downloading, verifying, done, failed };
    struct State {
        Phase phase = Phase::idle;
        double fraction = 0;  // downloading
        QString message;      // failed
        bool operator==(const State&) const = default;
    };

    static ModelDownload& shared();
    ModelDownload();
    ~ModelDownload() override;

    void start(const Spec& spec);
    void cancel();
    // At start-up: continues a download a failure, a quit or a crash
    // interrupted (a cancelled one left no partial).
    void resumePartialDownload(const Spec& spec);

    State state() const { return state_; }
    int downloadedMB() const { return downloadedMB_; }
    int totalMB() const { return totalMB_; }
    QString sourceLabel() const { return sourceLabel_; }
    std::optional<int> etaSeconds() const { return etaSeconds_; }
    BrainFailureKind failureKind() const { return failureKind_; }
    const Spec& spec() const { return spec_; }
    // What the readiness shows while no model file loads.
    BrainReadiness readiness() const;

    // Replaceable for tests and filled by the application.
    std::function<void(const std::filesystem::path&)> postInstall;  // main thread, after a file was installed
    ModelFetcher::Config fetchConfig;
    std::function<std::optional<std::int64_t>(const std::filesystem::path& folder)> freeSpaceProvider;
    std::function<void(const Telemetry::Event&)> sendEvent;
    std::function<double()> now;  // monotonic seconds

    // The time left once 8 MB arrived in this run and 3 s passed.
    static std::optional<int> remainingSeconds(std::int64_t gained, double elapsed, std::int64_t bytes, std::int64_t total);
    static std::vector<std::string> legacyModelFiles();
    static std::vector<std::string> removeLegacyModels();
    static std::vector<std::string> removeLegacyModels(const std::filesystem::path& folder, bool currentInstalled);
    static bool isModelInstalled(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& resourceCopy);
    static bool cleanupDisabled();
    static std::string sourceKey(const std::string& url);
    static QString sourceLabelForKey(const std::string& key);
    // statvfs of the folder or its nearest existing parent (the models
    // folder may not exist yet, and may sit off the home folder).
    static std::optional<std::int64_t> defaultFreeSpace(const std::filesystem::path& folder);

signals:
    void stateChanged();
    void downloadedMBChanged();
    void totalMBChanged();
    void sourceLabelChanged();
    void etaSecondsChanged();
    void failureKindChanged();
    void changed();  // any of the above

private:
    struct Run;
    void setState(State s);
    void setDownloadedMB(int v);
    void setTotalMB(int v);
    void setSourceLabel(const QString& v);
    void setEtaSeconds(std::optional<int> v);
    void setFailureKind(const BrainFailureKind& v);
    void send(const std::string& phase, const std::string& source, std::optional<std::string> reason, long long mb);
    void runEnded(std::uint64_t generation, const ModelFetcher::Outcome& outcome, const std::shared_ptr<Run>& run);
    void onSourceStarted(int index, std::int64_t resumed);
    void onProgress(std::int64_t bytes, std::int64_t total);
    void onSourceFailed(int index, const std::string& code);

    State state_;
    int downloadedMB_ = 0;
    int totalMB_ = 0;
    QString sourceLabel_;
    std::optional<int> etaSeconds_;
    BrainFailureKind failureKind_;
    Spec spec_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Run> run_;
    std::vector<std::string> currentURLs_;
    std::optional<Telemetry::FlowTimer> flow_;
    Telemetry::Reason lastFailureReason_ = Telemetry::Reason::network;
    std::optional<std::string> lastSourceReason_;
    double runStartedAt_ = 0;
    std::int64_t runStartBytes_ = 0;
};

}  // namespace brindlex
