// SPDX-License-Identifier: GPL-3.0-or-later
// Error values of the core and their localised descriptions.
//
// System errors keep the errno value and the path they concerned; their text
// is chosen by the symbolic errno name each time it is read, so it follows
// the interface language like the collaboration errors do.
#include "brindlex/result.h"

#include <cerrno>
#include <cstring>

#include "brindlex/loc.h"

namespace brindlex {

Error Error::core(std::string message) {
    Error e;
    e.kind = Kind::core;
    e.text = std::move(message);
    return e;
}

Error Error::collab(CollaborationError which) {
    Error e;
    e.kind = Kind::collaboration;
    e.collaboration = which;
    return e;
}

Error Error::system(int errnoValue, std::string path) {
    Error e;
    e.kind = Kind::system;
    e.code = errnoValue;
    e.text = std::move(path);
    return e;
}

Error Error::decode(std::string detail) {
    Error e;
    e.kind = Kind::decode;
    e.text = excerpt(detail);
    return e;
}

std::string excerpt(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    size_t cut = limit;
    // Never end inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "…";
}

namespace {

std::string systemDescription(int code, const std::string& path) {
    switch (code) {
        case EEXIST: return L("已存在同名项目：%@", path);
        case ENOENT: return L("找不到文件或文件夹：%@", path);
        case EACCES:
        case EPERM: return L("没有权限：%@", path);
        case ENOTDIR: return L("路径中的某一项不是文件夹：%@", path);
        case EISDIR: return L("这是一个文件夹：%@", path);
        case ENOTEMPTY: return L("文件夹不是空的：%@", path);
        case EXDEV: return L("无法跨磁盘移动：%@", path);
        case ENOSPC: return L("磁盘空间不足：%@", path);
        case EDQUOT: return L("超出磁盘配额：%@", path);
        case ENAMETOOLONG: return L("名称过长：%@", path);
        case EROFS: return L("磁盘是只读的：%@", path);
        case ELOOP: return L("路径中含有不允许的符号链接：%@", path);
        case EFBIG: return L("文件过大：%@", path);
        case EBUSY: return L("项目正在使用中：%@", path);
        case EIO: return L("读写磁盘时出错：%@", path);
        default: {
            char buf[256];
            const char* reason = strerror_r(code, buf, sizeof buf);
            return L("操作失败：%@（%@）", path, std::string(reason ? reason : ""));
        }
    }
}

}  // namespace

std::string Error::description() const {
    switch (kind) {
        case Kind::core: return text;
        case Kind::collaboration:
            return collaboration == CollaborationError::workspaceRevoked ? L("工作区授权已失效或路径已变更，操作未执行")
                                                                       : L("该操作已撤销，无法重复撤销");
        case Kind::system: return systemDescription(code, text);
        case Kind::decode: return L("数据格式不正确：%@", text);
    }
    return text;
}

}  // namespace brindlex
