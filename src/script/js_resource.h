// The global "resource" of games with the object model: every asset name mapped to its index.
#pragma once

// Builds the object and stores it as the global "resource". Kinds are taken in a fixed order
// (objects, sprites, sounds, audio, backgrounds, paths, fonts, timelines, scripts, rooms,
// shaders), so a name used by two kinds holds the index of the later one; empty slots give
// no property.
void JS_CreateResourceObject();
