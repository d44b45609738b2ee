// SPDX-License-Identifier: GPL-3.0-or-later
// Party names, safe name parts, grounding, generic names and the camera
// test on images written from bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include <sys/stat.h>

#include "ai/scenario/parties.h"
#include "scenariotest.h"
#include "testfiles.h"

using namespace brindlex;
using testfiles::makeTempFolder;
using testfiles::put;

// Checks the text helpers for parties, name parts, grounding and generic names on literal input,
// then the camera test on files written to a temporary folder. The image builders nest: tiffWith
// makes the metadata block, which jpegWith wraps in a JPEG segment and pngWith in a PNG chunk.
// Offsets, lengths and checksums are computed as the bytes are joined, so a case has to name just
// a tag and a value.
TEST(ScenarioParties, Names) {
    ScenarioClockAndLanguage zh;
    // The role label in front is cut, and the name ends at the comma before the address. Web and
    // mail addresses, a street line and a single letter give no name at all.
    EXPECT_EQ(cleanPartyName("Seller: Acme Trading Ltd, 12 Harbour Road"), "Acme Trading Ltd");
    EXPECT_EQ(cleanPartyName("www.example.com"), "");
    EXPECT_EQ(cleanPartyName("https://shop.example"), "");
    EXPECT_EQ(cleanPartyName("12 Harbour Road"), "");
    EXPECT_EQ(cleanPartyName("A"), "");
    EXPECT_EQ(cleanPartyName("a@b.com Sales"), "");
    EXPECT_EQ(shortCompanyName("某某科技有限公司"), "某某科技");
    // Cutting the suffix would leave one character, too little for a name, so the full form stays.
    EXPECT_EQ(shortCompanyName("甲有限公司"), "甲有限公司");
    EXPECT_EQ(shortCompanyName("Acme"), "Acme");

    // The pair is buyer first, then seller.
    EXPECT_EQ(chineseParties("购买方 名称：北京星河科技有限公司\n销售方 名称：上海云帆贸易有限公司\n"),
              (Parties{"北京星河科技有限公司", "上海云帆贸易有限公司"}));
    // A lone name without a role counts as the seller.
    EXPECT_EQ(chineseParties("名称：上海云帆贸易中心\n金额"), (Parties{"", "上海云帆贸易中心"}));
    EXPECT_EQ(chineseParties("中国铁路 电子客票号 1234 北京星河科技有限公司 纳税人识别号 9111"),
              (Parties{"北京星河科技有限公司", "中国铁路"}));
    EXPECT_EQ(englishParties("INVOICE\nBill To: Jane Doe\nFrom: Northwind Traders\n"),
              (Parties{"Jane Doe", "Northwind Traders"}));
    // With no "From" line the seller is found by its company suffix, and the buyer's own name is
    // passed over.
    EXPECT_EQ(englishParties("Bill To: Contoso Ltd\nThanks, Fabrikam Inc. and Contoso Ltd"),
              (Parties{"Contoso Ltd", "Fabrikam Inc."}));
    EXPECT_EQ(organizationWithSuffix("First Harbour Bank\n12 Main Street\nStatement", "(?:Bank)"), "First Harbour Bank");
    EXPECT_EQ(organizationWithSuffix("Thank you for flying with Blue Sky Airlines today", "(?:Airlines?)"), "Blue Sky Airlines");
    // An article alone before the suffix does not make a name.
    EXPECT_EQ(organizationWithSuffix("The Bank\nnothing", "(?:Bank)"), "");
}

