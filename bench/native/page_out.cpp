// The program's trim of its helper processes, applied from outside to other processes: for each
// process id on the command line, the same page-out request the program makes for its own tree.
// The voice benchmark uses it on Chromium's tree when the page asks for its post-join trim, so that
// both trees are measured under the same trim policy. Prints the ids it could not page out.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "os/linux/page_trim.h"

int main(int argc, char** argv) {
    int refused = 0;
    for (int i = 1; i < argc; ++i) {
        auto id = static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10));
        if (id == 0 || !qm::os::linux_shell::page_out_process(id)) {
            std::printf("%s\n", argv[i]);
            ++refused;
        }
    }
    return refused == argc - 1 && argc > 1 ? 1 : 0;
}
