#include "world/runner.h"
#include "core/console.h"

// not built yet: the runner entry, options and restart loop replace this body.
int Runner_Main(int, char**, GameLinkFillFn)
{
    g_TraceConsole->Output("Morvane runner: not built yet\n");
    return 0;
}
