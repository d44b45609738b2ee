// SPDX-License-Identifier: GPL-3.0-or-later
// HTML through libxml2's HTML push parser with SAX callbacks
// (HTML_PARSE_NONET, NOERROR, NOWARNING, RECOVER): no tree is built, the
// input is fed in chunks, and parsing stops once the budget is full, so a
// large page costs neither memory nor time. The text is the body's, without
// script and style, white space collapsed, block elements on their own
// lines. The encoding comes from the caller, else a byte-order mark, else a
// meta element, else UTF-8.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>

#include <unistd.h>

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include "ai/extract/office/officefunctions.h"

namespace brindlex::office {

namespace {

// The budget is looked at between chunks, so this bounds how much input is handed over after the
// sink fills. It also keeps the length within the int that htmlParseChunk takes.
constexpr std::size_t kChunk = 65536;
constexpr std::uint64_t kMaxReadBytes = 67108864;  // 64 MiB, as every reader's

bool isBlock(const xmlChar* name) {
    static const char* const blocks[] = {"p",      "div",    "br", "li", "tr",    "h1",         "h2",  "h3",
                                         "h4",     "h5",     "h6", "ul", "ol",    "table",      "pre", "section",
                                         "article", "header", "footer", "dt", "dd", "blockquote", "hr"};
    for (const char* b : blocks)
        if (xmlStrcasecmp(name, BAD_CAST b) == 0) return true;
    return false;
}

// The names nest in real pages, as title does in head, which is why start and end keep a depth and
// not a flag.
bool isSkipped(const xmlChar* name) {
    for (const char* s : {"script", "style", "noscript", "template", "head", "title"})
        if (xmlStrcasecmp(name, BAD_CAST s) == 0) return true;
    return false;
}

// One document per object: construct it with the first bytes, feed the document in order until
// feed returns false, then call finish. The parser holds a pointer to the object, so it must stay
// at its address while parsing.
class HtmlStream {
public:
    // head is only inspected for the encoding and not parsed, so the caller must still feed those
    // bytes.
    HtmlStream(std::string_view encoding, std::string_view head, TextSink& out) : out_(out) {
        initXml();
        htmlSAXHandler sax{};
        sax.startElement = [](void* self, const xmlChar* name, const xmlChar**) {
            static_cast<HtmlStream*>(self)->start(name);
        };
        sax.endElement = [](void* self, const xmlChar* name) { static_cast<HtmlStream*>(self)->end(name); };
        sax.characters = [](void* self, const xmlChar* ch, int len) {
            static_cast<HtmlStream*>(self)->text(reinterpret_cast<const char*>(ch), len);
        };
        // libxml2 hands script and style content to cdataBlock; passing it through text lets
        // skipDepth_ drop it. White space reported as ignorable matters as well: in "<b>a</b>
        // <i>b</i>" it separates the words.
        sax.cdataBlock = sax.characters;
        sax.ignorableWhitespace = sax.characters;
        // Created without input, so that the encoding can be set before the first byte is parsed.
        ctxt_ = htmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
        if (!ctxt_) return;
        htmlCtxtUseOptions(ctxt_, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
        std::string enc(encoding);
        // A byte-order mark replaces even an encoding the caller passed. Its length goes to skip_,
        // so that feed keeps the mark out of the text.
        if (head.substr(0, 3) == "\xEF\xBB\xBF") {
            enc = "UTF-8";
            skip_ = 3;
        } else if (head.substr(0, 2) == "\xFF\xFE") {
            enc = "UTF-16LE";
            skip_ = 2;
        } else if (head.substr(0, 2) == "\xFE\xFF") {
            enc = "UTF-16BE";
            skip_ = 2;
        }
        if (enc.empty()) enc = metaCharset(head);
        xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(enc.empty() ? "UTF-8" : enc.c_str());
        // A charset name libxml2 doesn't know falls back to UTF-8 instead of giving up the page.
        if (!handler) handler = xmlFindCharEncodingHandler("UTF-8");
        if (handler) xmlSwitchToEncoding(ctxt_, handler);
    }
    ~HtmlStream() {
        if (ctxt_) htmlFreeParserCtxt(ctxt_);
    }
    // False once nothing more is wanted.
    // The first call starts at the first byte of the document.
    bool feed(const char* data, std::size_t n) {
        if (!ctxt_ || out_.full()) return false;
        // Applies to the first call alone, as skip_ is then cleared: with a UTF-8 mark, a chunk of
        // 65536 bytes passes on 65533. That chunk must hold the whole mark.
        const std::size_t drop = std::min(skip_, n);
        data += drop;
        n -= drop;
        skip_ = 0;
        htmlParseChunk(ctxt_, data, static_cast<int>(n), 0);
        return !out_.full() && !stopped_;
    }
    void finish() {
        // The terminating call makes the parser deliver what it still holds back; after a stop
        // there is nothing more to want.
        if (ctxt_ && !out_.full() && !stopped_) htmlParseChunk(ctxt_, nullptr, 0, 1);
    }

    // charset=... in the first bytes (a meta element), or "".
    static std::string metaCharset(std::string_view bytes) {
        // A plain search, not a parse: the first "charset=" in 4096 bytes counts, wherever it
        // stands. Lower-casing the copy lets "CHARSET=" match, and <meta charset="Windows-1252">
        // gives "windows-1252".
        std::string head(bytes.substr(0, 4096));
        for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto at = head.find("charset=");
        if (at == std::string::npos) return {};
        std::size_t i = at + 8;
        while (i < head.size() && (head[i] == '"' || head[i] == '\'' || head[i] == ' ')) ++i;
        std::string name;
        while (i < head.size() && (std::isalnum(static_cast<unsigned char>(head[i])) || head[i] == '-' || head[i] == '_'))
            name += head[i++];
        return name;
    }

private:
    void start(const xmlChar* name) {
        if (skipDepth_ > 0 || isSkipped(name)) {
            // Void elements inside skipped ones get no end call; only the
            // skipped elements themselves are counted.
            if (isSkipped(name)) ++skipDepth_;
            return;
        }
        if (isBlock(name)) block();
    }
    void end(const xmlChar* name) {
        if (isSkipped(name)) {
            // A stray end tag must not take the depth below zero: text would still pass, but the
            // == 0 test below would fail and line breaks would be lost.
            if (skipDepth_ > 0) --skipDepth_;
            return;
        }
        if (skipDepth_ == 0 && isBlock(name)) block();
    }
    // The parser may split one run of text over several calls, so the white-space state lives in
    // the members: "a " followed by " b" still gives "a b". Input is UTF-8, whose multi-byte
    // characters contain none of the bytes tested, so they pass through unchanged.
    void text(const char* s, int len) {
        if (skipDepth_ > 0) return;
        for (int i = 0; i < len; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            // The space is written only when a visible byte follows, which leaves none at the
            // start or end of a line.
            if (pendingSpace_ && !atLineStart_) out_.push(' ');
            pendingSpace_ = false;
            atLineStart_ = false;
            out_.push(static_cast<char>(c));
        }
        // Checked once per run and not per byte, so the sink can still get pushes after it is
        // full.
        if (out_.full()) stop();
    }
    void block() {
        // Adjacent block tags share one line feed: "<p>a </p><p>b</p>" gives "a\nb\n", with the
        // space after "a" dropped.
        if (!atLineStart_) out_.push('\n');
        atLineStart_ = true;
        pendingSpace_ = false;
    }
    void stop() {
        if (!stopped_ && ctxt_) xmlStopParser(ctxt_);
        stopped_ = true;
    }

    TextSink& out_;
    htmlParserCtxtPtr ctxt_ = nullptr;
    int skipDepth_ = 0;
    bool pendingSpace_ = false;
    // Starts true, so that leading block tags and white space write nothing.
    bool atLineStart_ = true;
    bool stopped_ = false;
    std::size_t skip_ = 0;  // the byte-order mark
};

}  // namespace

void initXml() {
    static std::once_flag once;
    // Readers may run on several worker threads; call_once makes the others wait until the library
    // is set up.
    std::call_once(once, [] { xmlInitParser(); });
}

void readHtml(std::string_view bytes, std::string_view encoding, TextSink& out) {
    if (bytes.empty()) return;
    HtmlStream stream(encoding, bytes, out);
    for (std::size_t at = 0; at < bytes.size(); at += kChunk)
        if (!stream.feed(bytes.data() + at, std::min(kChunk, bytes.size() - at))) return;
    stream.finish();
}

void readHtmlFile(int fd, TextSink& out) {
    std::string head(4096, '\0');
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so it is repeated until 4096 are there or the file
    // ends. It also leaves the descriptor's own offset alone.
    while (got < head.size()) {
        const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    if (head.empty()) return;
    HtmlStream stream("", head, out);
    std::string buf(kChunk, '\0');
    // Starts again at 0: the head was read for the encoding alone, and its bytes still have to be
    // fed.
    std::uint64_t offset = 0;
    while (offset < kMaxReadBytes) {
        const ssize_t n = ::pread(fd, buf.data(), std::min<std::uint64_t>(kChunk, kMaxReadBytes - offset),
                                  static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A read error here ends the loop like the end of the file, so the text parsed up to then
        // is kept.
        if (n <= 0) break;
        offset += static_cast<std::uint64_t>(n);
        if (!stream.feed(buf.data(), static_cast<std::size_t>(n))) return;
    }
    stream.finish();
}

}  // namespace brindlex::office
