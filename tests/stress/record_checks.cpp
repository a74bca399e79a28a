/*
 * Checks the form of log records for the tests and cuts captured standard output back into
 * records. RecordFault has SplitRecord take a record apart, then tests the fields one by one and
 * answers with the first fault as text, or an empty string. SplitStdoutRecords only undoes the
 * framing around each record, so its results still have to go through RecordFault.
 */
#include "record_checks.h"

#include <cctype>
#include <cstring>

namespace qx_test {

namespace {

constexpr std::size_t kMaxRecord = 10239;
// 24 visible characters plus the closing line feed.
constexpr std::size_t kTimeText = 25;

bool IsOneOf(const std::string& text, std::size_t pos, std::size_t len, const char* const* names, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (text.compare(pos, len, names[i]) == 0) return true;
    }
    return false;
}

// True for a zero length, so callers test for empty text themselves. The range must lie inside the
// text.
bool Digits(const std::string& text, std::size_t pos, std::size_t len) {
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// "Www Mmm dd hh:mm:ss yyyy\n"
bool TimeTextIsValid(const std::string& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The size test comes first because the fixed offsets after it rely on it. The day needs two
    // digits: "Jan 05" passes, "Jan  5" does not.
    return t.size() == kTimeText && IsOneOf(t, 0, 3, kDays, 7) && t[3] == ' ' && IsOneOf(t, 4, 3, kMonths, 12) &&
           t[7] == ' ' && Digits(t, 8, 2) && t[10] == ' ' && Digits(t, 11, 2) && t[13] == ':' && Digits(t, 14, 2) &&
           t[16] == ':' && Digits(t, 17, 2) && t[19] == ' ' && Digits(t, 20, 4) && t[24] == '\n';
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// The fields are written only when the record passes, and the pointer may be null.
std::string RecordFault(const std::string& record, RecordFields* fields) {
    if (record.size() > kMaxRecord) return "longer than 10239 characters";
    RecordFields f = SplitRecord(record);
    if (!f.ok) return "fields missing";
    if (!TimeTextIsValid(f.time_text)) return "bad time text";
    if (f.tag != "qx_avatar_remotecalc_entry" && f.tag != "QX_AVATAR_RC.QXAvatarRemoteEntryImpl") {
        return "bad tag '" + f.tag + "'";
    }
    // Ten digits hold the largest 32-bit id, 4294967295. Refusing leading zeros leaves one
    // spelling per id, so callers can compare it with std::to_string output.
    if (f.thread.empty() || f.thread.size() > 10 || !Digits(f.thread, 0, f.thread.size()) ||
        (f.thread.size() > 1 && f.thread[0] == '0')) {
        return "bad thread text '" + f.thread + "'";
    }
    if (f.file.empty() || f.file.find_first_of("/\\") != std::string::npos) {
        return "bad file name '" + f.file + "'";
    }
    if (f.line.empty() || !Digits(f.line, 0, f.line.size())) return "bad line '" + f.line + "'";
    // Tag and function must belong together; one source's tag with the other's function prefix is
    // a fault.
    const bool entry_function = f.tag == "qx_avatar_remotecalc_entry" && StartsWith(f.function, "QXAvatarEntry");
    const bool impl_function = f.tag == "QX_AVATAR_RC.QXAvatarRemoteEntryImpl" &&
                               StartsWith(f.function, "QX_AVATAR_RC::QXAvatarRemoteEntryImpl::");
    if (!entry_function && !impl_function) return "bad function text '" + f.function + "'";
    // A record cut at the limit has no room left for its CR LF.
    if (!f.ends_with_crlf && record.size() != kMaxRecord) return "no closing CR LF";
    if (fields != nullptr) *fields = f;
    return "";
}

// Appends to the list, and records found before a fault stay in it. For "level:1|X\r\n\n" the bar
// is at 7 and the end at 9, so the text is "X\r\n" and the next search starts at 12.
bool SplitStdoutRecords(const std::string& text, std::vector<CapturedRecord>* records, std::string* fault) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, 6, "level:") != 0) {
            *fault = "line without 'level:' at offset " + std::to_string(pos);
            return false;
        }
        const std::size_t bar = text.find('|', pos);
        // An empty level is refused here because Digits would accept it and std::stoi would throw.
        if (bar == std::string::npos || bar == pos + 6 || !Digits(text, pos + 6, bar - pos - 6)) {
            *fault = "bad level at offset " + std::to_string(pos);
            return false;
        }
        // A whole record ends with CR LF; the sink adds one more LF.
        const std::size_t end = text.find("\r\n\n", bar + 1);
        if (end == std::string::npos) {
            *fault = "unterminated line at offset " + std::to_string(pos);
            return false;
        }
        CapturedRecord r;
        r.level = std::stoi(text.substr(pos + 6, bar - pos - 6));
        r.text = text.substr(bar + 1, end + 2 - (bar + 1));
        r.thread_id = 0;
        records->push_back(std::move(r));
        pos = end + 3;
    }
    return true;
}

}  // namespace qx_test
