// SPDX-License-Identifier: GPL-3.0-or-later
// The second group of the recogniser's field readers: who issued or
// received a document, which bank, airline or hotel it comes from, whether
// a model's answer is held by the document's own text, how a piece of text
// becomes a safe file-name part, whether a file's name says anything, and
// whether an image is a camera photo. Synchronous, stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlex {

// A vetted company or person name, or empty.
std::string cleanPartyName(std::string_view raw);
// The first vetted value after one of the labels (pattern fragments).
std::string valueAfterLabel(std::initializer_list<std::string_view> labels, std::string_view text);
std::vector<std::string> companiesWithLegalSuffix(std::string_view text);

struct Parties {
    std::string buyer;   // the bill-to party
    std::string seller;
    bool operator==(const Parties&) const = default;
};
Parties englishParties(std::string_view text);
// The buyer's block comes first on Chinese VAT invoices.
Parties chineseParties(std::string_view text);
bool isRailwayTicket(std::string_view text);
// Without its legal-form ending ("某某科技有限公司" -> "某某科技").
std::string shortCompanyName(std::string_view name);
// A name ending in one of `suffixes` (an alternation): the letterhead's
// line first, else anywhere.
std::string organizationWithSuffix(std::string_view text, std::string_view suffixes);

// One part of a file name: no path separators, controls, line or bidi
// controls (each a space, runs of spaces one "_"); at most `maxCharacters`
// user-perceived characters; never hidden (no leading "."), never only
// dots or underscores (those are trimmed at both ends; inner dots stay).
std::string fileNamePart(std::string_view raw, std::size_t maxCharacters);
// A model's answer to a slot question as a name part of 40 characters.
std::string sanitizeSlot(std::string_view raw);
bool isTrivialAnswer(std::string_view answer);
// Whether the text holds the answer: as it stands, by a long enough shared
// run (CJK), or by two neighbouring words.
bool isGrounded(std::string_view answer, std::string_view text);
// A name that says nothing of the content ("IMG_1234.jpg", "未命名 (2).docx").
bool isGenericFileName(std::string_view fileName);
// A regular file whose EXIF names a camera make, model, lens or capture
// time. A file that cannot be read or parsed is no photo.
bool isCameraPhoto(const std::filesystem::path& file);
// The question for a screenshot's topic in the interface language.
std::string screenshotTopicQuestion(std::string_view language);
std::vector<std::string> nonEmpty(std::vector<std::string> parts);

}  // namespace brindlex
