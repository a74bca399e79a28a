// Everything the program writes to standard error goes through here, so the
// progress bar (one line redrawn in place) and log records or messages never
// end up inside each other, also when records arrive on the renderer's thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace console {

// Turns the progress bar on for this run (standard error is a terminal).
void enable_progress_bar(bool enabled);
bool progress_bar_enabled();

// Writes bytes to stream exactly as given; when stream is standard error and
// the bar is showing, the bar is erased first (it is redrawn on its next update).
// Returns false when the stream refused them.
bool write(std::FILE* stream, const char* data, size_t length);

// Writes "avatar_host: <text>\n" to standard error.
void message(const std::string& text);

// Replaces the bar's line with text (no-op when the bar is off).
void show_bar(const std::string& text);

// Ends the bar's line so that what follows starts on a fresh line.
void close_bar();

}  // namespace console
