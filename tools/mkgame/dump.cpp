// mkgame --dump: the chunk table as it lies in the file, then the records as the engine's
// loader reads them.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "mkgame.h"
#include "assets/skeleton_sprite.h"
#include "assets/sprite.h"
#include "assets/background.h"
#include "audio/audio.h"
#include "audio/audio_group.h"
#include "audio/sound_legacy.h"
#include "core/code.h"
#include "core/console.h"
#include "core/scripts.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/shader.h"
#include "world/event.h"
#include "world/game_data.h"
#include "world/game_data_reader.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_table.h"

namespace {

// Turns a game data file into plain text, one record per line, appended to the caller's string
// through a printf-like helper. MkGame_Dump drives it: it walks the raw chunks of the input, runs
// the loader over a second buffer, then prints the tables that loading filled. The helpers for
// objects, rooms, sprites and sounds read the engine's global state, so they have to run after a
// successful load, while the chunk walk needs none of it. Records are printed under their table
// index, and an empty object, room or sprite slot gets a "none" line so that gaps in the numbering
// show.
void Add(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string* text, const char* format, ...)
{
    // One call adds at most 1023 characters, since vsnprintf cuts the text to the buffer and keeps
    // a byte for the terminator. Lists of open length are therefore built from several calls, as
    // the room order is.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *text += line;
}

// Passing a null pointer to %s is undefined, so names that may be null go through here first. With
// "" as the fallback, a null name and an empty one look the same in the dump.
const char* Or(const char* s, const char* fallback)
{
    return s ? s : fallback;
}

// Works on the bytes alone and loads nothing, so the chunk list is there even for a file the
// loader later rejects.
void DumpChunkTable(const std::vector<uint8_t>& data, std::string* out)
{
    // The reader takes a non-const pointer; the cast is only acceptable because nothing but U32
    // reads are made through it here.
    GameDataReader r(const_cast<uint8_t*>(data.data()), data.size());
    uint32_t form = r.U32(4);
    // The length stored in the file is printed next to the real size so the two can be compared.
    // The walk below is bounded by the real size, not by the stored one.
    Add(out, "FORM length %u (file %zu bytes)\n", form, data.size());
    // The first 8 bytes are the FORM tag and its length, so chunks start at offset 8. The
    // condition asks for a whole 8-byte chunk header before reading it; a chunk whose length runs
    // past the end is still listed and then ends the loop.
    for (uint64_t at = 8; at + 8 <= data.size();) {
        uint32_t length = r.U32(at + 4);
        Add(out, "chunk %c%c%c%c at %llu length %u\n", data[at], data[at + 1], data[at + 2], data[at + 3],
            (unsigned long long)at, length);
        // A chunk at 8 with length 100 puts the next one at 8 + 8 + 100 = 116. The sum is made in
        // 64 bits so a huge length cannot wrap round to an earlier offset, and even a zero length
        // moves on by 8.
        at += 8 + uint64_t(length);
    }
}

void DumpObjects(std::string* out)
{
    Add(out, "objects %d\n", g_ObjectCount);
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* o = Object_Get(i);
        if (!o) {
            Add(out, "object %d: none\n", i);
            continue;
        }
        Add(out, "object %d \"%s\": sprite %d visible %d solid %d depth %d persistent %d parent %d mask %d\n", i,
            Or(o->name, ""), o->sprite, o->Visible(), o->Solid(), o->depth, o->Persistent(), o->parent, o->mask);
        // The physics line appears if either the flag or the shape points are set, so points
        // stored on an object with physics switched off still show up.
        if (o->usesPhysics || o->pointCount)
            Add(out, "  physics: sensor %d shape %d density %g restitution %g group %d damping %g %g friction %g awake %d "
                     "kinematic %d points %d\n",
                o->sensor, o->shape, o->density, o->restitution, o->group, o->linearDamping, o->angularDamping,
                o->friction, o->awake, o->kinematic, o->pointCount);
        // Events are kept per type in a container keyed by event number, so the output is grouped
        // by type. Null entries are skipped, and -1 marks an event that exists but has no code.
        for (int type = 0; type < EVENT_TYPE_COUNT; ++type)
            for (const auto& [n, e] : o->events[type].events)
                if (e) Add(out, "  event %d %d: code %d\n", type, n, e->HasCode() ? e->codeIndex : -1);
    }
}

