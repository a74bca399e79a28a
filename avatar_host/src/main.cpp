// avatar_host: the reference host program of the qx_avatar_rc_entry library.
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "console.h"
#include "host_error.h"
#include "host_run.h"
#include "options.h"
#include "platform.h"

int main(int argc, char** argv) {
    host_platform::ignore_broken_pipe();
    // Ctrl-C finishes the frame in hand and closes the outputs (host_run.cpp).
    host_platform::watch_interrupts();
    // UTF-8 from here on, whatever the system's own encoding of arguments.
    std::vector<std::string> arguments = host_platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    Options options;
    int code = parse_command_line(static_cast<int>(pointers.size()), pointers.data(), options);
    if (code >= 0) return code;
    try {
        return options.prepare_avatar ? prepare_avatar(options) : run_host(options);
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
