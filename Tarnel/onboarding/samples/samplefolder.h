// SPDX-License-Identifier: GPL-3.0-or-later
// The sample folders of the rename demo: each run makes a new, empty folder
// directly inside the user's private temporary folder (platform's
// privateTempFolder: mode 0700, per user), named with the prefix of the
// interface language and eight upper-case hexadecimal digits of a new UUID.
// The folder is made with one exclusive mkdir (mode 0700): a name that
// exists already, whoever made it, is never used; another name is drawn.
// Nothing here ever deletes a sample folder. Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include <QByteArray>
#include <QString>

namespace brindlex {

// "Brindlex Sample-" when the interface language is exactly "en", else
// "Brindlex 示例-".
QString sampleFolderPrefix();

// The folder the sample folders go in, made when missing; absent when the
// private temporary folder cannot be had. Without $XDG_RUNTIME_DIR it is one
// new private folder per process, kept for the rest of the run.
std::optional<std::filesystem::path> sampleParentFolder();

// A new sample folder, or why none could be made.
struct SampleFolder {
    QByteArray folder;  // the new folder's path; empty on failure
    int err = 0;        // errno value; 0 on success
    bool ok() const { return err == 0; }
};
SampleFolder makeSampleFolder();

}  // namespace brindlex
