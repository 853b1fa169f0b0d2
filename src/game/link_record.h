// The demo game's link record.
#pragma once
#include "world/link_record.h"

void GameLink_Fill(GameLinkRecord* record);
