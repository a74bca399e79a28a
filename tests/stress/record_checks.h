// Checks that a delivered log record is whole and well formed, for the tests
// that receive records from many threads at once.
#ifndef QX_STRESS_RECORD_CHECKS_H
#define QX_STRESS_RECORD_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

#include "entry_fixture.h"

namespace qx_test {

// Empty when `record` has every field in its place: the 25-character UTC
// time text, one of the two tags, a decimal thread id, file:line, the
// function-name text and a message closed by CR LF, within 10239
// characters. Otherwise says what is wrong. `fields` receives the split.
std::string RecordFault(const std::string& record, RecordFields* fields);

// Splits what the default sink wrote to standard output ("level:%d|%s\n"
// per record) back into levels and records. False, with `fault` set, when
// the text is not a sequence of such lines.
bool SplitStdoutRecords(const std::string& text, std::vector<CapturedRecord>* records, std::string* fault);

}  // namespace qx_test

#endif
