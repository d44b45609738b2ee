// SPDX-License-Identifier: GPL-3.0-or-later
// docx and odt: the main XML entry of the zip (libzip), read with libxml2's
// streaming reader. XML_PARSE_NONET keeps it off the network; entities are
// never substituted and no DTD is loaded (no NOENT, no DTDLOAD), so an
// external or recursive entity stays an unexpanded reference. The inflated
// bytes handed to the parser stop at 64 MiB whatever the entry claims.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

#include <libxml/xmlreader.h>
#include <zip.h>

#include "ai/extract/office/officefunctions.h"

namespace brindlex::office {

namespace {

constexpr std::uint64_t kMaxReadBytes = 67108864;  // 64 MiB, as every reader's
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kOdfTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// Opens the zip through a duplicate descriptor, so closing the archive leaves the caller's own
// descriptor open. After any failure za stays null, and both users below test it before touching
// the archive.
struct ZipArchive {
    zip_t* za = nullptr;
    explicit ZipArchive(int file) {
        const int fd = ::dup(file);
        if (fd < 0) return;
        // A duplicate shares its file position with the original, so an earlier read may have left
        // it anywhere. The rewind moves the caller's position as well.
        if (::lseek(fd, 0, SEEK_SET) < 0) {
            ::close(fd);
            return;
        }
        int err = 0;
        za = zip_fdopen(fd, ZIP_RDONLY, &err);  // owns fd only on success
        if (!za) ::close(fd);
    }
    ~ZipArchive() {
        // Discarding closes the archive without writing anything back, and closes the duplicate
        // descriptor with it.
        if (za) zip_discard(za);
    }
};

// The context handed to libxml2 with readEntry. The running total has to survive from one callback
// to the next, so the struct must outlive the reader that points to it.
struct EntryStream {
    zip_file_t* file;
    std::uint64_t inflated = 0;
};

// libxml2's read callback: the number of bytes delivered, 0 at the end, -1 on a failed read. It
// may deliver fewer bytes than asked for.
int readEntry(void* context, char* buffer, int len) {
    auto* s = static_cast<EntryStream*>(context);
    if (s->inflated >= kMaxReadBytes || len <= 0) return 0;  // the cap reads as the end
    // With 67108000 bytes already inflated the room is 864, so a request for 4096 is cut to 864
    // and the next call reports the end. XML cut off in the middle makes the reader fail, and the
    // text pushed until then stays in the sink.
    const std::uint64_t room = kMaxReadBytes - s->inflated;
    const zip_uint64_t want = std::min<zip_uint64_t>(static_cast<zip_uint64_t>(len), room);
    const zip_int64_t n = zip_fread(s->file, buffer, want);
    if (n < 0) return -1;
    s->inflated += static_cast<std::uint64_t>(n);
    return static_cast<int>(n);
}

// Does nothing because readZipDocument closes the entry itself; closing it here too would free it
// twice.
int closeEntry(void*) { return 0; }

// Compares the namespace URI and not the prefix, so a document that binds the same namespace to
// another prefix still matches. A node without a namespace or a name matches nothing.
bool is(xmlTextReaderPtr r, const char* ns, const char* local) {
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(r);
    const xmlChar* name = xmlTextReaderConstLocalName(r);
    return uri && name && xmlStrEqual(uri, BAD_CAST ns) && xmlStrEqual(name, BAD_CAST local);
}

// Tabs and breaks count only inside a run: a w:tab in the paragraph
// properties is a tab stop, not a character.
void readDocx(xmlTextReaderPtr r, TextSink& out) {
    // Both are depths, raised at a start tag and lowered at its end tag. Text counts while inText
    // is above 0, tabs and breaks while inRun is.
    int inText = 0;
    int inRun = 0;
    while (xmlTextReaderRead(r) == 1 && !out.full()) {
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(r);
            if (is(r, kWordNs, "r")) {
                // The reader reports no end for an empty element, so counting one would leave the
                // depth raised for the rest of the document.
                if (!empty) ++inRun;
            } else if (is(r, kWordNs, "t")) {
                if (!empty) ++inText;
            } else if (inRun > 0 && is(r, kWordNs, "tab")) {
                out.push('\t');
            } else if (inRun > 0 && (is(r, kWordNs, "br") || is(r, kWordNs, "cr"))) {
                out.push('\n');
            } else if (is(r, kWordNs, "p") && empty) {
                // An empty paragraph has no end event, so its line break must be pushed here.
                out.push('\n');
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (is(r, kWordNs, "t") && inText > 0) --inText;
            else if (is(r, kWordNs, "r") && inRun > 0) --inRun;
            else if (is(r, kWordNs, "p")) out.push('\n');
        } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                    type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE) && inText > 0) {
            // A w:t that holds just a space arrives as a whitespace node, which is why those types
            // are accepted too. Text outside w:t, such as a field instruction, is dropped. The
            // reader owns the value, so it is not freed.
            if (const xmlChar* v = xmlTextReaderConstValue(r)) out.append(reinterpret_cast<const char*>(v));
        }
    }
}

