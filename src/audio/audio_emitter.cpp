// Emitters (reusable positions with their own falloff, gain and pitch) and the one listener.
#include <algorithm>
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/ds_map.h"

namespace {

// Keeps emitter and listener settings in plain records and copies them to the sound device.
// Position and velocity setters only store, and the two ticks push the values out; falloff, pitch
// and master gain go to the device at once as well. An emitter and its voices point at each other:
// AddVoice makes the link, RemoveVoice and the emitter tick cut it and leave a null slot for
// reuse. Freed emitters keep their record and index until a create takes them again.
bool VoiceOnSource(const CAudioVoice* voice) { return Audio_VoiceHasSource(voice); }
uint32_t SourceOf(const CAudioVoice* voice) { return Audio_VoiceSource(voice); }
bool Sounding(const CAudioVoice* voice) { return Audio_VoicePlaying(voice); }

}  // namespace

void CAudioEmitter::AddVoice(CAudioVoice* voice)
{
    // Set ahead of the duplicate check, so a voice that is already listed still picks up the
    // emitter's present mask.
    voice->emitter = this;
    voice->listenerMask = listenerMask;
    // A play queue that is playing is played again on the voice it already has: that voice may
    // already be listed, and listing it once per call would grow the list (and the tick's walk
    // of it) for as long as the game keeps calling.
    if (std::find(voices.begin(), voices.end(), voice) != voices.end()) return;
    // The first slot that is null or holds an inactive voice is taken over, so the list grows only
    // when all its voices are in use.
    for (CAudioVoice*& slot : voices) {
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CAudioEmitter::RemoveVoice(CAudioVoice* voice)
{
    // The slot is nulled, not erased: erasing would shift the entries under a loop that is walking
    // the list. The loops over voices therefore have to skip null.
    for (CAudioVoice*& slot : voices)
        if (slot == voice) slot = nullptr;
    voice->emitter = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Emitters

// Every emitter below this index is an active record, so a create need not walk them: games
// with thousands of emitters make each one in the same time as the first.
static size_t s_emitterFirstFree = 0;

int32_t Audio_EmitterCreate()
{
    // Scripts get -1 while audio is off, and the other calls here treat that as an unknown index.
    if (!Audio_Active()) return -1;
    auto& list = g_Audio.emitters;
    for (size_t i = std::min(s_emitterFirstFree, list.size()); i < list.size(); ++i) {
        if (!list[i]) {
            list[i] = new CAudioEmitter();
            list[i]->listenerMask = g_Audio.defaultListenerMask;
        }
        // A freed emitter is taken again with every setting it had.
        if (!list[i]->active) {
            list[i]->active = true;
            s_emitterFirstFree = i + 1;
            return int32_t(i);
        }
    }
    // No free record was found, so the list grows by eight and the first new slot is used. With 8
    // active emitters the list goes from 8 to 16, index 8 is returned, and slots 9 to 15 stay null
    // until later creates fill them.
    size_t index = list.size();
    list.resize(index + 8, nullptr);
    list[index] = new CAudioEmitter();
    list[index]->listenerMask = g_Audio.defaultListenerMask;
    list[index]->active = true;
    s_emitterFirstFree = index + 1;
    return int32_t(index);
}

// Answers for freed emitters too, since `active` is not tested; a caller that cares has to look at
// it, as Audio_EmitterExists does. Null also comes back for a slot that growth added and no create
// has filled yet.
CAudioEmitter* Audio_GetEmitter(int32_t index)
{
    if (!Audio_Active() || index < 0 || size_t(index) >= g_Audio.emitters.size()) return nullptr;
    return g_Audio.emitters[size_t(index)];
}

void Audio_EmitterFree(int32_t index)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return;
    // Voices already on their way out are not stopped a second time.
    for (CAudioVoice* voice : e->voices)
        if (voice && voice->active && !voice->stopping && VoiceOnSource(voice)) Audio_StopSound(voice->voiceId);
    e->active = false;
    // Lowering the mark keeps everything below it active. With the mark at 5, freeing 2 moves it
    // to 2, while freeing 7 leaves it at 5.
    s_emitterFirstFree = std::min(s_emitterFirstFree, size_t(index));
}

bool Audio_EmitterExists(int32_t index)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    return e && e->active;
}

void Audio_EmitterPosition(int32_t index, float x, float y, float z)
{
    if (CAudioEmitter* e = Audio_GetEmitter(index)) e->x = x, e->y = y, e->z = z;
}

void Audio_EmitterVelocity(int32_t index, float x, float y, float z)
{
    if (CAudioEmitter* e = Audio_GetEmitter(index)) e->vx = x, e->vy = y, e->vz = z;
}

void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    if (!e) return;
    e->falloffReference = reference;
    e->falloffMaximum = maximum;
    e->falloffFactor = factor;
    // The tick sends only position and velocity, so voices that are already sounding would keep
    // their old falloff if it were not pushed to their sources here.
    for (CAudioVoice* voice : e->voices) {
        if (!voice || !Sounding(voice) || !VoiceOnSource(voice)) continue;
        uint32_t source = SourceOf(voice);
        SoundDevice_SetF(source, SND_MAX_DISTANCE, maximum);
        SoundDevice_SetF(source, SND_REFERENCE_DISTANCE, reference);
        SoundDevice_SetF(source, SND_ROLLOFF_FACTOR, factor);
        if (SoundDevice_GetError()) g_TraceConsole->Output("Error updating emitter\n");
    }
}

