// The platform's player for splash screens (a video, an image or a text file shown before
// the game goes on). True when it played the file; this platform's plays nothing and answers
// true at once.
#pragma once

enum class SplashKind { Video, Image, Text };
bool SplashPlayer_Show(SplashKind kind, const char* file);
