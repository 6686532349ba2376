// The demo program's entry point: each argument is a recording to replay
// (orvane-camera-demo [FILE...]), listed before the demo cameras.
#include "App.h"
#include "capture/demo/DemoBackend.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    capture::demo::ReplayAtStart(std::vector<std::string>(argv + 1, argv + argc));
    // The toolkit sees none of them.
    return RunOrvaneCamera(1, argv);
}
