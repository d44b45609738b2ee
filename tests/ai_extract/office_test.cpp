// SPDX-License-Identifier: GPL-3.0-or-later
// The office readers: one text that LibreOffice wrote in five formats, small
// hand-made documents for the details, and bad input that must end at once
// with an empty or partial text.
#include <chrono>
#include <cstring>
#include <plist/plist.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "ai/extract/extract.h"
#include "platform/text.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kFixtures = AI_EXTRACT_FIXTURES;

// A zip with the given entries (name, contents), stored or deflated.
void writeZip(const std::filesystem::path& p, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The gtest ASSERT macros here only return from this helper, so after a failure the calling
    // test goes on with a missing or incomplete zip and fails at its own checks.
    int err = 0;
    zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the bytes owned by the caller. libzip reads them only when
        // the archive is closed, so `entries` has to stay alive until zip_close returns; the
        // temporaries in the calls do, since they last for the full call.
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

// The body goes in unescaped, which lets a test pass raw markup or an entity reference such as
// &xxe;. Elements in it need the w: prefix that the root declares.
std::string docxXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>";
}

// Same idea for content.xml: the body is pasted in as it is and may use the text: prefix.
std::string odtXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>" +
           body + "</office:text></office:body></office:document-content>";
}

// Shorthand for the index path, which returns the text together with its source label. The budget
// test calls extractText instead, because the naming limit applies there.
ExtractionResult office(const std::filesystem::path& p) { return extractTextForIndex(p); }

TEST(Office, LibreOfficeDocumentsInEveryFormat) {
    const std::string expected = normalizedSpace(testfiles::slurp(kFixtures / "office-source.txt"));
    for (const char* ext : {"docx", "odt", "rtf", "doc", "html"}) {
        SCOPED_TRACE(ext);
        // The .doc case depends on the external program catdoc. Without it only this format is
        // skipped and the other four are still compared.
        if (std::string(ext) == "doc" && programPath("catdoc").empty()) continue;
        const auto r = office(kFixtures / (std::string("office.") + ext));
        EXPECT_EQ(r.src, "office");
        // Both sides are normalised because the formats differ in line breaks and spacing; only
        // the words and their order must agree.
        EXPECT_EQ(normalizedSpace(r.text), expected);
    }
}

TEST(Office, ContentDecidesWhenTheExtensionLies) {
    TempDir dir;
    const std::string expected = normalizedSpace(testfiles::slurp(kFixtures / "office-source.txt"));
    // Each copy carries the extension of another office format, so a reader chosen by name alone
    // would get content it can't parse and the comparison would fail.
    std::filesystem::copy_file(kFixtures / "office.rtf", dir / "really-rtf.doc");
    std::filesystem::copy_file(kFixtures / "office.docx", dir / "really-docx.odt");
    std::filesystem::copy_file(kFixtures / "office.odt", dir / "really-odt.rtf");
    for (const char* name : {"really-rtf.doc", "really-docx.odt", "really-odt.rtf"})
        EXPECT_EQ(normalizedSpace(office(dir / name).text), expected) << name;
}

TEST(Office, DocxTabsAndBreaks) {
    TempDir dir;
    // The w:tab inside w:tabs defines a tab stop and must give no character, while the same
    // element inside the run gives "\t". The empty w:p still ends a line, hence the blank line
    // before "end", and the field code PAGE in w:instrText is dropped.
    writeZip(dir / "t.docx", {{"word/document.xml",
                               docxXml("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                                       "<w:r><w:t>Name</w:t><w:tab/><w:t xml:space=\"preserve\">Zhang </w:t>"
                                       "<w:t>San</w:t><w:br/><w:t>发票</w:t></w:r></w:p><w:p/>"
                                       "<w:p><w:r><w:instrText>PAGE</w:instrText><w:t>end</w:t></w:r></w:p>")}});
    EXPECT_EQ(office(dir / "t.docx").text, "Name\tZhang San\n发票\n\nend\n");
}

