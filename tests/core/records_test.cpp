// SPDX-License-Identifier: GPL-3.0-or-later
// The records' JSON forms: the byte-exact writer, dates, UUIDs, and the
// strict readers.
#include <nlohmann/json.hpp>

#include "brindlex/json.h"
#include "brindlex/loc.h"
#include "brindlex/records.h"
#include "support.h"

using namespace brindlex;
using nlohmann::json;
using testing_support::errorText;

namespace {

// Dereferences without a check, so it may be given only text that parseDate accepts.
Date at(const char* text) { return *parseDate(text); }

// Kept in upper case because the reader stores identifiers that way; a lower-case constant would
// no longer compare equal after a round trip.
const char* kOp1 = "0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F";
const char* kOp2 = "9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D";

}  // namespace

// Fixes the pretty layout byte for byte: keys in alphabetical order, two spaces per level, a space
// on both sides of the colon, slashes escaped, Chinese text left as it is, and no newline at the
// end.
TEST(JsonWriter, WorkspaceListMatchesGoldenText) {
    std::vector<Workspace> list{{"docs", "Docs", "/home/u/Docs", at("2025-03-01T09:30:00Z")},
                                {"报告-2024", "报告 2024", "/home/u/报告 2024", at("2024-12-31T23:59:59Z")}};
    // The array keeps its insertion order; only the keys inside an object are sorted. The later
    // date therefore stays first.
    json a = json::array();
    for (const auto& w : list) a.push_back(toJson(w));
    const std::string golden =
        "[\n"
        "  {\n"
        "    \"createdAt\" : \"2025-03-01T09:30:00Z\",\n"
        "    \"id\" : \"docs\",\n"
        "    \"name\" : \"Docs\",\n"
        "    \"path\" : \"\\/home\\/u\\/Docs\"\n"
        "  },\n"
        "  {\n"
        "    \"createdAt\" : \"2024-12-31T23:59:59Z\",\n"
        "    \"id\" : \"报告-2024\",\n"
        "    \"name\" : \"报告 2024\",\n"
        "    \"path\" : \"\\/home\\/u\\/报告 2024\"\n"
        "  }\n"
        "]";
    EXPECT_EQ(writePretty(a), golden);
    // Reading gives the plain paths back.
    auto back = workspacesFromJson(json::parse(golden));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), list);
}

// Covers nesting and the optional source together. The mkdir has no "from" line at all, while in
// the move "from" sorts ahead of "id". The operations must keep their order, since it is part of
// what the plan says.
TEST(JsonWriter, PlanMatchesGoldenText) {
    Plan p{"5F1D3C2B-0A9E-4F8D-B7C6-A5B4C3D2E1F0",
           {"docs", "Docs", "/w", at("2025-03-01T09:30:00Z")},
           at("2025-03-02T10:00:05Z"),
           {{kOp1, OpKind::mkdir, std::nullopt, "new"}, {kOp2, OpKind::move, "a.txt", "new/a.txt"}}};
    const std::string golden =
        "{\n"
        "  \"createdAt\" : \"2025-03-02T10:00:05Z\",\n"
        "  \"id\" : \"5F1D3C2B-0A9E-4F8D-B7C6-A5B4C3D2E1F0\",\n"
        "  \"operations\" : [\n"
        "    {\n"
        "      \"id\" : \"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F\",\n"
        "      \"kind\" : \"mkdir\",\n"
        "      \"to\" : \"new\"\n"
        "    },\n"
        "    {\n"
        "      \"from\" : \"a.txt\",\n"
        "      \"id\" : \"9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D\",\n"
        "      \"kind\" : \"move\",\n"
        "      \"to\" : \"new\\/a.txt\"\n"
        "    }\n"
        "  ],\n"
        "  \"workspace\" : {\n"
        "    \"createdAt\" : \"2025-03-01T09:30:00Z\",\n"
        "    \"id\" : \"docs\",\n"
        "    \"name\" : \"Docs\",\n"
        "    \"path\" : \"\\/w\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(writePretty(toJson(p)), golden);
    auto back = planFromJson(json::parse(golden));
    ASSERT_TRUE(back.ok()) << errorText(back);
    EXPECT_EQ(back.value(), p);
}

// A newline inside a path has to come out as a backslash and an "n"; written raw, it would split
// the record over two lines. The short "T1" and "tnl-X" also show that transaction and plan
// identifiers need not be UUIDs to be read, unlike operation identifiers.
TEST(JsonWriter, CompactTransactionIsOneLineWithEscapedSlashes) {
    Transaction t{"T1", "tnl-X", "docs", "applied", at("2025-03-01T09:30:00Z"),
                  {{kOp1, OpKind::rename, "a/b.txt", "a/c\n.txt"}}};
    const std::string line = writeCompact(toJson(t));
    EXPECT_EQ(line,
              "{\"createdAt\":\"2025-03-01T09:30:00Z\",\"id\":\"T1\",\"operations\":[{\"from\":\"a\\/b.txt\","
              "\"id\":\"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F\",\"kind\":\"rename\",\"to\":\"a\\/c\\n.txt\"}],"
              "\"planID\":\"tnl-X\",\"status\":\"applied\",\"workspaceID\":\"docs\"}");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    auto back = transactionFromJson(json::parse(line));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), t);
}

