/*
 * Lays out the init record as zeroed bytes with the custom parameter text copied in at a fixed
 * offset.
 */
#include "entry_loader/init_record.h"

#include <cstring>

#include "qx_avatar_rc_entry.h"

namespace entry_loader {

std::vector<char> make_init_record(const std::string& custom_param) {
    // The one extra byte stays zero and terminates the text, even an empty one.
    std::vector<char> record(QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET + custom_param.size() + 1, '\0');
    std::memcpy(record.data() + QX_AVATAR_INIT_CUSTOM_PARAM_OFFSET, custom_param.data(),
                custom_param.size());
    return record;
}

}  // namespace entry_loader
