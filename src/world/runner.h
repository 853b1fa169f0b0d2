// The runner's entry: command line, restart loop, frame loop.
#pragma once
#include "world/link_record.h"

int Runner_Main(int argc, char** argv, GameLinkFillFn linkFill);
