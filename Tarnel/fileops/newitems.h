// SPDX-License-Identifier: GPL-3.0-or-later
// New items in a folder: folders under a free untitled name, empty
// documents of the kinds the menus offer, and files saved from the
// clipboard. Every item comes into being by an exclusive step (mkdir, an
// O_EXCL create, or an exclusive rename of a complete hidden file), so an
// item that someone else made under the same name in the meantime is never
// touched. Synchronous; any thread.
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "fileops/fileactiontypes.h"
#include "fileops/records.h"

namespace brindlex {

// Called with each candidate path right before the exclusive step; tests
// use it to play a racing creator.
using BeforeCreateHook = std::function<void(const QByteArray& candidate)>;

// The candidates of an untitled folder: `plain`, then `numbered` filled with
// 2, 3, ... up to 10000 ("未命名文件夹", "未命名文件夹 %lld").
struct UntitledFolderNames {
    const char* plain;
    const char* numbered;
};
inline constexpr UntitledFolderNames kEmptyFolderNames{"未命名文件夹", "未命名文件夹 %lld"};
inline constexpr UntitledFolderNames kSelectionFolderNames{"新建文件夹", "新建文件夹 %lld"};

// Makes a folder in `parent` under the first candidate that does not exist
// (lstat: a dangling link counts as existing), without making parents. When
// the name was taken between the test and mkdir, `retryWhenTaken` goes on
// with the next candidate; otherwise that is the error. The new folder's path.
OpResult<QByteArray> createUntitledFolder(const QByteArray& parent, const UntitledFolderNames& names,
                                          bool retryWhenTaken, const BeforeCreateHook& beforeCreate = {});

// "未命名.txt", "未命名.md", "未命名.rtf", "未命名.docx", "未命名文件": the base
// localised, the extension never.
QString newFileDefaultName(NewFileKind kind);
// The bytes of an empty document of the kind: nothing for text, Markdown and
// a blank file; a valid RTF or Word document without text otherwise.
QByteArray newFileTemplate(NewFileKind kind);

// Creates a file with the bytes under `name` in `folder`, or under the next
// free numbered name ("x 2.txt") when it is taken; at most 50 attempts. An
// empty file is made with O_EXCL; other bytes are written to a hidden
// ".bx-new-UUID" first and renamed exclusively, so the name appears only
// with its whole content. The new file's path.
OpResult<QByteArray> createFileExclusively(const QByteArray& folder, const QByteArray& name, const QByteArray& data,
                                           const BeforeCreateHook& beforeCreate = {});

// What the clipboard offers to save as a file when it holds no files.
struct PastedContent {
    enum class Kind { image, text };
    Kind kind = Kind::text;
    QByteArray png;  // image
    QString text;    // text, never empty
    // The file's bytes: the PNG as it is, the text as UTF-8 without a BOM.
    QByteArray data() const { return kind == Kind::image ? png : text.toUtf8(); }
};
// "粘贴的图片 2025-03-03 09.05.07.png", "粘贴的文本 ….txt" (local time).
QString pastedContentName(const PastedContent& content, const QDateTime& date);

}  // namespace brindlex
