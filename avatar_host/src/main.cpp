// avatar_host: the reference host program of the qx_avatar_rc_entry library.
#include <exception>
#include <new>

#include "console.h"
#include "host_error.h"
#include "host_run.h"
#include "options.h"
#include "platform.h"

int main(int argc, char** argv) {
    host_platform::ignore_broken_pipe();
    Options options;
    int code = parse_command_line(argc, argv, options);
    if (code >= 0) return code;
    try {
        return run_host(options);
    } catch (const HostError& error) {
        console::close_bar();
        console::message(error.what());
    } catch (const std::bad_alloc&) {
        console::close_bar();
        console::message("not enough memory for frames of " + std::to_string(options.format.width) +
                         "x" + std::to_string(options.format.height));
    } catch (const std::exception& error) {
        console::close_bar();
        console::message(error.what());
    }
    return 2;
}
