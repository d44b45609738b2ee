// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the office readers: the input becomes a file in
// memory (memfd) and goes through the same choice of reader as a real file,
// under each office extension in turn. Inputs with the OLE2 signature are
// left out, since those start catdoc in a child process.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "ai/extract/office/officetext.h"
#include "ai/extract/office/readers.h"
#include "ai/extract/office/sourcefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (brindlex::office::isOle2(bytes)) return 0;
    const int fd = ::memfd_create("office-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        if (auto file = brindlex::SourceFile::openRegular("/proc/self/fd/" + std::to_string(fd))) {
            for (const char* ext : {"docx", "html", "webarchive"})
                (void)brindlex::readOfficeText(*file, ext, 1800, {});
        }
    }
    ::close(fd);
    return 0;
}