TEST(Office, OdtSpacesTabsAndLineBreaks) {
    TempDir dir;
    // text:s stands for spaces: with text:c="3" it gives three, without a count one, so the line
    // reads "a   b c". The span adds nothing of its own, and both the heading and the paragraph
    // end in a newline.
    writeZip(dir / "t.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"content.xml", odtXml("<text:h>Title</text:h><text:p>a<text:s text:c=\"3\"/>b"
                                                    "<text:s/>c<text:tab/>d<text:line-break/>"
                                                    "<text:span>e</text:span></text:p>")}});
    EXPECT_EQ(office(dir / "t.odt").text, "Title\na   b c\td\ne\n");
}

TEST(Office, RtfCodePagesAndUnicode) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string rtf;
        std::string text;
    };
    const Case cases[] = {
        {"ansicpg936 bytes", "{\\rtf1\\ansi\\ansicpg936 \\'b7\\'a2\\'c6\\'b1 ok}", "发票 ok"},
        {"fcharset 134 font", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0 \\'b7\\'a2\\'c6\\'b1}", "发票"},
        {"unicode with fallback", "{\\rtf1\\ansi\\uc1 \\u21457\\'3f\\u31080\\'3f!}", "发票!"},
        {"uc2 fallback", "{\\rtf1\\uc2 \\u21457\\'3f\\'3fX}", "发X"},
        {"negative and surrogates", "{\\rtf1\\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
        {"skipped groups", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0;}{\\stylesheet{Normal;}}"
                           "{\\info{\\title secret}}{\\*\\generator x;}{\\pict\\pngblip 89504e47}Body}", "Body"},
        {"binary data", "{\\rtf1 a{\\pict\\bin4 {}}}}b}", "ab"},
        {"paragraphs and symbols", "{\\rtf1 one\\par two\\tab three\\line \\{x\\}\\\\ \\emdash}", "one\ntwo\tthree\n{x}\\ \xE2\x80\x94"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run one after another over the same file name, so each write must replace the
        // previous content in full.
        testfiles::put(dir / "t.rtf", c.rtf);
        EXPECT_EQ(office(dir / "t.rtf").text, c.text);
    }
}

TEST(Office, DeepRtfNestingEndsQuickly) {
    TempDir dir;
    std::string rtf = "{\\rtf1 start";
    // A reader that called itself once per group could run out of stack at this depth. The word
    // "deep" is left out of the expected text, yet its braces still have to be counted, or " end"
    // would not be recognised as belonging to the outer group again.
    rtf += std::string(100000, '{') + "deep" + std::string(100000, '}') + " end}";
    testfiles::put(dir / "deep.rtf", rtf);
    const auto started = Clock::now();
    const auto r = office(dir / "deep.rtf");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(r.text, "start end");
    // Unbalanced groups at either end are no problem either.
    testfiles::put(dir / "open.rtf", "{\\rtf1 a" + std::string(50000, '{'));
    EXPECT_EQ(office(dir / "open.rtf").text, "a");
    // The first brace already closes the document group. The 49,999 after it must not push the
    // depth below zero, and the "b" that follows is still read.
    testfiles::put(dir / "close.rtf", "{\\rtf1 a" + std::string(50000, '}') + "b");
    EXPECT_EQ(office(dir / "close.rtf").text, "ab");
}

