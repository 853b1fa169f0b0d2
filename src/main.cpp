// The runner: the engine with the demo game's link record.
#include "game/link_record.h"
#include "world/runner.h"

int main(int argc, char** argv)
{
    return Runner_Main(argc, argv, GameLink_Fill);
}