void DumpRooms(std::string* out)
{
    Add(out, "rooms %d, order", Room_Count());
    // This is the sequence given by Room_Order, which need not match the table index that the loop
    // below follows.
    for (int32_t room : Room_Order()) Add(out, " %d", room);
    Add(out, "\n");
    for (int32_t i = 0; i < Room_Count(); ++i) {
        CRoom* r = Room_Get(i);
        if (!r) {
            Add(out, "room %d: none\n", i);
            continue;
        }
        Add(out, "room %d \"%s\" caption \"%s\": %dx%d speed %d persistent %d colour 0x%X show %d code %d views %d "
                 "clear %d/%d physics %d gravity %g %g scale %g\n",
            i, Or(Room_GetName(i), ""), Or(r->caption, ""), r->width, r->height, r->speed, r->persistent, r->colour,
            r->showColour, r->creationCodeIndex, r->viewsEnabled, r->viewsClearScreen, r->clearDisplay,
            r->usesPhysicsWorld, r->gravityX, r->gravityY, r->pixelsToMetres);
        for (int b = 0; b < ROOM_BACKGROUNDS; ++b) {
            const RoomBackground& g = *r->backgrounds[b];
            // A slot is left out only when it is both invisible and has a negative index. An
            // invisible slot with index 5 is printed, and so is a visible one with index -1.
            if (g.visible || g.index >= 0)
                Add(out, "  background %d: index %d visible %d foreground %d at %g,%g tiled %d %d speed %g %g stretch %d\n",
                    b, g.index, g.visible, g.foreground, g.x, g.y, g.htiled, g.vtiled, g.hspeed, g.vspeed, g.stretch);
        }
        for (int v = 0; v < ROOM_VIEWS; ++v) {
            const RoomView& w = *r->views[v];
            // Hidden views are dropped whatever values they hold, unlike backgrounds, where an
            // assigned index is enough to be listed.
            if (w.visible)
                Add(out, "  view %d: view %g,%g %gx%g port %d,%d %dx%d border %d %d speed %d %d object %d\n", v, w.xview,
                    w.yview, w.wview, w.hview, w.xport, w.yport, w.wport, w.hport, w.hborder, w.vborder, w.hspeed,
                    w.vspeed, w.object);
        }
        for (const RoomInstanceRecord* n : r->instanceRecords) {
            // The loader turned the record's code index into a code-table slot.
            CCode* code = Code_GetByIndex(n->creationCode);
            // What is printed is the index held by the code entry, not the slot number in the
            // record; -1 means the lookup gave no entry.
            Add(out, "  instance %d: object %d at %d,%d code %d scale %g %g colour 0x%08X rotation %g\n", n->id,
                n->object, n->x, n->y, code ? code->index : -1, n->xscale, n->yscale, n->colour, n->rotation);
        }
        for (const RoomTileRecord* t : r->tileRecords)
            Add(out, "  tile %d: background %d at %d,%d source %d,%d %dx%d depth %d scale %g %g colour 0x%08X\n", t->id,
                t->background, t->x, t->y, t->left, t->top, t->width, t->height, t->depth, t->xscale, t->yscale,
                t->colour);
        for (const RoomLayerDefinition& l : r->layers) {
            // The element count covers every kind, but only the three kinds tested below get lines
            // of their own, so the count can be larger than the number of lines that follow.
            Add(out, "  layer %d: kind %d depth %d elements %zu\n", l.id, l.kind, l.depth, l.elements.size());
            for (const RoomLayerElement& e : l.elements) {
                if (e.kind == LAYER_BACKGROUND)
                    Add(out, "    background %d blend 0x%06X alpha %g\n", e.background.index, e.background.blend,
                        e.background.alpha);
                if (e.kind == LAYER_INSTANCES) Add(out, "    instance %d\n", e.instanceId);
                if (e.kind == LAYER_TILES) Add(out, "    tiles %zu\n", e.tiles.size());
            }
        }
    }
}

