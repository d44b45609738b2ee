// SPDX-License-Identifier: GPL-3.0-or-later
// XDG autostart entry (see platform/autostart.h).
#include "platform/autostart.h"

#include <sstream>
#include <string>

#include "platform/fs.h"
#include "platform/xdgpaths.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Turns start at login on and off through one desktop entry in the user's config folder, with the
// file itself as the only state. It counts as on when the file can be read and its main group has
// no Hidden line with true in it. Turning it off deletes the file; turning it on writes a new one,
// or drops the Hidden lines from the one that is there and keeps its other lines.
bool readText(const fs::path& p, std::string& out) { return readFile(p, out).ok(); }

bool isHiddenLine(const std::string& line) {
    size_t b = line.find_first_not_of(" \t");
    return b != std::string::npos && line.compare(b, 6, "Hidden") == 0 &&
           line.find_first_not_of(" \t", b + 6) != std::string::npos && line[line.find_first_not_of(" \t", b + 6)] == '=';
}

int writeAtomically(const fs::path& p, const std::string& text) {
    if (const FsResult made = mkdirs(p.parent_path(), 0777); !made) return made.err;
    return replaceAtomically(p, text).err;
}

}  // namespace

fs::path Autostart::entryFile() { return xdgConfigHome() / "autostart" / "brindlex.desktop"; }

bool Autostart::enabled() {
    std::string text;
    if (!readText(entryFile(), text)) return false;
    std::istringstream in(text);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        // Hidden counts only inside [Desktop Entry]; the header of another group ends that
        // section.
        if (!line.empty() && line[0] == '[') inEntry = line.rfind("[Desktop Entry]", 0) == 0;
        else if (inEntry && isHiddenLine(line) && line.find("true") != std::string::npos) return false;
    }
    return true;
}

int Autostart::setEnabled(bool on) {
    const fs::path file = entryFile();
    if (!on) {
        std::error_code ec;
        // Removing a file that is not there sets no error, so switching off twice returns 0.
        fs::remove(file, ec);
        return ec ? ec.value() : 0;
    }
    std::string text;
    if (readText(file, text)) {
        if (enabled()) return 0;
        std::istringstream in(text);
        std::string line, kept;
        while (std::getline(in, line))
            if (!isHiddenLine(line)) kept += line + "\n";
        return writeAtomically(file, kept);
    }
    return writeAtomically(file,
                           "[Desktop Entry]\nType=Application\nName=Brindlex\nExec=brindlex\nIcon=brindlex\n"
                           "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace platform
