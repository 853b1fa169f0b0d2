// Writes the demo's end-to-end "-playback" file: make_playback OUT
#include <cstdio>
#include "demo_playback.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_playback OUT\n");
        return 2;
    }
    return demo_test::WritePlayback(argv[1], demo_test::DemoPlaybackSteps()) ? 0 : 1;
}