void Audio_EmitterGain(int32_t index, float gain)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    // A NaN fails this comparison, so it is ignored just like a negative gain.
    if (e && gain >= 0) e->gain = gain;
}

void Audio_EmitterPitch(int32_t index, float pitch)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    // Written as a negated >= so that a NaN is turned away too; `pitch < 0` would let it through.
    if (!e || !(pitch >= 0)) return;
    e->pitch = pitch;
    for (CAudioVoice* voice : e->voices) {
        if (!voice || !voice->active || voice->stopping || !VoiceOnSource(voice)) continue;
        // The source takes the product of both pitches: a sound at 1.5 on an emitter at 2 plays at
        // 3. A voice whose sound id no longer resolves is passed over.
        CAudioSound* sound = Audio_GetSound(voice->soundId);
        if (sound) SoundDevice_SetF(SourceOf(voice), SND_PITCH, sound->pitch * pitch);
    }
}

// Voices already listed keep the mask that AddVoice copied into them; the new one is handed to
// voices added from now on.
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask)
{
    if (CAudioEmitter* e = Audio_GetEmitter(index)) e->listenerMask = mask;
}

// Reads one field through a member pointer, or gives `absent` when the index has no record. The
// return type comes from `absent` alone, so its literal has to match the field: 0.0f for a float,
// 1 for the mask.
template <typename Field, typename T>
static T EmitterField(int32_t index, Field field, T absent)
{
    CAudioEmitter* e = Audio_GetEmitter(index);
    return e ? e->*field : absent;
}

float Audio_EmitterGetGain(int32_t index) { return EmitterField(index, &CAudioEmitter::gain, 0.0f); }
float Audio_EmitterGetPitch(int32_t index) { return EmitterField(index, &CAudioEmitter::pitch, 1.0f); }
float Audio_EmitterGetX(int32_t index) { return EmitterField(index, &CAudioEmitter::x, 0.0f); }
float Audio_EmitterGetY(int32_t index) { return EmitterField(index, &CAudioEmitter::y, 0.0f); }
float Audio_EmitterGetZ(int32_t index) { return EmitterField(index, &CAudioEmitter::z, 0.0f); }
float Audio_EmitterGetVX(int32_t index) { return EmitterField(index, &CAudioEmitter::vx, 0.0f); }
float Audio_EmitterGetVY(int32_t index) { return EmitterField(index, &CAudioEmitter::vy, 0.0f); }
float Audio_EmitterGetVZ(int32_t index) { return EmitterField(index, &CAudioEmitter::vz, 0.0f); }
int32_t Audio_EmitterGetListenerMask(int32_t index) { return EmitterField(index, &CAudioEmitter::listenerMask, 1); }

