// A small reader of config.ini's lines, for builds without inih (the Windows
// cross build, where inih cannot be built). It calls the handler the way
// inih's ini_parse_string does, with the same signature, so the config
// reader's key handling is shared by both.
//
// What it reads: "[section]" lines (the text between the brackets, as it
// stands; anything after the ']' is ignored), "key = value" and
// "key: value" lines (the first '=' or ':' splits; key and value trimmed),
// blank lines and whole-line comments starting with ';' or '#', and inline
// comments: a ';' preceded by whitespace ends the line. A '#' after a value is
// part of the value, as with inih. A UTF-8 byte order mark at the start is
// skipped.
//
// What it does not: continuation lines (an indented line is an ordinary
// line here, while inih appends it to the previous key), and inih's cut of
// lines at 199 characters (lines of any length are read whole).
#ifndef QX3D_CORE_INI_LINES_H
#define QX3D_CORE_INI_LINES_H

namespace qx3d {

// Returns nonzero to accept the key, zero to mark its line as an error.
using IniKeyHandler = int (*)(void* user, const char* section, const char* name, const char* value);

// Reads the NUL-terminated text line by line and calls `handler` for every
// key, in order; keys before any section header get the section "". Like
// inih it reads on after an error and returns the number (from 1) of the
// first line that was malformed or that the handler rejected, 0 when none.
int ParseIniLines(const char* text, IniKeyHandler handler, void* user);

}  // namespace qx3d

#endif
