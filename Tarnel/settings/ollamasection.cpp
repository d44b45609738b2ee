// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ollamasection.h"

#include <QPointer>
#include <QThreadPool>

#include "ai/naming/ollama.h"
#include "ai/ollamareachability.h"
#include "common/mainthread.h"
#include "platform/defaults.h"

namespace brindlex {

namespace {
// Keeps the server address and the model name in the user defaults, and the result of the last
// check in memory. The constructor fills each hook the caller left empty; refresh then runs the
// check in the background and posts the answer to the main thread, where it is recorded and
// compared with what is shown. The setters emit changed but start no check, so a new address is
// tried only at the next refresh.
constexpr const char* kEndpointKey = "ollamaEndpoint";
constexpr const char* kModelKey = "preferredModel";
constexpr const char* kDefaultModel = "qwen2.5:7b";
}  // namespace

OllamaSection::OllamaSection(platform::Defaults& defaults, Options options, QObject* parent)
    : QObject(parent), defaults_(defaults), options_(std::move(options)) {
    if (!options_.check) {
        options_.check = [](const std::string& endpoint) {
            const OllamaClient client(endpoint);
            Answer a;
            a.up = client.probe();
            if (a.up) a.models = client.models();
            return a;
        };
    }
    if (!options_.record) options_.record = [](bool up) { OllamaReachability::shared().record(up); };
    if (!options_.runInBackground) {
        options_.runInBackground = [](std::function<void()> job) {
            // Static, so all sections with the default hook share one pool, made at the first
            // check.
            static QThreadPool* pool = makeLifetimePool("brindlex.ollama", 1);
            pool->start(std::move(job));
        };
    }
}

QString OllamaSection::endpoint() const {
    return QString::fromStdString(defaults_.text(kEndpointKey).value_or(OllamaClient::kDefaultEndpoint));
}

void OllamaSection::setEndpoint(const QString& endpoint) {
    // Equal text alone is no reason to skip: without a stored key the getter returns the default,
    // and picking that same value must still store it.
    if (endpoint == this->endpoint() && defaults_.text(kEndpointKey)) return;
    defaults_.setText(kEndpointKey, endpoint.toStdString());
    emit changed();
}

QString OllamaSection::preferredModel() const {
    return QString::fromStdString(defaults_.text(kModelKey).value_or(kDefaultModel));
}

void OllamaSection::setPreferredModel(const QString& model) {
    if (model == preferredModel() && defaults_.text(kModelKey)) return;
    defaults_.setText(kModelKey, model.toStdString());
    emit changed();
}

QStringList OllamaSection::pickerOptions(const QStringList& models, const QString& preferred) {
    // With models a and b, a preferred c gives a, b, c; a preferred b leaves the list as it is; an
    // empty list gives just the preferred one.
    if (models.isEmpty()) return {preferred};
    if (models.contains(preferred)) return models;
    return models + QStringList{preferred};
}

QStringList OllamaSection::pickerOptions() const { return pickerOptions(models_, preferredModel()); }

void OllamaSection::refresh() {
    QPointer<OllamaSection> self(this);
    // Read here on the main thread; the worker gets copies and never touches the section's
    // members.
    const std::string endpoint = this->endpoint().toStdString();
    options_.runInBackground([self, endpoint, check = options_.check, record = options_.record] {
        const Answer a = check(endpoint);
        postToMain([self, a, record] {
            // Comes before the check of self, because the record serves the whole process and
            // counts even when the section is gone.
            if (record) record(a.up);
            if (!self) return;
            // The first answer always differs, since an empty up_ equals neither true nor false.
            bool changed = self->up_ != a.up;
            self->up_ = a.up;
            // When the server is down the earlier models stay, so the picker keeps its entries.
            if (a.up) {
                QStringList names;
                for (const std::string& m : a.models) names.append(QString::fromStdString(m));
                changed = changed || names != self->models_;
                self->models_ = names;
            }
            if (changed) emit self->changed();
        });
    });
}

}  // namespace brindlex
