#include "game/link_record.h"

// not built yet: the demo's embedded container and its link tables replace this empty record.
void GameLink_Fill(GameLinkRecord*) {}