TEST(Office, HtmlBodyWithoutScriptAndStyle) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string html;
        std::string text;
    };
    // Runs of white space collapse to one space, and a block element such as div starts a new
    // line, while the stray closing i tag is ignored. The UTF-16 case passes the length 20 (a
    // 2-byte mark and nine 2-byte characters) because the literal holds zero bytes that would end
    // it early. The two bytes left of a cut character become one U+FFFD.
    const Case cases[] = {
        {"body only", "<html><head><title>T</title><style>p{}</style></head><body><p>Hello\n   world</p>"
                      "<script>var x = 1;</script><div>发票</div></body></html>", "Hello world\n发票"},
        {"meta charset", "<html><head><meta charset=\"gbk\"></head><body>\xb7\xa2\xc6\xb1</body></html>", "发票"},
        {"no charset is UTF-8", "<p>caf\xC3\xA9</p>", "café"},
        {"BOM", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>", "café"},
        {"broken markup", "<p>a<b>b</i>c<div>d", "abc\nd"},
        {"UTF-16 with BOM", std::string("\xFF\xFE<\0p\0>\0h\0i\0<\0/\0p\0>\0", 20), "hi"},
        {"cut inside a character", "<p>ok \xE5\x8F", "ok \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::put(dir / "t.html", c.html);
        // The result is trimmed, so these cases say nothing about leading or trailing line breaks.
        EXPECT_EQ(trimmed(office(dir / "t.html").text), c.text);
    }
}

TEST(Office, LargeHtmlStopsAtTheBudget) {
    TempDir dir;
    // The page grows to about 30 MiB in 22-byte lines, far more text than naming needs. Only a
    // reader that stops early can meet the time limit below.
    std::string page = "<html><body>";
    while (page.size() < (30u << 20)) page += "<p>word word word</p>\n";
    testfiles::put(dir / "big.html", page);
    const auto started = Clock::now();
    const auto r = extractText(dir / "big.html", false);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    // The limit counts graphemes, not bytes, and must be reached exactly: a lower count would mean
    // the reader gave up too soon.
    EXPECT_EQ(platform::graphemeCount(r.text), kNamingTextLimit);
    EXPECT_EQ(r.text.substr(0, 15), "word word word\n");
}

TEST(Office, WebArchiveAndRtfdAndPages) {
    TempDir dir;
    plist_t root = plist_new_dict();
    plist_t main = plist_new_dict();
    // The page holds GBK bytes and declares no charset itself. The right text can come only from
    // the encoding name stored beside it in the archive.
    const std::string page = "<html><body><p>\xb7\xa2\xc6\xb1 archive</p></body></html>";
    plist_dict_set_item(main, "WebResourceData", plist_new_data(page.data(), page.size()));
    plist_dict_set_item(main, "WebResourceTextEncodingName", plist_new_string("GBK"));
    plist_dict_set_item(main, "WebResourceMIMEType", plist_new_string("text/html"));
    // The dictionary takes over `main`, as it did the values set above, so freeing `root` later
    // frees the whole tree and nothing else may be freed separately.
    plist_dict_set_item(root, "WebMainResource", main);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root, &bin, &len);
    // A binary plist contains zero bytes, so the string is built with its length. The buffer from
    // plist_to_bin belongs to the caller and is released with free.
    testfiles::put(dir / "page.webarchive", std::string(bin, len));
    free(bin);
    plist_free(root);
    EXPECT_EQ(trimmed(office(dir / "page.webarchive").text), "发票 archive");

    // An .rtfd is a directory, and its text is read from TXT.rtf inside. With that file absent the
    // answer is an empty text, still labelled "office".
    std::filesystem::create_directory(dir / "note.rtfd");
    testfiles::put(dir / "note.rtfd" / "TXT.rtf", "{\\rtf1 inside the package}");
    EXPECT_EQ(office(dir / "note.rtfd"), (ExtractionResult{"inside the package", "office"}));
    std::filesystem::create_directory(dir / "empty.rtfd");
    EXPECT_EQ(office(dir / "empty.rtfd"), (ExtractionResult{"", "office"}));

    // No text is expected from this Pages document, but it keeps the "office" label like the other
    // formats.
    writeZip(dir / "doc.pages", {{"Index/Document.iwa", "x"}});
    EXPECT_EQ(office(dir / "doc.pages"), (ExtractionResult{"", "office"}));
}

