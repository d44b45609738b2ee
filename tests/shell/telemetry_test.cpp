// SPDX-License-Identifier: GPL-3.0-or-later
// Usage statistics: the encoding of every event, the extra patterns, consent
// and the device identifier, flow timers, the install channel, and the
// sender against a loopback server started here.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "common/telemetry.h"
#include "platform/defaults.h"
#include "shell/telemetrysender.h"
#include "support.h"

using namespace brindlex;
namespace T = brindlex::Telemetry;
using Payload = T::Event::Payload;

namespace {

// Checks how events become a wire name and payload, how text values are filtered, and that events
// leave only with consent. Recorder installs a sink that keeps each path and body, while Consent
// sets the switch and clears the device identifier; both undo this in their destructors because
// sink and defaults are shared by the whole process. With the two in place, T::send can be
// followed without a network. The last test uses the real sender in place of Recorder and reads
// the raw request from a local socket.
struct Recorder {
    std::vector<std::pair<std::string, std::string>> sent;
    Recorder() {
        T::setSink([this](const std::string& path, const std::string& body) { sent.emplace_back(path, body); });
    }
    ~Recorder() { T::setSink({}); }
};

struct Consent {
    // Three states: no value removes the key, as if the user had never been asked, which differs
    // from a stored false. The identifier goes first, so each scope starts without one.
    explicit Consent(std::optional<bool> on) {
        auto& d = platform::Defaults::standard();
        d.remove("telemetryDeviceID");
        if (on) d.setBool("telemetryEnabled", *on);
        else d.remove("telemetryEnabled");
    }
    ~Consent() {
        platform::Defaults::standard().remove("telemetryEnabled");
        platform::Defaults::standard().remove("telemetryDeviceID");
    }
};

}  // namespace