TEST(JsonWriter, ScalarsAndSpecialCharacters) {
    struct Case {
        json value;
        const char* pretty;
        const char* compact;
    };
    const Case cases[] = {
        {json::array(), "[]", "[]"},
        {json::object(), "{}", "{}"},
        {json{{"b", 1}, {"a", json::array({true, nullptr})}},
         "{\n  \"a\" : [\n    true,\n    null\n  ],\n  \"b\" : 1\n}", "{\"a\":[true,null],\"b\":1}"},
        {json("q\"\\\t\x01/"), "\"q\\\"\\\\\\t\\u0001\\/\"", "\"q\\\"\\\\\\t\\u0001\\/\""},
        {json(-42), "-42", "-42"},
        {json("中文"), "\"中文\"", "\"中文\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writePretty(c.value), c.pretty);
        EXPECT_EQ(writeCompact(c.value), c.compact);
    }
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacter) {
    // The text is built from two literals because a hex escape takes in every hex digit that
    // follows: "\xFFb" would be read as one escape, not as a byte and the letter b. The split
    // literals in the expectations below serve the same end.
    const std::string bad = std::string("a\xFF") + "b\xC3";  // stray byte, truncated sequence
    // 0xFF can never start a character, and 0xC3 announces a second byte that does not come. Each
    // gives one replacement character, and the letters around them survive.
    EXPECT_EQ(sanitizeUtf8(bad), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(sanitizeUtf8("\xE4\xB8\xAD"), "中");
    // The two bytes together yield a single replacement character, not one for each byte.
    EXPECT_EQ(sanitizeUtf8("\xC0\x80"), "\xEF\xBF\xBD");  // overlong NUL
    // The library stores a string without checking its bytes, and its own dump() throws on invalid
    // UTF-8 by default. The compact writer must produce valid output instead.
    json j = json(std::string("x\xFEy"));
    EXPECT_EQ(writeCompact(j), "\"x\xEF\xBF\xBDy\"");
}

TEST(Dates, WholeSecondsUtcOnly) {
    struct Case {
        const char* text;
        bool ok;
    };
    // One shape passes: a "T" between date and time, whole seconds and a final "Z". The calendar
    // is checked as well: 29 February is accepted in 2024, a leap year, and refused in 2025, as
    // are month 13 and hour 24.
    const Case cases[] = {
        {"2025-03-01T09:30:00Z", true},       {"2024-02-29T00:00:00Z", true},
        {"2025-03-01T09:30:00.5Z", false},    {"2025-03-01T09:30:00+01:00", false},
        {"2025-03-01T09:30:00", false},       {"2025-02-29T00:00:00Z", false},
        {"2025-13-01T00:00:00Z", false},      {"2025-03-01T24:00:00Z", false},
        {"2025-03-01 09:30:00Z", false},      {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(formatDate(at("2025-03-01T09:30:00Z")), "2025-03-01T09:30:00Z");
    EXPECT_EQ(formatDate(Date{}), "1970-01-01T00:00:00Z");
    // Ten characters of date, the "T", eight of time and the "Z" make 20, so a fraction of a
    // second in the current time would show as extra length.
    EXPECT_EQ(formatDate(now()).size(), 20u);
}

TEST(Uuids, NewAreUpperCaseAndValid) {
    const std::string a = newUUID(), b = newUUID();
    EXPECT_NE(a, b);
    EXPECT_TRUE(isUUID(a));
    // Digits and hyphens pass; only the letters a to z are ruled out. Reading is more lenient, as
    // the lower-case identifier below is valid too.
    for (char c : a) EXPECT_FALSE(c >= 'a' && c <= 'z') << a;
    EXPECT_TRUE(isUUID("0c6e2a58-4e0b-4d51-9d5c-1a2b3c4d5e6f"));
    // One character short. The next text has the full length but an X where the first hyphen
    // belongs, so length alone is not enough.
    EXPECT_FALSE(isUUID("0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6"));
    EXPECT_FALSE(isUUID("0C6E2A58X4E0B-4D51-9D5C-1A2B3C4D5E6F"));
    EXPECT_FALSE(isUUID("../../../../etc/passwd-000000000000"));
}

TEST(Records, WorkspacesDifferingOnlyInDateAreNotEqual) {
    Workspace a{"d", "D", "/d", at("2025-03-01T09:30:00Z")};
    Workspace b = a;
    // One second is the smallest step the written form can hold. Because equality sees it, the
    // round-trip tests also prove that dates survive.
    b.createdAt += std::chrono::seconds(1);
    EXPECT_NE(a, b);
}

TEST(Records, OperationWithoutSourceHasNoFromKey) {
    BrindlexOperation op{kOp1, OpKind::mkdir, std::nullopt, "x"};
    EXPECT_FALSE(toJson(op).contains("from"));
    // A missing "from" and an explicit null both read as no source. Only the first form is ever
    // written, so a null does not come back after a round trip.
    for (const char* text : {R"({"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"mkdir","to":"x"})",
                             R"({"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"mkdir","to":"x","from":null})"}) {
        auto back = operationFromJson(json::parse(text));
        ASSERT_TRUE(back.ok()) << text;
        EXPECT_EQ(back.value(), op);
    }
    // A lower-case identifier is read and kept in upper case.
    auto lower = operationFromJson(json::parse(R"({"id":"0c6e2a58-4e0b-4d51-9d5c-1a2b3c4d5e6f","kind":"mkdir","to":"x"})"));
    ASSERT_TRUE(lower.ok());
    EXPECT_EQ(lower->id, kOp1);
}

// Apart from the unknown keys, which are ignored, each variation must be refused with a decode
// error instead of being repaired: a number is not turned into a string, and one bad operation
// fails the whole transaction.
TEST(Records, StrictDecoding) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    // A transaction, varied one way at a time.
    const Case cases[] = {
        {"valid", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[{"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"move","from":"a","to":"b"}]})", true},
        {"unknown keys ignored", R"({"extra":[1,2],"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[{"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"mkdir","to":"b","note":"x"}]})", true},
        {"missing planID", R"({"id":"T","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[]})", false},
        {"null required key", R"({"id":null,"planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[]})", false},
        {"id of wrong type", R"({"id":7,"planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[]})", false},
        {"operations not a list", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":{}})", false},
        {"kind copy", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[{"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"copy","from":"a","to":"b"}]})", false},
        {"bad operation id", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[{"id":"op-1","kind":"mkdir","to":"b"}]})", false},
        {"from of wrong type", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00Z","operations":[{"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"move","from":3,"to":"b"}]})", false},
        {"fractional seconds", R"({"id":"T","planID":"P","workspaceID":"w","status":"applied","createdAt":"2025-03-01T09:30:00.250Z","operations":[]})", false},
        {"not an object", R"(["T"])", false},
    };
    for (const auto& c : cases) {
        // Every text is valid JSON, so json::parse does not throw and a refusal can come only from
        // transactionFromJson.
        auto r = transactionFromJson(json::parse(c.text));
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind, Error::Kind::decode) << c.name;
        }
    }
}

