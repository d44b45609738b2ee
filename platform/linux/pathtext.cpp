// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path text (see platform/pathtext.h). One pass over the bytes: the
// result is built in place, and a ".." cuts it back to its last "/", so a
// path costs one allocation however many components it has.
#include "platform/pathtext.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace platform {

namespace {

// Calls visit(component) for every component between slashes, empty ones
// included.
template <class Visit>
void forEachComponent(std::string_view path, Visit&& visit) {
    // An empty path still gives one empty component, and a trailing slash gives a last empty one.
    // Stepping past the end after the final component is what ends the loop.
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        visit(path.substr(i, j - i));
        i = j + 1;
    }
}

}  // namespace

// Resolves "." and ".." by text alone, so symbolic links are not followed. A relative "a/../../b"
// becomes "../b": the first ".." removes "a", the second has nothing to remove and is kept. An
// absolute path drops such a surplus "..", so "/a/../.." gives "/".
std::string standardizedPath(std::string_view path, RelativePaths relative) {
    const bool absolute = relative == RelativePaths::fromRoot || (!path.empty() && path[0] == '/');
    if (path.empty() && !absolute) return {};
    std::string out;
    out.reserve(path.size() + 1);
    size_t named = 0;  // components in `out` that a ".." can take away
    forEachComponent(path, [&](std::string_view c) {
        if (c.empty() || c == ".") return;
        if (c == "..") {
            // The count decides, not whether the result is empty: a relative result may start with
            // kept ".." components, which a further ".." must not remove.
            if (named > 0) {
                const size_t slash = out.rfind('/');
                out.resize(slash == std::string::npos ? 0 : slash);
                --named;
            } else if (!absolute) {
                if (!out.empty()) out += '/';
                out += "..";
            }
            return;
        }
        if (absolute || !out.empty()) out += '/';
        out.append(c);
        ++named;
    });
    // Cutting back "/a" leaves nothing, not even the slash, so the root is put back here.
    if (out.empty()) return absolute ? "/" : ".";
    return out;
}

// Unlike standardizedPath, this keeps ".." as a component, and "/a" and "a" give the same list.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    forEachComponent(path, [&](std::string_view c) {
        if (!c.empty() && c != ".") parts.emplace_back(c);
    });
    return parts;
}

// The byte is unsigned so that values from 0x80 up index the digit table correctly: 0xE9 gives
// "%E9".
void appendPercentEscape(std::string& out, unsigned char byte) {
    static const char* hex = "0123456789ABCDEF";
    out += '%';
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// A '%' is escaped too unless alsoKept lists it, which would make the result ambiguous to decode.
// NUL is escaped even if listed.
std::string percentEncoded(std::string_view bytes, std::string_view alsoKept) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~' || (c != 0 && alsoKept.find(static_cast<char>(c)) != alsoKept.npos);
        if (keep)
            out += static_cast<char>(c);
        else
            appendPercentEscape(out, c);
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// With BadEscapes::keep, only the '%' of a bad escape is copied and reading resumes right after
// it, so "%4%41" becomes "%4A".
std::optional<std::string> percentDecoded(std::string_view text, BadEscapes bad) {
    const auto value = hexDigitValue;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int hi = i + 1 < text.size() ? value(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? value(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (bad == BadEscapes::refuse) {
            return std::nullopt;
        } else {
            out += '%';
        }
    }
    return out;
}

std::string fileUriOfPath(std::string_view path) { return "file://" + percentEncoded(path); }

std::optional<std::string> fileUriPath(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size()) return std::nullopt;
    // Case-insensitive scheme, as URIs allow.
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    // Cut before decoding, so that an escaped "%3F" or "%23" remains part of the path.
    if (const size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    std::optional<std::string> out = percentDecoded(rest, BadEscapes::refuse);
    // A decoded NUL would end the path early in any C call.
    if (!out || out->empty() || out->find('\0') != std::string::npos) return std::nullopt;
    return out;
}

// Takes whole characters while they fit: "aé" is three bytes, so a limit of 2 gives "a".
std::string_view utf8Prefix(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) return bytes;
    std::size_t end = 0;
    while (end < bytes.size()) {
        char32_t c;
        bool valid = true;
        const std::size_t length = decodeUtf8At(bytes, end, c, &valid);
        const std::size_t step = valid ? length : 1;  // a stray byte is cut at a byte
        if (end + step > limit) break;
        end += step;
    }
    return bytes.substr(0, end);
}

// Shortens the stem first and keeps decoration and extension whole. With limit 12, "abcdefghij",
// "-1" and "txt" give "abcdef-1.txt": the tail takes 6 bytes and leaves 6.
std::string fittedName(std::string_view stem, std::string_view decoration, std::string_view ext, std::size_t limit) {
    std::string body(stem), tail(decoration);
    if (!ext.empty()) {
        // An ending over half the limit would crowd out the stem, so the extension joins the part
        // that may be cut, and the decoration then follows it.
        if (tail.size() + 1 + ext.size() > limit / 2) {
            body.append(".").append(ext);
        } else {
            tail.append(".").append(ext);
        }
    }
    if (body.size() + tail.size() <= limit) return body + tail;
    // Must come before the subtraction below, which would wrap around for a tail longer than the
    // limit.
    if (tail.size() >= limit) return std::string(utf8Prefix(body + tail, limit));
    return std::string(utf8Prefix(body, limit - tail.size())) + tail;
}

// A leading '%' marks encoded text, so a name that itself starts with '%' is encoded even when
// valid: "%a" becomes "%%25a".
std::string losslessPathText(std::string_view bytes) {
    if ((bytes.empty() || bytes[0] != '%') && isValidUtf8(bytes)) return std::string(bytes);
    std::string out("%");
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        bool valid = true;
        const size_t n = decodeUtf8At(bytes, i, c, &valid);
        if (valid && bytes[i] != '%') {
            out.append(bytes.data() + i, n);
        } else {
            // Each byte of an invalid sequence on its own.
            for (size_t k = 0; k < (valid ? n : std::max<size_t>(n, 1)); ++k)
                appendPercentEscape(out, static_cast<unsigned char>(bytes[i + k]));
        }
        // Advances by at least one byte, so the loop ends even if the decoder reports length zero.
        i += std::max<size_t>(n, 1);
    }
    return out;
}

std::string losslessPathBytes(std::string_view text) {
    if (text.empty() || text[0] != '%') return std::string(text);
    // Dereferencing is sound because percentDecoded returns nullopt only under BadEscapes::refuse.
    return *percentDecoded(text.substr(1), BadEscapes::keep);
}

}  // namespace platform
