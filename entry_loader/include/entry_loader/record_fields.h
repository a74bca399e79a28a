// The entry library's records read into their fields, as a host's sink wants
// them: "time\n|tag|thread|file:line|function|message\r\n", and inside the
// message of a renderer line ("qx_avatar:<name>|<LEVEL>|<function>|<text>")
// the renderer's level, which travels at level 1 and so only in the text.
//
// The fields point into the record's text: valid while it is (a sink's record
// only until the sink returns). Reading allocates nothing.
#pragma once

#include <string_view>

#include "entry_loader/export.h"

namespace entry_loader {

// The renderer's own level of a renderer line; none for another record and
// for a renderer line whose level field is not one of the renderer's.
enum class RendererLevel { none, error, warning, info, debug };

struct RecordFields {
    // False for a text of another shape: then message is all of it and the
    // other fields are empty.
    bool has_fields = false;
    std::string_view time;  // without its line feed
    std::string_view tag;
    std::string_view thread;  // decimal digits, as written
    std::string_view place;   // "file:line"
    std::string_view function;
    // Without the closing line break (a record cut at the length limit has
    // none); bars inside the message are part of it.
    std::string_view message;

    // Whether the message is a renderer line: it starts with "qx_avatar:".
    bool from_renderer = false;
    std::string_view renderer_line;  // the message after "qx_avatar:"
    RendererLevel renderer_level = RendererLevel::none;
    // What follows the renderer's function ("error 5 file-unreadable: ...");
    // the rest after the level field when no function follows it. Empty
    // without a renderer level.
    std::string_view renderer_text;
};

// Never fails: a text of any shape gives its fields, or none. A null record
// reads as an empty text.
ENTRY_LOADER_API RecordFields read_record(const char* record) noexcept;
ENTRY_LOADER_API RecordFields read_record(std::string_view record) noexcept;

}  // namespace entry_loader