TEST(ScenarioParties, SafeNameParts) {
    struct Case {
        std::string in, want;
    };
    // Each control character is replaced on its own: in the escape sequence only the first byte
    // goes and "[31m" stays as plain text.
    const Case cases[] = {
        {"a/b: c", "a_b_c"},
        {"...x...", "x"},
        {"_.x", "x"},  // never a hidden name
        {"_._", ""},
        {"  report  2024 ", "report_2024"},
        {std::string("a\0b", 3), "a_b"},
        {"a\x1b[31mb", "a_[31mb"},
        {"a\xC2\x85z", "a_z"},                 // U+0085
        {"evil\xE2\x80\xAEgpj.exe", "evil_gpj.exe"},  // U+202E
        {"x\xE2\x81\xA6y\xE2\x80\xA8z", "x_y_z"},      // U+2066, U+2028
        {std::string(100, 'a'), std::string(40, 'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizeSlot(c.in), c.want) << c.in;
    std::string longCjk;
    for (int i = 0; i < 50; ++i) longCjk += "字";
    // The limit counts characters, not bytes: 40 of these take 120 bytes.
    EXPECT_EQ(characterCount(sanitizeSlot(longCjk)), 40u);
}

TEST(ScenarioParties, Grounding) {
    struct Case {
        const char* answer;
        const char* text;
        bool want;
    };
    // Chinese answers are judged by the longest run shared with the text: 季度 is 2 of the 4
    // characters in 季度总结 and fails, 季度报告 is 4 of 6 and passes. Case is ignored, and a trivial
    // answer fails even where the text holds it.
    const Case cases[] = {
        {"报销", "差旅报销单", true},
        {"季度报告总结", "这是季度报告", true},  // shared run 4 of 6
        {"季度总结", "季度报告", false},          // run 2, needs 3
        {"Sparse Lattice Routing", "on sparse lattice methods", true},
        {"Routing", "routing", true},
        {"Quantum Gravity", "nothing of it", false},
        {"7", "7 days", false},   // trivial
        {"aaaa", "aaaa", false},  // trivial
        {"  ", "x", false},
        {"STRASSE Plan", "die strasse plan", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isGrounded(c.answer, c.text), c.want) << c.answer;
    // Two digits are trivial, three are not, and neither are two letters.
    EXPECT_TRUE(isTrivialAnswer("12"));
    EXPECT_FALSE(isTrivialAnswer("123"));
    EXPECT_FALSE(isTrivialAnswer("ab"));
}

TEST(ScenarioParties, GenericNames) {
    // A date or a counter says nothing about the content, so a name made of just that is generic.
    // "Copy of" makes even budget generic, which it is not by itself.
    const std::pair<const char*, bool> cases[] = {
        {"IMG_1234.jpg", true}, {"Scan 2024-05-01.pdf", true}, {"未命名 (2).docx", true}, {"Copy of budget.xlsx", true},
        {"budget.xlsx", false}, {"2024-05-01.pdf", true},      {"New Document.txt", true}, {"report.pdf", false},
    };
    for (const auto& [name, generic] : cases) EXPECT_EQ(isGenericFileName(name), generic) << name;
}

TEST(ScenarioParties, ScreenshotQuestion) {
    EXPECT_NE(screenshotTopicQuestion("en").find("6 个英文单词"), std::string::npos);
    EXPECT_NE(screenshotTopicQuestion("zh-Hans").find("12字的中文"), std::string::npos);
}

namespace {

void le16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void le32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
// PNG stores its numbers with the high byte first, unlike the TIFF block inside it.
void be32(std::string& s, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}

// A little-endian TIFF block with one ASCII field: in IFD0 (Make, Model) or
// in the EXIF sub-IFD (DateTimeOriginal).
std::string tiffWith(unsigned tag, const std::string& value, bool inExifIfd) {
    // The star is 42, the TIFF magic number; with the NUL added next it forms a little-endian
    // 16-bit value.
    std::string t = "II*";
    t += '\0';
    // The first directory starts at offset 8, right behind this header.
    le32(t, 8);
    // The closing NUL belongs to an ASCII field and is counted in its length. With it the value
    // must exceed four bytes, since TIFF keeps shorter ones in the entry instead of at an offset.
    const std::string v = value + '\0';
    auto entry = [&](unsigned tg, unsigned type, std::uint32_t count, std::uint32_t off) {
        le16(t, tg), le16(t, type), le32(t, count), le32(t, off);
    };
    if (!inExifIfd) {
        le16(t, 1);
        // 8 for the header, 2 for the entry count, 12 for the entry and 4 for the next-directory
        // link: the value starts at 26.
        entry(tag, 2, static_cast<std::uint32_t>(v.size()), 8 + 2 + 12 + 4);
        le32(t, 0);
        t += v;
    } else {
        le16(t, 1);
        entry(0x8769, 4, 1, 8 + 2 + 12 + 4);  // the EXIF IFD follows
        le32(t, 0);
        le16(t, 1);
        // The sub-directory starts at 26 and takes 18 bytes, so the value stands at 44.
        entry(tag, 2, static_cast<std::uint32_t>(v.size()), 8 + 2 + 12 + 4 + 2 + 12 + 4);
        le32(t, 0);
        t += v;
    }
    return t;
}

std::string jpegWith(const std::string& tiff, std::size_t keep = std::string::npos) {
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::string j = "\xFF\xD8\xFF\xE1";
    // The segment length includes its own two bytes but not the marker: the Canon block has 32
    // bytes, 38 with the Exif header, so 40 is written.
    const std::size_t len = app1.size() + 2;
    j += char(len >> 8), j += char(len & 0xFF);
    j += app1;
    j += "\xFF\xD9";
    // Keeping 20 bytes leaves 12 of JPEG and Exif header and 8 of TIFF, so the cut falls just
    // before the first directory.
    return j.substr(0, keep);
}

std::uint32_t crc32(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFF;
    // Unsigned, because a negative char would be sign-extended and disturb the upper bits of the
    // checksum.
    for (unsigned char b : s) {
        c ^= b;
        // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
    }
    return ~c;
}

std::string pngChunk(const std::string& type, const std::string& data) {
    std::string c;
    be32(c, static_cast<std::uint32_t>(data.size()));
    c += type + data;
    // The checksum covers type and data, while the length in front counts the data alone.
    be32(c, crc32(type + data));
    return c;
}

std::string pngWith(const std::string& exifTiff) {
    std::string p = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, 1), be32(ihdr, 1);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
    p += pngChunk("IHDR", ihdr);
    // An empty block leaves the chunk out, which gives the plain screenshot case.
    if (!exifTiff.empty()) p += pngChunk("eXIf", exifTiff);
    p += pngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x02\x00\x01", 9));
    p += pngChunk("IEND", "");
    return p;
}

}  // namespace

TEST(ScenarioParties, CameraPhotos) {
    const auto dir = makeTempFolder("/tmp/brindlex-camera-XXXXXX");
    ASSERT_TRUE(dir);
    struct Case {
        const char* name;
        std::string bytes;
        bool photo;
    };
    // Maker, model or time taken is each enough for a photo. The software tag is not, since an
    // editor writes it too.
    const Case cases[] = {
        {"make.jpg", jpegWith(tiffWith(0x010F, "Canon", false)), true},
        {"model.jpg", jpegWith(tiffWith(0x0110, "Pixel 8", false)), true},
        {"taken.jpg", jpegWith(tiffWith(0x9003, "2024:05:01 10:00:00", true)), true},
        {"software.jpg", jpegWith(tiffWith(0x0131, "Editor", false)), false},  // no camera field
        {"truncated.jpg", jpegWith(tiffWith(0x010F, "Canon", false), 20), false},
        {"screenshot.png", pngWith(""), false},
        {"exif.png", pngWith(tiffWith(0x0110, "iPhone 15", false)), true},
        {"empty.jpg", "", false},
        {"text.jpg", "not an image at all", false},
    };
    for (const Case& c : cases) {
        put(*dir / c.name, c.bytes);
        EXPECT_EQ(isCameraPhoto(*dir / c.name), c.photo) << c.name;
    }
    // A FIFO named like an image is never opened for reading (it would block).
    ASSERT_EQ(::mkfifo((*dir / "shot.png").c_str(), 0600), 0);
    EXPECT_FALSE(isCameraPhoto(*dir / "shot.png"));
    // The link leads to the same FIFO, so a check that looks at the link alone would still let the
    // blocking open happen.
    std::filesystem::create_symlink(*dir / "shot.png", *dir / "link.png");
    EXPECT_FALSE(isCameraPhoto(*dir / "link.png"));
    EXPECT_FALSE(isCameraPhoto(*dir / "missing.jpg"));
    EXPECT_FALSE(isCameraPhoto(*dir));
    std::filesystem::remove_all(*dir);
}
