// The engine with no compiled-in game: loads "-game FILE" or "data.win" beside it.
#include "world/runner.h"

int main(int argc, char** argv)
{
    return Runner_Main(argc, argv, nullptr);
}