// The data argument must be the very buffer the loader ran on, because frame entries are printed
// as distances from its start.
void DumpSprites(const std::vector<uint8_t>& data, std::string* out)
{
    Add(out, "sprites %d\n", Sprite_Count());
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (!s) {
            Add(out, "sprite %d: none\n", i);
            continue;
        }
        Add(out, "sprite %d \"%s\": %dx%d origin %d,%d bbox %d %d %d %d mode %d transparent %d smooth %d preload %d "
                 "precise %d kind %d frames %d masks %zu radius %d\n",
            i, Sprite_GetName(i), s->width, s->height, s->xOrigin, s->yOrigin, s->bboxLeft, s->bboxTop, s->bboxRight,
            s->bboxBottom, s->bboxMode, s->transparent, s->smooth, s->preload, s->precise, s->kind, s->frameCount,
            s->masks.size(), s->collisionRadius);
        if (const CSkeletonSprite* sk = s->skeleton) {
            // The skeleton data may be null; the counts then print as 0 and the animation list is
            // skipped, while the atlas pages and regions are still listed.
            const skel::SkeletonData* d = sk->data.get();
            Add(out, "  skeleton: bones %zu slots %zu skins %zu animations %zu\n", d ? d->bones.size() : 0,
                d ? d->slots.size() : 0, d ? d->skins.size() : 0, d ? d->animations.size() : 0);
            if (d)
                for (const auto& anim : d->animations)
                    Add(out, "    animation \"%s\" %.3f s\n", anim->name.c_str(), double(anim->duration));
            for (const auto& page : sk->atlas->pages)
                Add(out, "    page \"%s\" %dx%d\n", page->name.c_str(), page->width, page->height);
            for (const auto& region : sk->atlas->regions)
                Add(out, "    region \"%s\" at %d,%d size %dx%d%s\n", region->name.c_str(), region->x, region->y,
                    region->width, region->height, region->rotate ? " rotated" : "");
        }
        for (size_t f = 0; f < s->pageEntries.size(); ++f) {
            // The cast to bytes makes the subtraction below count bytes. As the buffer began as a
            // copy of the file, the result is also a file offset: an entry 4096 bytes into the
            // buffer prints as 4096.
            const auto* e = reinterpret_cast<const uint8_t*>(s->pageEntries[f]);
            if (!e) Add(out, "  frame %zu: none\n", f);
            else Add(out, "  frame %zu: entry at %td\n", f, e - data.data());
        }
        // A mask holds one byte per pixel, row after row, with any nonzero value drawn as '#'. In
        // a sprite 16 wide, the pixel at x 3, y 2 is byte 2 * 16 + 3 = 35.
        for (size_t m = 0; m < s->masks.size(); ++m) {
            Add(out, "  mask %zu:\n", m);
            for (int32_t y = 0; y < s->height; ++y) {
                std::string row;
                for (int32_t x = 0; x < s->width; ++x) row += s->masks[m][size_t(y) * size_t(s->width) + size_t(x)] ? '#' : '.';
                Add(out, "    %s\n", row.c_str());
            }
        }
    }
}

