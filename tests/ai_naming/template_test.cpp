// SPDX-License-Identifier: GPL-3.0-or-later
// Composing names under the template, and the store that keeps it in the
// user defaults.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "ai/naming/namingstore.h"
#include "ai/naming/namingtemplate.h"
#include "platform/defaults.h"

using namespace brindlex;
using P = DatePosition;
using S = NamingTemplate::DateStyle;
using Sep = NamingTemplate::Separator;

TEST(NamingTemplate, ComposesBodyDateAndExtension) {
    struct Row {
        NamingTemplate t;
        const char* body;
        const char* date;
        const char* ext;
        const char* expected;
    };
    const std::string cjk80 = [] {
        std::string s;
        for (int i = 0; i < 80; ++i) s += "报";
        return s;
    }();
    const std::string cjk79 = cjk80.substr(0, 79 * 3);
    const Row rows[] = {
        {{P::prefix, S::ymd, Sep::underscore}, "Invoice", "2025-03-07", "pdf", "2025-03-07_Invoice.pdf"},
        {{P::suffix, S::ymdCompact, Sep::hyphen}, "Invoice", "2025-03-07", "pdf", "Invoice-20250307.pdf"},
        {{P::prefix, S::ym, Sep::dot}, "Invoice", "2025-03-07", "pdf", "2025-03.Invoice.pdf"},
        {{P::none, S::ymd, Sep::underscore}, "Invoice", "2025-03-07", "pdf", "Invoice.pdf"},
        {{P::prefix, S::ymd, Sep::space}, "Invoice", "2025-03-07", "pdf", "2025-03-07 Invoice.pdf"},
        {{}, "Invoice", "", "pdf", "Invoice.pdf"},                    // no date, no separator
        {{}, "Invoice", "2025-03-07", "", "2025-03-07_Invoice"},      // no trailing dot
        {{}, " \tInvoice\t ", " 2025-03-07 ", "pdf", "2025-03-07_Invoice.pdf"},
        {{P::prefix, S::ymdCompact, Sep::underscore}, "a", "2025-3-7", "txt", "202537_a.txt"},
        {{P::prefix, S::ym, Sep::underscore}, "a", "25-03-07", "txt", "25-03-07_a.txt"},  // two-digit year: as it is
        // A blank body is no name, never a hidden ".pdf".
        {{}, "   ", "2025-03-07", "pdf", ""},
        {{}, "", "", "docx", ""},
        {{}, "a/b", "", "txt", ""},
        // A date of anything but digits and "-" is left out.
        {{}, "a", "2025/03/07", "txt", "a.txt"},
        {{}, "a", "../../x", "txt", "a.txt"},
        {{}, "a", "2025-03-07\u202E", "txt", "a.txt"},
        // 80 CJK characters with date and extension would be 256 bytes: 79 stay.
        {{}, cjk80.c_str(), "2024-05-01", "docx", nullptr},
    };
    for (const Row& r : rows) {
        const std::string got = r.t.compose(r.body, r.date, r.ext);
        if (!r.expected) {
            EXPECT_EQ(got, "2024-05-01_" + cjk79 + ".docx");
            EXPECT_LE(got.size(), 255u);
            continue;
        }
        EXPECT_EQ(got, r.expected) << r.body << " | " << r.date;
    }
}

TEST(NamingTemplate, ALongBodyIsCutAtACharacterAndTrimmed) {
    const NamingTemplate t;
    // The cut lands after "x_" and the underscore goes; an emoji with a
    // modifier is never split.
    std::string body(236, 'x');
    body += "_";
    body += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, medium skin tone
    const std::string got = t.compose(body, "2024-05-01", "pdf");
    EXPECT_EQ(got, "2024-05-01_" + std::string(236, 'x') + ".pdf");
    // Nothing left of the body: no name.
    EXPECT_EQ(t.compose("abc", std::string(250, '1'), "pdf"), "");
}

TEST(NamingTemplate, JsonRoundTripAndUnknownValues) {
    const NamingTemplate t{P::suffix, S::ym, Sep::dot};
    EXPECT_EQ(t.toJson(), R"({"datePosition":"suffix","dateStyle":"ym","separator":"."})");
    EXPECT_EQ(NamingTemplate::fromJson(t.toJson()), t);
    for (const char* bad : {"", "{", "[]", R"({"datePosition":"prefix","dateStyle":"ymd"})",
                            R"({"datePosition":"middle","dateStyle":"ymd","separator":"_"})",
                            R"({"datePosition":"prefix","dateStyle":"ymd","separator":1})"})
        EXPECT_FALSE(NamingTemplate::fromJson(bad)) << bad;
}

namespace {

struct StoreTest : ::testing::Test {
    QTemporaryDir tmp;
    std::unique_ptr<platform::Defaults> defaults =
        std::make_unique<platform::Defaults>(tmp.path().toStdString() + "/defaults.json");
};

}  // namespace

TEST_F(StoreTest, LoadsTheTemplateElseTheOlderSwitchElseTheDefault) {
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), NamingTemplate{});
    defaults->setBool("defaultIncludeDate", false);
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), (NamingTemplate{P::none, S::ymd, Sep::underscore}));
    NamingStore store(*defaults);
    EXPECT_EQ(store.lastDatePosition(), P::prefix);
    defaults->setBool("defaultIncludeDate", true);
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), NamingTemplate{});
    defaults->setData("namingTemplate.v1", R"({"datePosition":"suffix","dateStyle":"ymd","separator":"-"})");
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), (NamingTemplate{P::suffix, S::ymd, Sep::hyphen}));
    // Damaged data falls back to the switch.
    defaults->setData("namingTemplate.v1", "{not json");
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), NamingTemplate{});
    defaults->setData("namingTemplate.v1", R"({"datePosition":"suffix","dateStyle":"ymd","separator":"-"})");
    NamingStore fromSuffix(*defaults);
    EXPECT_EQ(fromSuffix.lastDatePosition(), P::suffix);
}

TEST_F(StoreTest, SavingWritesTheSwitchAndSignalsOnlyARealChange) {
    NamingStore store(*defaults);
    QSignalSpy changed(&store, &NamingStore::templateChanged);
    QSignalSpy last(&store, &NamingStore::lastDatePositionChanged);
    store.setNamingTemplate({P::suffix, S::ymdCompact, Sep::dot});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(last.count(), 1);
    EXPECT_EQ(defaults->boolean("defaultIncludeDate"), true);
    EXPECT_EQ(defaults->data("namingTemplate.v1"),
              std::optional<std::string>(R"({"datePosition":"suffix","dateStyle":"ymdCompact","separator":"."})"));
    store.setNamingTemplate({P::none, S::ymdCompact, Sep::dot});
    EXPECT_EQ(defaults->boolean("defaultIncludeDate"), false);
    EXPECT_EQ(store.lastDatePosition(), P::suffix);  // none is never the last position
    EXPECT_EQ(changed.count(), 2);
    // The same template again: saved again, not signalled.
    defaults->remove("namingTemplate.v1");
    store.setNamingTemplate({P::none, S::ymdCompact, Sep::dot});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(defaults->data("namingTemplate.v1"));
    EXPECT_EQ(last.count(), 1);
    // What a worker reads is the last saved choice.
    EXPECT_EQ(NamingStore::loadTemplate(*defaults), store.namingTemplate());
}
