// The viewer's entry point: it takes nothing from its command line.
#include "App.h"

int main(int argc, char** argv)
{
    return RunOrvaneCamera(argc, argv);
}
