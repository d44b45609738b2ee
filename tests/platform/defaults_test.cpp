// SPDX-License-Identifier: GPL-3.0-or-later
// The user-defaults store: typed values, saving, read-only stores, the
// launch-argument domain and observers.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/defaults.h"

namespace fs = std::filesystem;
using platform::Defaults;
using Json = Defaults::Json;

namespace {

// Checks a store against its own file: values go in through the setters, come back through the
// typed getters, and are compared with the JSON that onDisk() reads without the store. Each test
// gets a new temporary folder in which the file and its parent do not exist yet, so a first save
// has to create both. flush() comes before onDisk(), which throws when there is no file to parse.
// The last two tests run a second thread against one store.
class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "brindlex-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir = t;
        file = dir / "Brindlex" / "defaults.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    Json onDisk() const {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return Json::parse(ss.str());
    }
    fs::path dir, file;
};

}  // namespace

TEST_F(DefaultsTest, TypedGettersReturnAbsentForOtherTypes) {
    Defaults d(file);
    d.setBool("flag", true);
    d.setInteger("count", 84);
    d.setNumber("ratio", 1.5);
    d.setText("name", "值");
    d.setTexts("list", {"a", "b"});
    d.set("dict", Json{{"order", Json::array({"x"})}});
    d.set("mixed", Json::array({"a", 1}));
    d.setDate("when", Defaults::Date(std::chrono::seconds(1740821400)));
    // The length is given because the first byte is a NUL, at which a plain literal would end.
    d.setData("blob", std::string("\0\x01\xFFz", 4));

    EXPECT_EQ(d.boolean("flag"), true);
    // The getters return optionals, so this asks whether the value is absent: 84 is not read as
    // true.
    EXPECT_FALSE(d.boolean("count"));
    EXPECT_EQ(d.integer("count"), 84);
    EXPECT_FALSE(d.integer("ratio"));
    EXPECT_EQ(d.number("count"), 84.0);  // a double reader accepts integers
    EXPECT_EQ(d.number("ratio"), 1.5);
    EXPECT_EQ(d.text("name"), "值");
    EXPECT_FALSE(d.text("flag"));
    EXPECT_EQ(d.texts("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(d.texts("mixed"));
    EXPECT_TRUE(d.dictionary("dict"));
    EXPECT_FALSE(d.dictionary("when"));  // a date is no dictionary
    EXPECT_EQ(d.date("when"), Defaults::Date(std::chrono::seconds(1740821400)));
    EXPECT_FALSE(d.date("name"));
    EXPECT_EQ(d.data("blob"), std::string("\0\x01\xFFz", 4));
    EXPECT_FALSE(d.value("missing"));
    EXPECT_FALSE(d.contains("missing"));

    d.flush();
    Json disk = onDisk();
    EXPECT_EQ(disk["when"], Json({{"$date", "2025-03-01T09:30:00Z"}}));
    EXPECT_EQ(disk["blob"], Json({{"$data", "AAH/eg=="}}));

    // A second store over the same file reads the same values.
    Defaults again(file);
    EXPECT_EQ(again.text("name"), "值");
    EXPECT_EQ(again.data("blob"), std::string("\0\x01\xFFz", 4));
}

TEST_F(DefaultsTest, DatesBeforeTheYear1000ReadBack) {
    using namespace std::chrono;
    const Defaults::Date early = sys_days{999y / July / 4} + 12h;
    {
        Defaults d(file);
        d.setDate("early", early);
        d.flush();
    }
    EXPECT_EQ(onDisk()["early"], Json({{"$date", "0999-07-04T12:00:00Z"}}));
    EXPECT_EQ(Defaults(file).date("early"), early);
}

TEST_F(DefaultsTest, FlushAfterABurstSavesTheLastState) {
    Defaults d(file);
    for (int i = 0; i < 500; ++i) d.setInteger("n", i);
    // Removing an absent key does nothing. The last remove() leaves no entry either, not even a
    // null, since the whole file is compared below.
    d.remove("gone");
    d.setText("gone", "x");
    d.remove("gone");
    d.flush();
    EXPECT_EQ(onDisk(), Json({{"n", 499}}));
}

TEST_F(DefaultsTest, ReadOnlyStoreNeverWrites) {
    {
        Defaults w(file);
        w.setText("appLanguageOverride", "en");
        w.flush();
    }
    const auto before = fs::last_write_time(file);
    Defaults r(file, true);
    EXPECT_TRUE(r.readOnly());
    EXPECT_EQ(r.text("appLanguageOverride"), "en");
    r.setText("appLanguageOverride", "zh-Hans");  // kept in memory only
    EXPECT_EQ(r.text("appLanguageOverride"), "zh-Hans");
    r.flush();
    EXPECT_EQ(onDisk(), Json({{"appLanguageOverride", "en"}}));
    // The time shows that the file was not even rewritten with the same content.
    EXPECT_EQ(fs::last_write_time(file), before);

    // reload() sees what the writer changed since.
    {
        // No flush() here: the test counts on the store having saved by the time it is destroyed.
        Defaults w(file);
        w.setTexts("AppleLanguages", {"en"});
    }
    // The unsaved "zh-Hans" is dropped and the file's "en" comes back.
    r.reload();
    EXPECT_EQ(r.texts("AppleLanguages"), (std::vector<std::string>{"en"}));
    EXPECT_EQ(r.text("appLanguageOverride"), "en");

    Defaults none(dir / "nowhere" / "defaults.json", true);
    none.setBool("x", true);
    none.flush();
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(DefaultsTest, DamagedFileReadsAsEmpty) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "{ not json";
    Defaults d(file);
    EXPECT_FALSE(d.value("anything"));
    // Valid JSON this time, but an array and not an object, so it holds no keys, "0" included.
    std::ofstream(file) << "[1,2]";
    d.reload();
    EXPECT_FALSE(d.value("0"));
}

TEST_F(DefaultsTest, LaunchArgumentsOverlayAndAreNeverSaved) {
    Defaults d(file);
    d.setBool("onboardingCompleted", true);
    // A key is a word with one dash and takes the next word as its value. --verbose is skipped
    // without taking -onboardingCompleted as its value, and -dangling has none, so neither becomes
    // a key. Values are typed by their text: NO is false, 84 an integer, a JSON array a list, and
    // /tmp/out stays text.
    d.setLaunchArguments({"/usr/bin/brindlex", "--verbose", "-onboardingCompleted", "NO", "-iconSize", "84",
                          "-recentServers", "[\"smb://a\"]", "-BrindlexRenderOnboarding", "/tmp/out", "-flag", "YES",
                          "-dangling"});
    EXPECT_EQ(d.boolean("onboardingCompleted"), false);
    EXPECT_EQ(d.integer("iconSize"), 84);
    EXPECT_EQ(d.texts("recentServers"), (std::vector<std::string>{"smb://a"}));
    EXPECT_EQ(d.text("BrindlexRenderOnboarding"), "/tmp/out");
    EXPECT_EQ(d.boolean("flag"), true);
    EXPECT_FALSE(d.contains("verbose"));
    EXPECT_FALSE(d.contains("dangling"));
    // The command line's domain alone: a stored key it does not name is absent.
    EXPECT_EQ(d.launchArgument("onboardingCompleted"), Json(false));
    EXPECT_EQ(d.launchArgument("iconSize"), Json(84));
    d.setText("other", "x");
    EXPECT_FALSE(d.launchArgument("other"));
    d.flush();
    // The stored true is saved, not the NO that covers it.
    EXPECT_EQ(onDisk(), Json({{"onboardingCompleted", true}, {"other", "x"}}));
    d.clearLaunchArguments();
    EXPECT_EQ(d.boolean("onboardingCompleted"), true);
}

TEST_F(DefaultsTest, ObserversPerKeyUntilTheTokenIsReleased) {
    Defaults d(file);
    int a = 0, b = 0;
    auto ta = d.observe("a", [&] { ++a; });
    auto tb = d.observe("b", [&] { ++b; });
    // Setting 1, setting 2 and the first remove() change the value, which makes three calls; the
    // repeated 1 and the second remove() do not. The counts are read with no wait, so the
    // observers have to be called before the setters return.
    d.setInteger("a", 1);
    d.setInteger("a", 1);  // no change, no call
    d.setInteger("a", 2);
    d.remove("a");
    d.remove("a");
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 0);
    ta.reset();
    d.setInteger("a", 3);
    EXPECT_EQ(a, 3);
    d.setInteger("b", 1);
    EXPECT_EQ(b, 1);
}

TEST_F(DefaultsTest, ReadersOnOtherThreadsWhileWriting) {
    Defaults d(file);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop)
            if (auto v = d.value("n"); v && !v->is_number_integer()) ++bad;
    });
    for (int i = 0; i < 2000; ++i) d.setInteger("n", i);
    stop = true;
    reader.join();
    d.flush();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(onDisk()["n"], 1999);
}

TEST_F(DefaultsTest, ReloadWhileAnotherThreadWritesLosesNothing) {
    Defaults d(file);
    std::atomic<bool> stop{false};
    // A reload that simply took the file as it stands would drop a key that is set but not yet
    // saved; the store has to keep such keys.
    std::thread reloader([&] {
        while (!stop) d.reload();
    });
    for (int i = 0; i < 300; ++i) d.setInteger("k" + std::to_string(i), i);
    stop = true;
    reloader.join();
    d.flush();
    // A key counts as missing if either the store or the file lacks it or holds another number.
    int missing = 0;
    for (int i = 0; i < 300; ++i)
        if (d.integer("k" + std::to_string(i)) != i || onDisk()["k" + std::to_string(i)] != i) ++missing;
    EXPECT_EQ(missing, 0);
}