void Audio_EmitterTick()
{
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (!e || !e->active) continue;
        // Taken by reference so that a finished voice can be cleared from the list during the
        // walk.
        for (CAudioVoice*& slot : e->voices) {
            CAudioVoice* voice = slot;
            if (!voice) continue;
            if (Sounding(voice)) {
                // Sounding but without a source: there is nothing to update, and the voice stays
                // listed until it stops sounding.
                if (!VoiceOnSource(voice)) continue;
                uint32_t source = SourceOf(voice);
                SoundDevice_Set3F(source, SND_POSITION, e->x, e->y, e->z);
                SoundDevice_Set3F(source, SND_VELOCITY, e->vx, e->vy, e->vz);
                if (SoundDevice_GetError()) g_TraceConsole->Output("Error updating emitter\n");
            } else {
                // A finished voice is retired here. Its flags are reset and both links are cut, so
                // that this emitter does not go on steering a voice that has since been given to
                // another one.
                voice->active = false;
                voice->stopping = 0;
                voice->stopped = false;
                voice->emitter = nullptr;
                slot = nullptr;
                // The next sound takes an inactive voice as it is: a buffer left on its source
                // would stay in use (its group could not delete it) and would make the source
                // refuse a play queue's buffers. A queue's own buffers are given back by the
                // queue pass.
                if (!Audio_IsQueueId(voice->soundId) && VoiceOnSource(voice))
                    SoundDevice_SetI(SourceOf(voice), SND_BUFFER, 0);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Listener

static CAudioListener* Listener(int32_t index)
{
    // Index 0 is the sole listener; any other index, or audio being off, gives null, which the
    // callers turn into no action or a default result.
    return index == 0 && Audio_Active() ? g_Audio.listener : nullptr;
}

void Audio_ListenerPosition(int32_t index, float x, float y, float z)
{
    if (CAudioListener* l = Listener(index)) l->x = x, l->y = y, l->z = z;
}

void Audio_ListenerVelocity(int32_t index, float x, float y, float z)
{
    if (CAudioListener* l = Listener(index)) l->vx = x, l->vy = y, l->vz = z;
}

void Audio_ListenerOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ)
{
    CAudioListener* l = Listener(index);
    if (!l) return;
    l->atX = atX, l->atY = atY, l->atZ = atZ;
    l->upX = upX, l->upY = upY, l->upZ = upZ;
}

int32_t Audio_ListenerGetData(int32_t index)
{
    CAudioListener* l = Listener(index);
    if (!l) return -1;
    // A new map is made on each call and no record of it is kept here, so it belongs to the
    // caller.
    int32_t map = DsMap_Create();
    const std::pair<const char*, float> fields[] = {
        {"x", l->x},          {"y", l->y},          {"z", l->z},          {"vx", l->vx},
        {"vy", l->vy},        {"vz", l->vz},        {"lookat_x", l->atX}, {"lookat_y", l->atY},
        {"lookat_z", l->atZ}, {"up_x", l->upX},     {"up_y", l->upY},     {"up_z", l->upZ},
    };
    for (const auto& [key, value] : fields) DsMap_AddReal(map, key, value);
    return map;
}

void Audio_SetMasterGain(int32_t index, float gain)
{
    CAudioListener* l = Listener(index);
    // A NaN is ignored: the device would refuse it and keep the gain it has.
    if (!l || gain != gain) return;
    // std::max would hand a NaN straight back, which is why the test above has to come first. A
    // negative gain becomes 0. The value goes to the device now because the listener tick does not
    // send it.
    l->gain = std::max(gain, 0.0f);
    SoundDevice_ListenerGain(l->gain);
}

float Audio_GetMasterGain(int32_t index)
{
    CAudioListener* l = Listener(index);
    return l ? l->gain : 0.0f;
}

void Audio_SetFalloffModel(int32_t model)
{
    if (!Audio_Active()) return;
    // An unknown model leaves both the stored model and the device as they were.
    if (model < 0 || model >= SOUND_DISTANCE_MODEL_COUNT) {
        g_TraceConsole->Output("Attempting to set audio falloff to unknown model\n");
        return;
    }
    g_Audio.falloffModel = model;
    SoundDevice_DistanceModel(model);
}

int32_t Audio_GetListenerInfo(int32_t index)
{
    if (!Listener(index)) return -1;
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "name", "default");
    // Only index 0 gets this far, so the mask is 1 << 0 = 1.
    DsMap_AddInt(map, "mask", 1 << index);
    DsMap_AddInt(map, "index", index);
    return map;
}

int32_t Audio_GetListenerCount() { return 1; }
int32_t Audio_GetDefaultListenerMask() { return g_Audio.defaultListenerMask; }
void Audio_SetDefaultListenerMask(int32_t mask) { g_Audio.defaultListenerMask = mask; }

void Audio_ListenerTick()
{
    CAudioListener* l = g_Audio.listener;
    // The listener is null until the first Audio_Init that gets past its option checks.
    if (!l || !SoundDevice_IsOpen()) return;
    SoundDevice_Listener3F(SND_POSITION, l->x, l->y, l->z);
    // Errors are read after each step so that the message names the setting that failed.
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error setting listener position %d\n", error);
    SoundDevice_Listener3F(SND_VELOCITY, l->vx, l->vy, l->vz);
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error setting listener velocity %d\n", error);
    // OpenAL takes the looking direction first and the up vector second, in one array of six.
    const float orientation[6] = {l->atX, l->atY, l->atZ, l->upX, l->upY, l->upZ};
    SoundDevice_ListenerOrientation(orientation);
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error setting listener orientation %d\n", error);
}
