// Replacing a sprite's or a background's images with those of a file at run time.
#pragma once
#include "assets/background.h"
#include "assets/sprite.h"