TEST(Telemetry, EncodesEveryEvent) {
    // Some rows pin down a choice: a successful flow drops its reason, so extract with "empty"
    // becomes extract.ok, while a failed one without a reason becomes model_load.unknown. A filing
    // turns its bool into 1 or 0.
    struct Case {
        T::Event event;
        const char* type;
        // The extra text comes first, then up to two numbers; what a row leaves out takes the
        // payload's defaults.
        Payload payload;
    } cases[] = {
        {T::Event::launch("cold", "dmg", "zhHans"), "launch", {"cold|dmg|zhHans"}},
        {T::Event::permissionState(true), "permission_state", {"fda:granted"}},
        {T::Event::permissionState(false), "permission_state", {"fda:denied"}},
        {T::Event::onboardingStep(2, false), "onboarding_step", {"step2:skip"}},
        {T::Event::scenarioDetected("invoice", "high", 1), "scenario_detected", {"invoice|high", 1}},
        {T::Event::renameOffered("paper"), "rename_offered", {"paper"}},
        {T::Event::renameAccepted("paper"), "rename_accepted", {"paper"}},
        {T::Event::renameRejected("unknown"), "rename_rejected", {"unknown"}},
        {T::Event::renameEdited("travel", 2), "rename_edited", {"travel", 2}},
        {T::Event::fileFiled("unknown", true), "file_filed", {"unknown", 1}},
        {T::Event::fileFiled("unknown", false), "file_filed", {"unknown", 0}},
        {T::Event::undo("file"), "undo", {"file"}},
        {T::Event::lowConfidenceKept("idDoc"), "low_confidence_kept", {"idDoc"}},
        {T::Event::extractLatency("pdf", 3), "extract_latency", {"pdf", 3}},
        {T::Event::modelUsed("regex", 0), "model_used", {"regex", 0}},
        {T::Event::ocrRun("zh", 4), "ocr_run", {"zh", 4}},
        {T::Event::dailyActive(0, 0), "daily_active", {"", 0, 0}},
        {T::Event::dailyActive(2, 3), "daily_active", {"", 2, 3}},
        {T::Event::clientCrash("SIGSEGV-f"), "client_crash", {"SIGSEGV-f"}},
        {T::Event::modelDownload("start", "modelscope", std::nullopt, 812), "model_download",
         {"start|modelscope", 812}},
        {T::Event::modelDownload("fail", "huggingface", "sha256", 0), "model_download", {"fail|huggingface|sha256"}},
        {T::Event::flowResult("extract", true, "empty", 12), "flow_result", {"extract.ok", 12}},
        {T::Event::flowResult("model_load", false, std::nullopt, 5), "flow_result", {"model_load.unknown", 5}},
        {T::Event::permissionResult("fda", "granted"), "permission_result", {"fda.granted"}},
        {T::Event::emptyStateShown("no_files"), "empty_state_shown", {"no_files"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event.wireName(), c.type);
        EXPECT_EQ(c.event.payload(), c.payload) << c.type << " " << c.event.payload().extra;
    }
    // The upper edges count: 10 edits still fall into bucket 2, and 11 is the first in bucket 3.
    EXPECT_EQ(T::editBucket(0), 0);
    EXPECT_EQ(T::editBucket(3), 1);
    EXPECT_EQ(T::editBucket(10), 2);
    EXPECT_EQ(T::editBucket(11), 3);
}

TEST(Telemetry, SanitizesExtra) {
    // Text that breaks the pattern becomes empty as a whole and is not shortened: 32 letters pass,
    // 33 give nothing. A hyphen passes in the SIGSEGV row but not after a bar, as in
    // fail|hugging-face.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"step2:done", "step2:done"},
        {"fda.granted", "fda.granted"},
        {"cold|dmg|zhHans", "cold|dmg|zhHans"},
        {"SIGSEGV-MainWindow--refresh", "SIGSEGV-MainWindow--refresh"},
        {"has space", ""},
        {"fail|hugging-face", ""},
        {std::string(33, 'a'), ""},
        {std::string(32, 'a'), std::string(32, 'a')},
        {"a|b|c|d|e", ""},
        {"-leading", ""},
        {"名字", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(T::sanitizedExtra(c.in), c.out) << c.in;
}

TEST(Telemetry, ReasonsAndChannel) {
    EXPECT_EQ(T::reasonOfErrno(EACCES), T::Reason::permission);
    EXPECT_EQ(T::reasonOfErrno(EPERM), T::Reason::permission);
    EXPECT_EQ(T::reasonOfErrno(EROFS), T::Reason::permission);
    EXPECT_EQ(T::reasonOfErrno(ENOSPC), T::Reason::internal);
    EXPECT_EQ(T::reasonNamed("invalid_input"), T::Reason::invalidInput);
    // Only the wire spelling with the underscore is known, not the enumerator's.
    EXPECT_FALSE(T::reasonNamed("invalidInput"));
    // A missing or unknown channel falls back to dmg. Surrounding white space is trimmed, but case
    // counts, so "Brew" is unknown.
    EXPECT_EQ(T::normalizeChannel(std::nullopt), "dmg");
    EXPECT_EQ(T::normalizeChannel(" \n brew\n\t"), "brew");
    EXPECT_EQ(T::normalizeChannel("Brew"), "dmg");
    EXPECT_EQ(T::normalizeChannel("curl"), "curl");
    std::filesystem::remove(T::installChannelPath());
    EXPECT_EQ(T::installChannel(), "dmg");
    // The same process got "dmg" just above, so the channel must be read from the file again and
    // not kept from the first call.
    shelltest::writeFile(T::installChannelPath(), "curl\n");
    EXPECT_EQ(T::installChannel(), "curl");
    std::filesystem::remove(T::installChannelPath());
}

TEST(Telemetry, NothingBeforeConsent) {
    Recorder rec;
    // An unanswered question has to count as a refusal, so both settings run through the same
    // checks.
    for (std::optional<bool> setting : {std::optional<bool>(), std::optional<bool>(false)}) {
        Consent consent(setting);
        T::send(T::Event::clientCrash("SIGSEGV"));
        T::send(T::Event::launch("cold", "dmg", "en"));
        EXPECT_TRUE(rec.sent.empty());
        // Without consent not even an identifier may be created, let alone sent.
        EXPECT_FALSE(T::storedDeviceID());
    }
}

TEST(Telemetry, ConsentSendsOneBodyPerEventWithOneDevice) {
    Recorder rec;
    Consent consent(true);
    EXPECT_FALSE(T::storedDeviceID());  // shown nowhere before the first send
    T::send(T::Event::launch("cold", "dmg", "en"));
    T::send(T::Event::dailyActive(0, 0));
    ASSERT_EQ(rec.sent.size(), 2u);
    // Read after both sends: the loop below compares each body with this one value, so a new
    // identifier per event would fail.
    auto id = T::storedDeviceID();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    // Equal to its own upper-case form only if it holds no lower-case letter.
    EXPECT_EQ(*id, QString::fromStdString(*id).toUpper().toStdString());
    for (const auto& [path, body] : rec.sent) {
        EXPECT_EQ(path, "/api/telemetry");
        auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
        auto events = doc["events"].toArray();
        ASSERT_EQ(events.size(), 1);
        QJsonObject e = events[0].toObject();
        // QJsonObject gives its keys sorted, so the list is alphabetical; comparing all of them
        // also catches a field added to the body.
        EXPECT_EQ(e.keys(), (QStringList{"deviceId", "extra", "os", "primary", "product", "secondary", "ts", "type",
                                         "version"}));
        EXPECT_EQ(e["deviceId"].toString().toStdString(), *id);
        EXPECT_EQ(e["product"].toString(), "brindlex");
        EXPECT_GT(e["ts"].toDouble(), 1.7e9);
    }
}

TEST(Telemetry, FlowTimerReportsOnce) {
    Recorder rec;
    Consent consent(true);
    T::FlowTimer timer(T::Flow::extract);
    // A copy shares the finished state with the original: whichever finishes first reports, and
    // later calls on either return false.
    T::FlowTimer copy = timer;
    EXPECT_TRUE(copy.finish(false, T::Reason::empty));
    EXPECT_FALSE(timer.finish(true));
    EXPECT_FALSE(copy.finish(true));
    ASSERT_EQ(rec.sent.size(), 1u);
    // The failure reported first stands, although success was claimed twice afterwards.
    EXPECT_NE(rec.sent[0].second.find("\"extra\":\"extract.empty\""), std::string::npos);
    // Only the first call for a name returns true, so no other test in this process may use this
    // name.
    EXPECT_TRUE(T::markEmptyStateShown("no_files_test"));
    EXPECT_FALSE(T::markEmptyStateShown("no_files_test"));
}

// The real sender against a server on 127.0.0.1: one POST per event, none
// without consent, and a server that never answers holds nothing up.
TEST(TelemetrySender, PostsToALoopbackServer) {
    QTcpServer server;
    // No port is given, so the system picks a free one, which serverPort() tells below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> connections;
    QByteArray received;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so all are taken.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            connections.append(s);
            // A request can arrive in pieces, so they are joined. This runs only while events are
            // processed, that is, inside waitUntil.
            QObject::connect(s, &QTcpSocket::readyRead, [&received, s] { received += s->readAll(); });
        }
    });
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());

    {
        Consent off(std::nullopt);
        installTelemetrySender(origin);
        T::send(T::Event::launch("cold", "dmg", "en"));
        // Gives a wrongly sent request time to arrive before its absence is checked.
        shelltest::waitUntil([] { return false; }, 300);
        EXPECT_TRUE(connections.isEmpty());
        EXPECT_FALSE(T::storedDeviceID());
    }
    {
        Consent on(true);
        QElapsedTimer t;
        t.start();
        T::send(T::Event::launch("cold", "dmg", "en"));
        EXPECT_LT(t.elapsed(), 200);  // returns at once, although the server never answers
        // Waits for text from the body, which follows the headers, so the header checks below find
        // them complete.
        ASSERT_TRUE(shelltest::waitUntil([&] { return received.contains("\"type\":\"launch\""); }, 3000));
        EXPECT_TRUE(received.startsWith("POST /api/telemetry HTTP/1.1"));
        EXPECT_TRUE(received.contains("application/json"));
        EXPECT_EQ(received.count("POST "), 1);
        // The server never answers: after the 3 s timeout nothing is sent again.
        shelltest::waitUntil([] { return false; }, 3400);
        EXPECT_EQ(received.count("POST "), 1);
        // A single connection also rules out a retry that connected but had not yet sent its POST.
        EXPECT_EQ(connections.size(), 1);
    }
    removeTelemetrySender();
    // Without an origin, nothing is installed.
    installTelemetrySender(QString());
    EXPECT_FALSE(T::hasSink());
    EXPECT_EQ(telemetryOrigin(), QString());
}
