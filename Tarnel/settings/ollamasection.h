// SPDX-License-Identifier: GPL-3.0-or-later
// OllamaSection: the model of the "智能助手" page's advanced group: the
// address of a local Ollama server ("ollamaEndpoint") and the model naming
// asks it for ("preferredModel"), both written on every edit; the result of
// the last check of the server and the models it listed. A check runs off
// the main thread, records the answer process-wide (the naming backends go
// by it) and comes back queued; while the server answers, the model picker
// offers its models and always the stored choice. changed() only on a real
// change. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {
class Defaults;
}

namespace brindlex {

class OllamaSection : public QObject {
    Q_OBJECT
public:
    struct Answer {
        bool up = false;
        std::vector<std::string> models;  // asked only while up
    };
    // The server at an address: whether it answers and its models. Runs on
    // a worker.
    using Check = std::function<Answer(const std::string& endpoint)>;
    struct Options {
        Check check;                                      // default: the Ollama client
        std::function<void(bool up)> record;              // default: the process-wide reachability
        std::function<void(std::function<void()>)> runInBackground;  // default: a pool of its own
    };

    explicit OllamaSection(platform::Defaults& defaults, Options options = {}, QObject* parent = nullptr);

    QString endpoint() const;
    void setEndpoint(const QString& endpoint);
    QString preferredModel() const;
    void setPreferredModel(const QString& model);

    // None until the first check has ended.
    std::optional<bool> ollamaUp() const { return up_; }
    const QStringList& models() const { return models_; }
    // The picker's entries: the server's models in its order, and the
    // stored choice when they lack it.
    QStringList pickerOptions() const;
    static QStringList pickerOptions(const QStringList& models, const QString& preferred);

    // Checks the server at the current address.
    void refresh();

signals:
    void changed();

private:
    platform::Defaults& defaults_;
    Options options_;
    std::optional<bool> up_;
    QStringList models_;
};

}  // namespace brindlex