TEST(Office, BadInputEndsAtOnce) {
    TempDir dir;
    const std::string docx = testfiles::slurp(kFixtures / "office.docx");
    const std::string doc = testfiles::slurp(kFixtures / "office.doc");
    std::string external = docxXml("<w:p><w:r><w:t>before &xxe; after</w:t></w:r></w:p>");
    // A DOCTYPE has to stand before the root element, so it is inserted in front of "<w:document"
    // and not appended.
    external.insert(external.find("<w:document"),
                    "<!DOCTYPE w:document [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>");
    // Each level repeats the one below eight times: l1 is 16 bytes, l2 128 and l3 1024. The result
    // must stay under 100 bytes, so full expansion fails the test.
    std::string laughs = docxXml("<w:p><w:r><w:t>&l3;</w:t></w:r></w:p>");
    laughs.insert(laughs.find("<w:document"),
                  "<!DOCTYPE w:document [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
                  "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\"><!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">]>");
    writeZip(dir / "external.docx", {{"word/document.xml", external}});
    writeZip(dir / "laughs.docx", {{"word/document.xml", laughs}});
    // A zip keeps its directory at the end, so the first half of a .docx has no list of entries to
    // open.
    testfiles::put(dir / "truncated.docx", docx.substr(0, docx.size() / 2));
    testfiles::put(dir / "truncated.doc", doc.substr(0, 1200));
    testfiles::put(dir / "plain.doc", "just some text, not a Word file");
    testfiles::put(dir / "empty.docx", "");
    writeZip(dir / "nothing.docx", {{"other.xml", "<x/>"}});
    writeZip(dir / "notxml.docx", {{"word/document.xml", "\x01\x02 not xml <<<"}});
    const auto started = Clock::now();
    const auto ext = office(dir / "external.docx");
    EXPECT_EQ(ext.text.find("root:"), std::string::npos);
    // Refusing the entity must not cost the whole document: the text in front of it is still
    // returned.
    EXPECT_NE(ext.text.find("before"), std::string::npos);
    EXPECT_LT(office(dir / "laughs.docx").text.size(), 100u);
    for (const char* name : {"truncated.docx", "truncated.doc", "plain.doc", "empty.docx", "nothing.docx"})
        EXPECT_EQ(office(dir / name), (ExtractionResult{"", "office"})) << name;
    // The reader may keep or drop what it finds in broken XML, so only valid UTF-8 is required
    // here.
    EXPECT_TRUE(platform::isValidUtf8(office(dir / "notxml.docx").text));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

// A document.xml that inflates to 1 GiB from a small zip: reading stops at
// 64 MiB of inflated bytes with the text it had, and memory stays bounded.
TEST(Office, InflationIsCapped) {
    TempDir dir;
    const auto path = dir / "bomb.docx";
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    // The entry's data comes from a callback: a paragraph, then spaces.
    struct Bomb {
        // The paragraph is complete before the XML comment opens, and the comment never closes.
        // All the filler lies inside it, so the text can only be "kept" and its newline.
        std::string head = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                           "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>kept</w:t></w:r></w:p><!-- ";
        std::uint64_t total = std::uint64_t{1} << 30;
        std::uint64_t pos = 0;
    } bomb;
    // libzip wants a plain function pointer, so the lambda captures nothing and reaches its state
    // through `ud`.
    auto cb = [](void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
        auto* b = static_cast<Bomb*>(ud);
        switch (cmd) {
        // Every open starts again from the first byte, since the position is kept in the struct
        // between calls.
        case ZIP_SOURCE_OPEN: b->pos = 0; return 0;
        case ZIP_SOURCE_READ: {
            // At the end of the data n becomes 0, which tells libzip that the entry is finished.
            const zip_uint64_t n = std::min<zip_uint64_t>(len, b->total - b->pos);
            auto* out = static_cast<char*>(data);
            // The whole block is filled with spaces first, then the part that overlaps `head` is
            // written over it. This holds for any block size, even one smaller than the head.
            std::memset(out, ' ', n);
            if (b->pos < b->head.size())
                std::memcpy(out, b->head.data() + b->pos, std::min<std::size_t>(n, b->head.size() - b->pos));
            b->pos += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = b->total;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
        case ZIP_SOURCE_SUPPORTS:
            // Seeking isn't in the list, so libzip reads the source from front to back. The -1
            // ends the variable argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, -1);
        default: return -1;
        }
    };
    zip_source_t* src = zip_source_function(za, cb, &bomb);
    ASSERT_GE(zip_file_add(za, "word/document.xml", src, 0), 0);
    zip_set_file_compression(za, 0, ZIP_CM_DEFLATE, 1);
    // The callback runs during this call, so `bomb` must still be in scope. Nothing has been
    // compressed before it.
    ASSERT_EQ(zip_close(za), 0);
    // Confirms that the input is what the test needs: under 8 MiB on disk for 1 GiB inflated, a
    // ratio above 128 to 1.
    ASSERT_LT(std::filesystem::file_size(path), 8u << 20);

    const auto started = Clock::now();
    const auto r = office(path);
    EXPECT_EQ(r, (ExtractionResult{"kept\n", "office"}));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace brindlex
