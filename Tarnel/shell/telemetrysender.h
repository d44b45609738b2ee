// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP side of the usage statistics: posts each request body to the
// statistics origin on a thread of its own, with low priority and a 3 s
// timeout, never reading the answer and never retrying. The origin is set
// at build time (empty by default: then no sender exists, nothing is sent
// and no socket is ever opened).
#pragma once

#include <QString>

namespace brindlex {

// The origin this build was configured with ("" when none).
QString telemetryOrigin();
// Installs the sink of Telemetry for `origin` ("https://host[:port]"); an
// empty origin installs nothing. Needs the application object.
void installTelemetrySender(const QString& origin);
// Removes the sink and stops the sender's thread.
void removeTelemetrySender();

}  // namespace brindlex