// The sounds as the engine the game's options chose has read them.
void DumpSounds(std::string* out)
{
    // The new_audio option decides which set of tables is read; the return at the end of this
    // branch keeps the legacy list out of the same dump.
    if (g_Options.newAudio) {
        for (int32_t i = 0; i < g_AudioGroups.Count(); ++i)
            Add(out, "audio group %d \"%s\"\n", i, g_AudioGroups.GetName(i));
        for (size_t i = 0; i < g_Audio.assets.size(); ++i) {
            const CAudioSound* s = g_Audio.assets[i];
            if (!s) {
                Add(out, "sound %zu: none\n", i);
                continue;
            }
            // The wave field always ends with the length, and "none " goes before it when there is
            // no data pointer. A missing wave with a stored length of 1200 reads "wave none 1200".
            Add(out, "sound %zu \"%s\": file \"%s\" gain %g group %d audio %d streamed %d compressed %d "
                     "decompress %d wave %s%u\n",
                i, Or(Audio_GetSoundNameAt(int32_t(i)), ""), s->fileName.c_str(), s->gain, s->group, s->audioIndex,
                s->streamed, s->compressed, s->decompressOnLoad, s->waveData ? "" : "none ", s->waveLength);
        }
        return;
    }
    for (int32_t i = 0; i < Sound_GetCount(); ++i) {
        const CSound* s = Sound_Get(i);
        if (!s) {
            Add(out, "legacy sound %d: none\n", i);
            continue;
        }
        Add(out, "legacy sound %d \"%s\": kind %d extension \"%s\" file \"%s\" effects %d volume %g pan %g "
                 "preload %d audio %d wave %s%u\n",
            i, Sound_GetName(i), s->kind, s->extension.c_str(), s->fileName.c_str(), s->effects, s->volume, s->pan,
            s->preload, s->waveIndex, s->waveData ? "" : "none ", s->waveLength);
    }
}

// The loader's trace lines are not part of a dump.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

}  // namespace

