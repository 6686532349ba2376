// A camera node of the tests' own, kept until the program is stopped: for
// looking at the program on a PipeWire camera by hand or from a script.
//
//   orvane-pw-test-camera [NODE_NAME [DESCRIPTION]]
#include "TestSourceNode.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopped = 0;

void Stop(int)
{
    stopped = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "orvane-test-camera";
    const char* description = argc > 2 ? argv[2] : "Test Camera";
    std::signal(SIGINT, Stop);
    std::signal(SIGTERM, Stop);
    pwtest::TestSourceNode node(name, description);
    if (!node.start()) {
        std::fprintf(stderr, "orvane-pw-test-camera: %s\n", node.error().c_str());
        return 1;
    }
    std::printf("node %u\n", node.nodeId());
    std::fflush(stdout);
    while (!stopped) pause();
    return 0;
}
