// A camera node of the tests' own, kept until the program is stopped: for
// looking at the program on a PipeWire camera by hand or from a script.
//
//   orvane-pw-test-camera [NODE_NAME [DESCRIPTION]]
#include "TestSourceNode.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

int main(int argc, char** argv)
{
    const char* name = argc > 1 ? argv[1] : "orvane-test-camera";
    const char* description = argc > 2 ? argv[2] : "Test Camera";
    // Blocked before the node's threads start, which inherit the mask: a stop
    // signal then waits for sigwait below, and is neither taken by another
    // thread nor lost between a check and a wait.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    pwtest::TestSourceNode node(name, description);
    if (!node.start()) {
        std::fprintf(stderr, "orvane-pw-test-camera: %s\n", node.error().c_str());
        return 1;
    }
    std::printf("node %u\n", node.nodeId());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
