// SPDX-License-Identifier: GPL-3.0-or-later
// HTML through libxml2's HTML parser (HTML_PARSE_NONET, NOERROR, NOWARNING,
// RECOVER): the text of the body, without script and style, white space
// collapsed, block elements on their own lines. The encoding comes from the
// caller, else a byte-order mark or a meta element, else UTF-8.
#include <cctype>
#include <string>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "ai/extract/office/readers.h"

namespace brindlex::office {

namespace {

bool isBlock(const xmlChar* name) {
    static const char* const blocks[] = {"p",  "div", "br", "li", "tr", "h1", "h2", "h3",        "h4",      "h5",
                                         "h6", "ul",  "ol", "table", "blockquote", "pre", "section", "article",
                                         "header", "footer", "dt", "dd", "hr", "title"};
    for (const char* b : blocks)
        if (xmlStrcasecmp(name, BAD_CAST b) == 0) return true;
    return false;
}

bool isSkipped(const xmlChar* name) {
    return xmlStrcasecmp(name, BAD_CAST "script") == 0 || xmlStrcasecmp(name, BAD_CAST "style") == 0 ||
           xmlStrcasecmp(name, BAD_CAST "noscript") == 0 || xmlStrcasecmp(name, BAD_CAST "template") == 0;
}

class Collector {
public:
    explicit Collector(BudgetText& out) : out_(out) {}
    void text(const char* s) {
        for (const char* p = s; *p && !out_.full(); ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
                pendingSpace_ = true;
                continue;
            }
            if (pendingSpace_ && !atLineStart_) out_.push(' ');
            pendingSpace_ = false;
            atLineStart_ = false;
            out_.push(static_cast<char>(c));
        }
    }
    void block() {
        if (!atLineStart_) out_.push('\n');
        atLineStart_ = true;
        pendingSpace_ = false;
    }

private:
    BudgetText& out_;
    bool pendingSpace_ = false;
    bool atLineStart_ = true;
};

// Walks without recursion, so deep nesting is no danger.
void walk(xmlNode* root, Collector& c, BudgetText& out) {
    xmlNode* node = root;
    while (node && !out.full()) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (!isSkipped(node->name)) {
                if (isBlock(node->name)) c.block();
                descend = node->children != nullptr;
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) c.text(reinterpret_cast<const char*>(node->content));
        }
        if (descend) {
            node = node->children;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
            if (node && node->type == XML_ELEMENT_NODE && isBlock(node->name)) c.block();
        }
        if (!node || node == root) break;
        node = node->next;
    }
}

xmlNode* findBody(xmlNode* node) {
    // Breadth-first over the top levels: html > body.
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "body") == 0) return n;
    }
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && n->children)
            if (xmlNode* b = findBody(n->children)) return b;
    }
    return nullptr;
}

// charset=... in the first 4 KiB (a meta element), or "".
std::string metaCharset(std::string_view bytes) {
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

bool hasBom(std::string_view b) {
    return b.substr(0, 3) == "\xEF\xBB\xBF" || b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF";
}

}  // namespace

void readHtml(std::string_view bytes, std::string_view encoding, BudgetText& out) {
    if (bytes.empty()) return;
    std::string enc(encoding);
    if (enc.empty() && !hasBom(bytes)) {
        enc = metaCharset(bytes);
        if (enc.empty()) enc = "UTF-8";
    }
    htmlDocPtr doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, enc.empty() ? nullptr : enc.c_str(),
                                    HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
    if (!doc && !enc.empty())  // an encoding libxml2 does not know
        doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                             HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
    if (!doc) return;
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlNode* body = root ? findBody(root) : nullptr;
    Collector c(out);
    if (body) walk(body, c, out);
    else if (root) walk(root, c, out);
    xmlFreeDoc(doc);
}

}  // namespace brindlex::office
