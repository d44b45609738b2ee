// SPDX-License-Identifier: GPL-3.0-or-later
// Lexical path text: standardising a path, splitting it into components, and
// its percent-encoded form (file URIs, .trashinfo files, cache keys).
// Nothing here touches the disk or resolves a symbolic link, and a path is
// taken as bytes: a name that is not UTF-8 passes through unchanged.
//
// Invariants of standardizedPath:
//  - no "." component, no empty one (repeated or trailing "/"), and ".."
//    only at the start of a relative path;
//  - an absolute path stays absolute, and ".." never climbs above "/";
//  - standardising a standardised path changes nothing.
// Pure functions with no state, so any thread may call them.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How standardizedPath reads a path that does not begin with "/".
enum class RelativePaths {
    keep,      // it stays relative: a ".." with nothing before it to take
               // away is kept, an empty result is ".", and "" stays ""
    fromRoot,  // it is read as if it began with "/" ("" is "/")
};

// The path with "." components removed, each ".." taking away the component
// before it, repeated slashes collapsed and no trailing slash ("/" stays
// "/"). A path that begins with "/" gives "/" when nothing is left.
std::string standardizedPath(std::string_view path, RelativePaths relative = RelativePaths::keep);

// The components of a path in order, without the empty ones and ".";
// ".." is kept as it stands.
std::vector<std::string> pathComponents(std::string_view path);

// The one percent-codec of the program, on bytes (file URIs, .trashinfo
// paths, the thumbnail cache's URIs, the state files' path text).
// The bytes with every byte but the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~") and those in `alsoKept` written as
// "%XX" (upper-case hex), as in file URIs and .trashinfo paths.
std::string percentEncoded(std::string_view bytes, std::string_view alsoKept = "/");
// Appends "%XX" (upper-case hex) for one byte.
void appendPercentEscape(std::string& out, unsigned char byte);
// How percentDecoded treats a "%" that is not followed by two hex digits.
enum class BadEscapes {
    refuse,  // the text is not valid: absent
    keep,    // the "%" stands for itself
};
std::optional<std::string> percentDecoded(std::string_view text, BadEscapes bad);
// The value of a hex digit (either case); -1 for any other character.
int hexDigitValue(char c);

// A file URI of a byte path ("file://" + the percent-encoded path) and back;
// fileUriPath is absent for anything but a file URI with an absolute path
// (an empty or "localhost" host, or none: "file:/path"), a bad escape or an
// encoded NUL; a query or fragment is cut off.
std::string fileUriOfPath(std::string_view path);
std::optional<std::string> fileUriPath(std::string_view uri);

// The longest start of `bytes` of at most `limit` bytes that ends between
// two characters: a whole UTF-8 sequence is never cut, a byte that is not
// part of one is a character of its own.
std::string_view utf8Prefix(std::string_view bytes, std::size_t limit);

// The one rule for a name the program makes (a free "name 2", a "copy", a
// recovered original, a name in the Trash): stem + decoration + "." + ext
// (no dot when ext is empty), kept within `limit` bytes (NAME_MAX unless a
// caller needs less) by cutting the end of the stem at a character
// boundary. The decoration and the extension are kept whole; an extension
// that is most of the name (more than half the limit with the decoration)
// counts as part of the stem. When the decoration alone passes the limit,
// the whole is cut to it.
std::string fittedName(std::string_view stem, std::string_view decoration, std::string_view ext,
                       std::size_t limit = NAME_MAX);

// The text form of a path in the state files and journals, which keeps
// every byte: the path itself when it is valid UTF-8 and does not begin with
// "%"; otherwise "%" followed by the path with "%" and each byte outside a
// valid UTF-8 sequence written as %XX (two upper-case hex digits).
// losslessPathBytes(losslessPathText(p)) == p for every p.
std::string losslessPathText(std::string_view path);
std::string losslessPathBytes(std::string_view text);

}  // namespace platform