// Takes text at any depth below a paragraph or heading, so spans and links need no handling of
// their own. A paragraph nested in another raises the depth: "a", an inner paragraph "b", then "c"
// gives "ab\nc\n".
void readOdt(xmlTextReaderPtr r, TextSink& out) {
    int inParagraph = 0;
    while (xmlTextReaderRead(r) == 1 && !out.full()) {
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(r);
            if (is(r, kOdfTextNs, "p") || is(r, kOdfTextNs, "h")) {
                if (empty) out.push('\n');
                else ++inParagraph;
            } else if (inParagraph > 0 && is(r, kOdfTextNs, "s")) {
                // One element stands for a run of spaces. No count, "0" or a non-number gives 1
                // space, "5" gives 5, and "5000" is held to 1000 so that a tiny file cannot ask
                // for a huge string.
                int count = 1;
                if (xmlChar* c = xmlTextReaderGetAttributeNs(r, BAD_CAST "c", BAD_CAST kOdfTextNs)) {
                    count = std::clamp(std::atoi(reinterpret_cast<const char*>(c)), 1, 1000);
                    // Unlike the Const getters, this call returns a copy that the caller must
                    // free.
                    xmlFree(c);
                }
                out.append(std::string(static_cast<std::size_t>(count), ' '));
            } else if (inParagraph > 0 && is(r, kOdfTextNs, "tab")) {
                out.push('\t');
            } else if (inParagraph > 0 && is(r, kOdfTextNs, "line-break")) {
                out.push('\n');
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if ((is(r, kOdfTextNs, "p") || is(r, kOdfTextNs, "h")) && inParagraph > 0) {
                --inParagraph;
                out.push('\n');
            }
        } else if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
                    type == XML_READER_TYPE_CDATA) && inParagraph > 0) {
            if (const xmlChar* v = xmlTextReaderConstValue(r)) out.append(reinterpret_cast<const char*>(v));
        }
    }
}

// Takes the place of libxml2's default handler, which prints to stderr. It stays installed after
// readZipDocument returns.
void silentErrors(void*, const char*, ...) {}

}  // namespace

// Judges by entry names alone, without reading any content. The Word entry is looked up first, so
// a zip that holds both names counts as docx.
ZipKind zipKind(int fd) {
    ZipArchive zip(fd);
    if (!zip.za) return ZipKind::unknown;
    if (zip_name_locate(zip.za, "word/document.xml", 0) >= 0) return ZipKind::docx;
    if (zip_name_locate(zip.za, "content.xml", 0) >= 0) return ZipKind::odt;
    return ZipKind::unknown;
}

// Opens the archive afresh, independently of zipKind. If the archive or the entry does not open,
// the sink is left untouched.
void readZipDocument(int fd, ZipKind kind, TextSink& out) {
    if (kind == ZipKind::unknown) return;
    ZipArchive zip(fd);
    if (!zip.za) return;
    const char* entry = kind == ZipKind::docx ? "word/document.xml" : "content.xml";
    zip_file_t* zf = zip_fopen(zip.za, entry, 0);
    if (!zf) return;
    EntryStream stream{zf};
    initXml();
    xmlSetGenericErrorFunc(nullptr, silentErrors);
    xmlTextReaderPtr reader = xmlReaderForIO(readEntry, closeEntry, &stream, nullptr, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (reader) {
        if (kind == ZipKind::docx) readDocx(reader, out);
        else readOdt(reader, out);
        // The order of release matters: the reader holds pointers to the stream and the entry, so
        // it goes first, then the entry, and the archive last, when zip leaves scope.
        xmlFreeTextReader(reader);
    }
    zip_fclose(zf);
}

}  // namespace brindlex::office
