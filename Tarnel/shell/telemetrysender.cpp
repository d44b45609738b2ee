// Usage statistics through the statistics module (telemetrypost.h), opened
// when a sender is installed.
#include "shell/telemetrysender.h"

#include <QCoreApplication>

#include "common/telemetry.h"
#include "platform/programmodule.h"
#include "shell/telemetrypost.h"

#ifndef BRINDLEX_TELEMETRY_ORIGIN
// Links the sink of Telemetry to the statistics module: installing starts a sender and sets a sink
// that forwards each path and body to it, and removing undoes both. gFunctions and gSender are set
// and cleared together, so at most one sender is held at a time.
#define BRINDLEX_TELEMETRY_ORIGIN ""
#endif

namespace brindlex {

namespace {

// The statistics module; nullptr, said once, when it cannot be opened.
const TelemetryFunctions* telemetryModule() {
    // A function-local static, so the module object is made on the first call and later installs
    // reuse it.
    static platform::ProgramModule module("statistics module", kTelemetryModuleName, kTelemetryEntryName, kTelemetryAbi,
                                          "usage statistics are not sent");
    return static_cast<const TelemetryFunctions*>(module.table());
}

const TelemetryFunctions* gFunctions = nullptr;
void* gSender = nullptr;

}  // namespace

QString telemetryOrigin() { return QStringLiteral(BRINDLEX_TELEMETRY_ORIGIN); }

void installTelemetrySender(const QString& origin) {
    // Comes before the checks, so installing with an empty origin still removes an earlier sender.
    removeTelemetrySender();
    if (origin.isEmpty() || !QCoreApplication::instance()) return;
    const TelemetryFunctions* functions = telemetryModule();
    if (!functions) return;
    gFunctions = functions;
    gSender = functions->start(origin);
    void* sender = gSender;
    Telemetry::setSink([functions, sender](const std::string& path, const std::string& body) {
        functions->post(sender, QString::fromStdString(path), QByteArray::fromStdString(body));
    });
}

void removeTelemetrySender() {
    // The sink goes first because its lambda holds the handle that stop frees.
    Telemetry::setSink({});
    if (!gSender) return;
    gFunctions->stop(gSender);
    gSender = nullptr;
    gFunctions = nullptr;
}

}  // namespace brindlex