TEST(Records, PlanRequestAndFileEntryDecoding) {
    auto req = planRequestFromJson(json::parse(
        R"({"schemaVersion":1,"workspaceID":"docs","operations":[{"id":"0C6E2A58-4E0B-4D51-9D5C-1A2B3C4D5E6F","kind":"mkdir","to":"x"}]})"));
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req->schemaVersion, 1);
    // A version given as the string "1" is not converted to a number. The line after it leaves out
    // workspaceID, which is required.
    EXPECT_FALSE(planRequestFromJson(json::parse(R"({"schemaVersion":"1","workspaceID":"d","operations":[]})")).ok());
    EXPECT_FALSE(planRequestFromJson(json::parse(R"({"schemaVersion":1,"operations":[]})")).ok());

    FileEntry e{"/w/a.txt", "a.txt", "file", 12, at("2025-03-01T09:30:00Z")};
    EXPECT_EQ(writeCompact(toJson(e)),
              R"({"kind":"file","modifiedAt":"2025-03-01T09:30:00Z","name":"a.txt","path":"\/w\/a.txt","size":12})");
    // Goes through the JSON value without writing text, so this checks the field mapping apart
    // from the writer.
    auto back = fileEntryFromJson(toJson(e));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), e);
    // Here size is null and modifiedAt is absent. Both read as no value, and writing the entry
    // again drops both keys.
    auto bare = fileEntryFromJson(json::parse(R"({"path":"/w","name":"w","kind":"directory","size":null})"));
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->size.has_value());
    EXPECT_FALSE(bare->modifiedAt.has_value());
    EXPECT_EQ(writeCompact(toJson(bare.value())), R"({"kind":"directory","name":"w","path":"\/w"})");
}

TEST(Records, ParseJsonReportsSyntaxErrors) {
    EXPECT_TRUE(parseJson("{\"a\":1}").ok());
    // The text ends before the value. Unlike json::parse, which throws by default, parseJson hands
    // the failure back as an error of kind decode.
    auto bad = parseJson("{\"a\":");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, Error::Kind::decode);
}
