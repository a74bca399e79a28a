// The entry library's records as the element shows them. Records are bytes:
// a directory named in one is whatever bytes the file system holds, not
// always UTF-8, while GStreamer's messages carry UTF-8 text only (a GError
// message, a debug detail), and a record spans lines ("time\n|...|message\r\n").
#pragma once

#include <string>
#include <string_view>

namespace qxavatar {

// The record on one line: the line breaks at its end dropped, every run of
// line breaks inside it (the one after the time) a single space.
std::string record_on_one_line(std::string_view record);

// text as valid UTF-8: each byte that is not part of a UTF-8 sequence
// replaced by U+FFFD (g_utf8_make_valid), for a message's text.
std::string valid_utf8(std::string_view text);

// text as valid UTF-8 that still shows every byte: a byte that is not part
// of a UTF-8 sequence written as \xNN, for a message's debug detail.
std::string utf8_with_raw_bytes_escaped(std::string_view text);

}  // namespace qxavatar
