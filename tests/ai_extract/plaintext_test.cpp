// SPDX-License-Identifier: GPL-3.0-or-later
// Plain text files, the choice of kind by extension, and the files that must
// never be read: FIFOs, devices and links to them, files over 64 MiB.
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "platform/text.h"
#include "support.h"

namespace brindlex {
namespace {

using extract_test::TempDir;

TEST(PlainText, KindsByExtension) {
    TempDir dir;
    struct Case {
        const char* name;
        ExtractionResult naming;
        ExtractionResult index;
    };
    const Case cases[] = {
        {"notes.txt", {"hello", "text"}, {"hello", "text"}},
        {"NOTES.TXT", {"hello", "text"}, {"hello", "text"}},
        {"main.Cpp", {"hello", "text"}, {"hello", "text"}},
        {"README", {"", "skip"}, {"", "metadata"}},
        {"archive.zip", {"", "skip"}, {"", "metadata"}},
        {".hidden", {"", "skip"}, {"", "metadata"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::put(dir / c.name, "hello");
        EXPECT_EQ(extractText(dir / c.name, false), c.naming);
        EXPECT_EQ(extractTextForIndex(dir / c.name), c.index);
    }
}

TEST(PlainText, InvalidUtf8BecomesReplacementCharacters) {
    TempDir dir;
    testfiles::put(dir / "bad.txt", "ok \xFF\xFE end \xE4\xBD");
    EXPECT_EQ(extractText(dir / "bad.txt", false).text, "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
}

TEST(PlainText, MarkedAndChineseEncodingsAreDecoded) {
    TempDir dir;
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        // U+FEFF would lead a proposed name as an invisible character.
        {"utf8-bom.txt", "\xEF\xBB\xBF" "报告 A"s, "报告 A"},
        {"utf16le.txt", "\xFF\xFE" "\xA5\x62\x4A\x54 \0A\0"s, "报告 A"},
        {"utf16be.txt", "\xFE\xFF" "\x62\xA5\x54\x4A\0 \0A\xD8\x3D\xDE\x00"s, "报告 A\xF0\x9F\x98\x80"},
        {"utf32le.txt", "\xFF\xFE\0\0" "\xA5\x62\0\0A\0\0\0"s, "报A"},
        {"utf32be.txt", "\0\0\xFE\xFF" "\0\0\x62\xA5\0\0\0A"s, "报A"},
        // GBK (a subset of GB18030) from a Chinese system.
        {"gbk.txt", "\xB1\xA8\xB8\xE6 2024 \xC4\xEA\xB6\xC8\xD7\xDC\xBD\xE1"s, "报告 2024 年度总结"},
        // Not UTF-8 and not GB18030 either: stays UTF-8 with replacements.
        {"latin1.txt", "caf\xE9!"s, "caf\xEF\xBF\xBD!"},
        // No NUL reaches the prompt, whatever the encoding.
        {"nul.txt", "a\0b"s, "ab"},
        {"utf16-nul.txt", "\xFF\xFE" "a\0\0\0b\0"s, "ab"},
        // An odd byte at the end of UTF-16 is one replacement.
        {"utf16-odd.txt", "\xFF\xFE" "a\0b"s, "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::put(dir / c.name, c.bytes);
        EXPECT_EQ(extractText(dir / c.name, false), (ExtractionResult{c.text, "text"}));
    }
    // Across chunk borders: a long UTF-16 text reads like its UTF-8 form.
    std::string utf16 = "\xFF\xFE"s, utf8;
    while (utf8.size() < 300000) {
        utf16 += "\xA5\x62\x4A\x54\n\0"s;
        utf8 += "报告\n";
    }
    testfiles::put(dir / "long16.txt", utf16);
    EXPECT_EQ(extractTextForIndex(dir / "long16.txt").text, platform::firstGraphemes(utf8, kIndexTextLimit));
}

TEST(PlainText, ChunkedReadingGivesTheSameCharactersAsDecodingAll) {
    TempDir dir;
    // Multi-byte characters, combining marks and CR LF across the 64 KiB
    // chunk borders, and an invalid byte now and then.
    std::string body;
    while (body.size() < 300000) body += "ab\xE7\xA5\xA8" "e\xCC\x81\r\n\xF0\x9F\x98\x80\xFF";
    testfiles::put(dir / "big.log", body);
    const std::string whole = platform::sanitizedUtf8(body);
    EXPECT_EQ(extractText(dir / "big.log", false).text, platform::firstGraphemes(whole, kNamingTextLimit));
    EXPECT_EQ(extractTextForIndex(dir / "big.log").text, platform::firstGraphemes(whole, kIndexTextLimit));
    // A file shorter than the budget comes back whole.
    testfiles::put(dir / "small.md", body.substr(0, 1000));
    EXPECT_EQ(extractTextForIndex(dir / "small.md").text, platform::sanitizedUtf8(body.substr(0, 1000)));
}

TEST(PlainText, FilesOver64MiBAreNotRead) {
    TempDir dir;
    const auto path = dir / "huge.log";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "text", 4, 0), 4);
        ASSERT_EQ(::ftruncate(fd, 70'000'000), 0);  // sparse: no 70 MB written
        ::close(fd);
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(extractText(path, false), (ExtractionResult{"", "text"}));
    EXPECT_EQ(extractTextForIndex(path), (ExtractionResult{"", "text"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // Exactly at the limit still counts as readable.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxReadBytes)), 0);
    EXPECT_EQ(extractText(path, false).text.substr(0, 4), "text");
}

TEST(PlainText, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.txt");
    std::filesystem::create_symlink(dir / "pipe.txt", dir / "pipe-link.log");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.pdf");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.docx");
    ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.rtf").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder.txt");
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.txt");
    struct Case {
        const char* name;
        const char* src;
    };
    const Case cases[] = {
        {"pipe.txt", "text"},   {"zero.txt", "text"},      {"pipe-link.log", "text"}, {"zero.pdf", "pdf"},
        {"pipe.pdf", "pdf"},    {"zero.png", "image-ocr"}, {"zero.docx", "office"},   {"pipe.rtf", "office"},
        {"folder.txt", "text"}, {"dangling.txt", "text"},  {"missing.txt", "text"},
    };
    const auto started = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extractText(dir / c.name, false), (ExtractionResult{"", c.src}));
        EXPECT_EQ(extractTextForIndex(dir / c.name), (ExtractionResult{"", c.src}));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(CloudPlaceholders, OnlineUnlessDownloaded) {
    TempDir dir;
    testfiles::put(dir / "a.txt", "downloaded");
    bool placeholder = true;
    int materialized = 0;
    ExtractionHooks hooks;
    hooks.isCloudPlaceholder = [&](const std::filesystem::path&) { return placeholder; };
    hooks.materialize = [&](const std::filesystem::path&, std::stop_token) { ++materialized; };
    EXPECT_EQ(extractText(dir / "a.txt", false, {}, hooks), (ExtractionResult{"", "online"}));
    EXPECT_EQ(materialized, 0);
    EXPECT_EQ(extractTextForIndex(dir / "a.txt", {}, hooks), (ExtractionResult{"", "online"}));
    EXPECT_EQ(materialized, 0);
    // A download that never completes still gives "online".
    EXPECT_EQ(extractText(dir / "a.txt", true, {}, hooks), (ExtractionResult{"", "online"}));
    EXPECT_EQ(materialized, 1);
    hooks.materialize = [&](const std::filesystem::path&, std::stop_token) { placeholder = false; };
    EXPECT_EQ(extractText(dir / "a.txt", true, {}, hooks), (ExtractionResult{"downloaded", "text"}));
    // Without hooks nothing is a placeholder.
    EXPECT_EQ(extractText(dir / "a.txt", false), (ExtractionResult{"downloaded", "text"}));
}

}  // namespace
}  // namespace brindlex
