// SPDX-License-Identifier: GPL-3.0-or-later
// What the statistics sender asks of Qt Network, which lives in the
// statistics module (brindlex-telemetry.so, telemetrypost.cpp) and not in
// the program: the program opens it when a build with a statistics origin
// installs its sender, so a build without one (the default) never loads Qt
// Network or its libraries. The module is built with hidden symbols; its one
// exported symbol is kTelemetryEntryName, and a table of another build is
// refused by its abi tag.
#pragma once

#include <QByteArray>
#include <QString>

namespace brindlex {

struct TelemetryFunctions {
    const char* abi;  // first: kTelemetryAbi of the build that made the module
    // Starts the posting thread for `origin`; the handle goes to post and stop.
    void* (*start)(const QString& origin);
    // Posts `body` to origin + `path` on that thread, never reading the
    // answer and never retrying. Any thread.
    void (*post)(void* sender, const QString& path, const QByteArray& body);
    // Stops the thread and waits for it.
    void (*stop)(void* sender);
};

inline constexpr const char* kTelemetryModuleName = "brindlex-telemetry.so";
// extern "C" const void* <kTelemetryEntryName>(): the module's TelemetryFunctions.
inline constexpr const char* kTelemetryEntryName = "brindlex_telemetry_functions";
inline constexpr const char* kTelemetryAbi = BRINDLEX_TELEMETRY_ABI;

}  // namespace brindlex
