// SPDX-License-Identifier: GPL-3.0-or-later
// Web archives: a property list (binary or XML, read by libplist) whose
// WebMainResource holds the page as WebResourceData and its encoding as
// WebResourceTextEncodingName; the page then goes to the HTML reader.
#include <cstdlib>
#include <string>

#include <plist/plist.h>

#include "ai/extract/office/officefunctions.h"

namespace brindlex::office {

void readWebArchive(std::string_view bytes, TextSink& out) {
    if (bytes.empty() || bytes.size() > 0x7fffffff) return;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return;
    std::string data, encoding;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t main = plist_dict_get_item(root, "WebMainResource");
        if (main && plist_get_node_type(main) == PLIST_DICT) {
            plist_t d = plist_dict_get_item(main, "WebResourceData");
            if (d && plist_get_node_type(d) == PLIST_DATA) {
                char* buf = nullptr;
                uint64_t len = 0;
                plist_get_data_val(d, &buf, &len);
                if (buf) data.assign(buf, static_cast<std::size_t>(len));
                free(buf);
            }
            plist_t e = plist_dict_get_item(main, "WebResourceTextEncodingName");
            if (e && plist_get_node_type(e) == PLIST_STRING) {
                char* s = nullptr;
                plist_get_string_val(e, &s);
                if (s) encoding = s;
                free(s);
            }
        }
    }
    plist_free(root);
    readHtml(data, encoding, out);
}

}  // namespace brindlex::office
