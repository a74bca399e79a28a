// The entry library's records in OBS's log: level 3 and the renderer's
// ERROR lines as LOG_ERROR, its WARN lines as LOG_WARNING, the rest as
// LOG_INFO. While a FailureCapture is alive on a thread, the first failure
// record written there is also kept, for the filter's properties.
#pragma once

#include <cstdint>
#include <string>

namespace qxavatar_obs {

// The sink the filter adds to the entry library's record router.
void log_entry_record(int32_t level, const char* record);

class FailureCapture {
public:
    FailureCapture();
    ~FailureCapture();
    FailureCapture(const FailureCapture&) = delete;
    FailureCapture& operator=(const FailureCapture&) = delete;

    // The first failure's reason; "" when none was written.
    const std::string& reason() const { return reason_; }

private:
    friend void log_entry_record(int32_t level, const char* record);
    FailureCapture* previous_;
    std::string reason_;
};

}  // namespace qxavatar_obs