// Appends to out without clearing it. Returns 0 after a full dump and 1 when loading fails, in
// which case out holds the chunk table and the loader's error.
int MkGame_Dump(const std::vector<uint8_t>& bytes, std::string* out)
{
    DumpChunkTable(bytes, out);
    // The loader patches what it reads, so it gets its own copy.
    static std::vector<uint8_t> data;
    // The buffer is static because loaded records keep pointers into it, such as the sprites' page
    // entries, and the global tables outlive this call. A further call overwrites it, so pointers
    // from an earlier load must not be used after that.
    data = bytes;
    QuietConsole quiet;
    tagIConsole* trace = g_TraceConsole;
    g_TraceConsole = &quiet;
    // The header is read first, and a failure there skips the chunks altogether.
    bool loaded = GameData_ReadHeader(data.data(), data.size()) && GameData_LoadChunks(data.data(), data.size());
    // Restored before the result is looked at, so both ways out are covered. The quiet console is
    // a local object, and leaving the global pointed at it would dangle once this function
    // returns.
    g_TraceConsole = trace;
    if (!loaded) {
        Add(out, "load failed: %s\n", GameData_LastError().c_str());
        return 1;
    }
    const GameDataState& g = g_GameData;
    Add(out, "header: version %d debug %d game_id %d name \"%s\" config \"%s\" display \"%s\" window %dx%d "
             "flags 0x%X features 0x%llX steam %d first ids %d %d compatibility %d\n",
        g.formatVersion, g.debugFlag, g.gameId, g.gameName.c_str(), g.configName.c_str(), g.displayName.c_str(),
        g.windowWidth, g.windowHeight, g.infoFlags, (unsigned long long)g.featureMask, g.steamAppId,
        g.firstInstanceId, g.firstTileId, g.compatibility);
    const GameOptions& o = g_Options;
    Add(out, "options: full_screen %d new_audio %d show_cursor %d window_colour 0x%X change_display %d codes %d %d %d "
             "alt_enter %d freeze %d abort %d uninitialised %d version %d.%d\n",
        o.fullScreen, o.newAudio, o.showCursor, o.windowColour, o.changeDisplayMode, o.colourDepthCode,
        o.resolutionCode, o.frequencyCode, o.altEnterFullScreen, o.freezeWhenInactive, o.abortOnAllErrors,
        o.uninitialisedAreErrors, o.versionMajor, o.versionMinor);
    // Names and values are parallel lists: the value for a constant sits at the same index, so
    // both must have the same length.
    for (size_t i = 0; i < o.constantNames.size(); ++i)
        Add(out, "constant \"%s\" = \"%s\"\n", o.constantNames[i].c_str(), o.constantValues[i].c_str());
    for (size_t i = 0; i < g.strings.size(); ++i) Add(out, "string %zu: \"%s\"\n", i, Or(g.strings[i], ""));
    for (size_t i = 0; i < g.code.size(); ++i)
        Add(out, "code %zu \"%s\": %u bytes locals %u args %u\n", i, Or(g.code[i].name, ""), g.code[i].sizeBytes,
            g.code[i].localsCount, g.code[i].argumentCount);
    // Empty script slots are passed over without a line, but the others keep their table index, so
    // a gap shows as a jump in the numbers.
    for (int32_t i = 0; i < Script_Count(); ++i)
        if (CScript* script = Script_Get(i)) Add(out, "script %d \"%s\": code %d\n", i, Or(script->name, ""), script->codeIndex);
    DumpObjects(out);
    DumpRooms(out);
    DumpSprites(data, out);
    for (int32_t i = 0; i < Background_Count(); ++i) {
        const CBackground* b = Background_Get(i);
        if (!b) {
            Add(out, "background %d: none\n", i);
            continue;
        }
        // Only the presence of a page entry is reported here, not its offset as for sprite frames.
        Add(out, "background %d \"%s\": %dx%d transparent %d smooth %d preload %d page entry %s\n", i,
            Background_GetName(i), b->GetWidth(), b->GetHeight(), b->GetTransparent(), b->GetSmooth(),
            b->GetPreload(), b->pageEntry ? "yes" : "none");
    }
    DumpSounds(out);
    for (int32_t i = 0; i < Font_Count(); ++i) {
        CFontMV* f = Font_Get(i);
        // As with scripts, an empty font slot leaves no line, only a missing number.
        if (!f) continue;
        Add(out, "font %d \"%s\": family \"%s\" size %d bold %d italic %d chars %d..%d glyphs %d line height %d\n", i,
            Font_GetName(i), Or(f->GetName(), ""), f->GetSize(), f->GetBold(), f->GetItalic(), f->GetFirst(),
            f->GetLast(), f->glyphCount, f->GetLineHeight());
    }
    for (int32_t i = 0; i < Path_Count(); ++i) {
        CPath* p = Path_Get(i);
        if (!p) {
            Add(out, "path %d: none\n", i);
            continue;
        }
        Add(out, "path %d \"%s\": kind %d closed %d precision %d points %d length %g\n", i, Path_GetName(i),
            p->GetKind(), p->GetClosed(), p->GetPrecision(), p->GetNumber(), p->GetLength());
        for (int32_t k = 0; k < p->GetNumber(); ++k) {
            const PathPoint& point = p->GetPoint(k);
            Add(out, "  point %d: %g,%g speed %g\n", k, point.x, point.y, point.speed);
        }
    }
    for (int32_t i = 0; i < Shader_Count(); ++i) {
        CShader* s = Shader_Get(i);
        if (!s) {
            Add(out, "shader %d: none\n", i);
            continue;
        }
        // Compiled is derived, not stored: it is 1 when the shader has no error text and 0 when it
        // has some.
        Add(out, "shader %d \"%s\": type %d compiled %d attributes %zu\n", i, Or(s->name, ""), s->type,
            s->errorText ? 0 : 1, s->attributes.size());
        // Unused source slots are skipped, and the slot number is printed so the remaining ones
        // can still be told apart. Sizes come from strlen, so sources must be zero-terminated and
        // the terminator is not counted.
        for (int k = 0; k < 8; ++k)
            if (s->sources[k]) Add(out, "  source %d: %zu bytes\n", k, strlen(s->sources[k]));
        for (const char* a : s->attributes) Add(out, "  attribute \"%s\"\n", Or(a, ""));
        // Blobs are binary, so their size comes from the matching entry in blobSizes; the extra
        // blobs below are only reported as present.
        for (int k = 0; k < 4; ++k)
            if (s->blobs[k]) Add(out, "  blob %d: %u bytes\n", k, s->blobSizes[k]);
        for (int k = 0; k < 2; ++k)
            if (s->extraBlobs[k]) Add(out, "  extra blob %d\n", k);
    }
    return 0;
}
