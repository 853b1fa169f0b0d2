// The sound chunks as outside input: a record or text outside the file fails the load naming
// the chunk; a sound image that is not there (or not wholly there) is a missing entry.
#include <functional>
#include "audio_fixture.h"
#include "audio/audio_group.h"
#include "gamedata/gamedata_fixture.h"

using namespace audio_test;

namespace {

// Builds two sounds whose audio indices, 0 and 1, lead to separate entries holding the same WAV
// bytes, so damage to the first sound's record or entry leaves the second one intact for
// comparison. Two group names are listed so that the group chunk has a first record to damage.
std::string GameJson(bool newAudio)
{
    // 441 Hz for 0.01 s gives 441 samples, one full wave: 882 data bytes and a 44-byte header make
    // 926 bytes, or 1852 hex digits.
    std::string wav = Hex(Wav(Tone(441, 0.01)));
    return std::string("{\"options\": {\"new_audio\": ") + (newAudio ? "true" : "false") +
           "}, \"sounds\": [{\"name\": \"snd_a\", \"kind\": 0, \"audio\": 0}, {\"name\": \"snd_b\", \"kind\": 0, "
           "\"audio\": 1}], \"audio_groups\": [\"audiogroup_default\", \"music\"], \"audio\": [{\"hex\": \"" +
           wav + "\"}, {\"hex\": \"" + wav + "\"}]}";
}

// Where the sound chunks of a built game lie.
struct Layout {
    // Each body starts 8 bytes into its chunk, past the tag and the length, with a count word and
    // then one file offset per record.
    size_t sond, audo, agrp;         // chunk bodies
    // These are offsets from the start of the file, as the chunk tables store them, so a record's
    // fields are reached by adding to them directly.
    uint32_t record0, entry0, group0;  // first SOND record, AUDO entry and AGRP record
};

// Must run on an intact image: the record offsets are read out of the very table words that some
// cases overwrite.
Layout Find(const std::vector<uint8_t>& b)
{
    Layout l{FindChunk(b, "SOND") + 8, FindChunk(b, "AUDO") + 8, FindChunk(b, "AGRP") + 8, 0, 0, 0};
    // The word at +0 is the count, so the first record's offset is at +4.
    l.record0 = GetWord(b, l.sond + 4);
    l.entry0 = GetWord(b, l.audo + 4);
    l.group0 = GetWord(b, l.agrp + 4);
    return l;
}

// Whether the first sound of the engine the game chose has its sound image.
bool FirstSoundHasImage(bool newAudio)
{
    // The list may be empty and a slot may be null, so both are tested before the image pointer is
    // read.
    if (newAudio) return !g_Audio.assets.empty() && g_Audio.assets[0] && g_Audio.assets[0]->waveData;
    return Sound_Get(0) && Sound_Get(0)->waveData;
}

// MISSING means that the load succeeds but the first sound ends up without its image; FAILS means
// that the whole load is refused.
enum Outcome { LOADS, MISSING, FAILS };

struct Case {
    const char* what;
    // Changes the image in place, using offsets found before the change.
    std::function<void(std::vector<uint8_t>&, const Layout&)> corrupt;
    Outcome engine, legacy;   // with the sound engine on, and through the legacy layer
    const char* chunk;        // named by the failure
};

// In a sound record the name offset is at +0, the file name offset at +12, the group at +28 and
// the audio index at +32; an audio entry starts with its length. Some values also catch 32-bit
// wraparound: a length of 0xFFFFFFFF added to an offset lands just below it, and 0x40000000 groups
// of 4 bytes come to 0. The record placed 10 bytes before the end starts inside the file but
// cannot reach its audio index at +32.
const Case kCases[] = {
    {"nothing changed", [](auto&, auto&) {}, LOADS, LOADS, ""},
    {"record past the file", [](auto& b, auto& l) { PutWord(b, l.sond + 4, uint32_t(b.size() + 100)); }, FAILS, FAILS, "SOND"},
    {"record cut by the end", [](auto& b, auto& l) { PutWord(b, l.sond + 4, uint32_t(b.size() - 10)); }, FAILS, FAILS, "SOND"},
    {"name past the file", [](auto& b, auto& l) { PutWord(b, l.record0, uint32_t(b.size() + 5)); }, FAILS, FAILS, "SOND"},
    {"file name past the file", [](auto& b, auto& l) { PutWord(b, l.record0 + 12, 0xFFFFFFF0u); }, FAILS, FAILS, "SOND"},
    {"more records than the chunk", [](auto& b, auto& l) { PutWord(b, l.sond, 1000); }, FAILS, FAILS, "SOND"},
    {"entry past the file", [](auto& b, auto& l) { PutWord(b, l.audo + 4, uint32_t(b.size() + 16)); }, MISSING, MISSING, ""},
    {"entry length past the file", [](auto& b, auto& l) { PutWord(b, l.entry0, 0x7FFFFFFFu); }, MISSING, MISSING, ""},
    {"entry length of 4 GiB", [](auto& b, auto& l) { PutWord(b, l.entry0, 0xFFFFFFFFu); }, MISSING, MISSING, ""},
    {"entry offset 0", [](auto& b, auto& l) { PutWord(b, l.audo + 4, 0); }, MISSING, MISSING, ""},
    {"audio index past the table", [](auto& b, auto& l) { PutWord(b, l.record0 + 32, 7); }, MISSING, MISSING, ""},
    {"negative audio index", [](auto& b, auto& l) { PutWord(b, l.record0 + 32, 0xFFFFFFFFu); }, MISSING, MISSING, ""},
    {"more entries than the chunk", [](auto& b, auto& l) { PutWord(b, l.audo, 500); }, FAILS, FAILS, "AUDO"},
    // The legacy layer reads the group word as its preload flag and skips the group list.
    {"group past the table", [](auto& b, auto& l) { PutWord(b, l.record0 + 28, 9); }, MISSING, LOADS, ""},
    {"negative group", [](auto& b, auto& l) { PutWord(b, l.record0 + 28, 0xFFFFFFFFu); }, MISSING, LOADS, ""},
    {"group record past the file", [](auto& b, auto& l) { PutWord(b, l.agrp + 4, uint32_t(b.size() + 4)); }, FAILS, LOADS, "AGRP"},
    {"group name past the file", [](auto& b, auto& l) { PutWord(b, l.group0, uint32_t(b.size() + 1)); }, FAILS, LOADS, "AGRP"},
    {"more groups than the chunk", [](auto& b, auto& l) { PutWord(b, l.agrp, 0x40000000u); }, FAILS, LOADS, "AGRP"},
};

// The sound tables and the engine option are globals that outlive a test, so both engines' tables
// are emptied and the option is switched off whichever engine the test used.
struct SoundChunks : testing::Test {
    void TearDown() override
    {
        Sound_Clear();
        Audio_ClearAssets();
        g_Options.newAudio = false;
    }
};

}  // namespace

TEST_F(SoundChunks, corrupt_records_fail_the_load_and_bad_images_are_missing_entries)
{
    for (bool newAudio : {true, false}) {
        const std::vector<uint8_t> built = BuildGame(GameJson(newAudio));
        for (const Case& c : kCases) {
            // A fresh copy for each case keeps one case's damage out of the next.
            std::vector<uint8_t> bytes = built;
            c.corrupt(bytes, Find(bytes));
            LoadedGame game = LoadBytes(bytes);
            Outcome outcome = newAudio ? c.engine : c.legacy;
            std::string where = std::string(c.what) + (newAudio ? " (engine)" : " (legacy)");
            // The damage lies inside chunks, so the header has to read in every case, including
            // those whose load then fails.
            ASSERT_TRUE(game.header) << where;
            if (outcome == FAILS) {
                EXPECT_FALSE(game.full) << where;
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test: the message must begin with the chunk's name.
                EXPECT_EQ(game.error.rfind(std::string("Chunk ") + c.chunk + ":", 0), 0u) << where << ": " << game.error;
                // After a refused load there are no sounds to look at.
                continue;
            }
            ASSERT_TRUE(game.full) << where << ": " << game.error;
            EXPECT_EQ(FirstSoundHasImage(newAudio), outcome == LOADS) << where;
            // The second sound is untouched by every change to the first.
            if (newAudio) EXPECT_NE(g_Audio.assets[1]->waveData, nullptr) << where;
            else EXPECT_NE(Sound_Get(1)->waveData, nullptr) << where;
        }
    }
}

// The words are a chunk's whole body, count first. A count of 1 with no offset after it fails,
// while 2 followed by two zero offsets loads as two empty slots. The two-byte body is too short
// even for the count.
TEST_F(SoundChunks, raw_chunks_that_do_not_hold_together)
{
    struct Raw {
        const char* chunks;
        bool loads;
        const char* chunk;
    } cases[] = {
        {"{\"tag\": \"SOND\", \"words\": [1]}", false, "SOND"},
        {"{\"tag\": \"SOND\", \"words\": [2, 0, 0]}", true, ""},
        {"{\"tag\": \"SOND\", \"words\": [4294967295]}", false, "SOND"},
        {"{\"tag\": \"AGRP\", \"words\": [1]}", false, "AGRP"},
        {"{\"tag\": \"AGRP\", \"words\": [0]}", true, ""},
        {"{\"tag\": \"AUDO\", \"words\": [1, 0]}", true, ""},
        {"{\"tag\": \"AUDO\", \"words\": [3, 0]}", false, "AUDO"},
        {"{\"tag\": \"AUDO\", \"hex\": \"0100\"}", false, "AUDO"},
    };
    for (const Raw& c : cases) {
        LoadedGame game = LoadBytes(BuildGame(std::string("{\"options\": {\"new_audio\": true}, \"chunks\": [") + c.chunks + "]}"));
        EXPECT_EQ(game.full, c.loads) << c.chunks << ": " << game.error;
        if (!c.loads) {
            EXPECT_EQ(game.error.rfind(std::string("Chunk ") + c.chunk + ":", 0), 0u) << game.error;
        }
    }
    // A group list ahead of the sounds is kept when the sounds are read.
    LoadedGame groupsFirst = LoadBytes(BuildGame(
        "{\"options\": {\"new_audio\": true}, \"chunks\": [{\"tag\": \"AGRP\", \"words\": [2, 0, 0]}], "
        "\"sounds\": [{\"name\": \"snd_a\", \"group\": 1}]}"));
    // Both group offsets are 0, so the list has two slots without records, which is still enough
    // to make the sound's group 1 valid.
    ASSERT_TRUE(groupsFirst.full) << groupsFirst.error;
    EXPECT_EQ(g_AudioGroups.Count(), 2);
    EXPECT_EQ(Audio_GetSound(0)->group, 1);
    LoadedGame empty = LoadBytes(BuildGame("{\"options\": {\"new_audio\": true}, \"chunks\": [{\"tag\": \"SOND\", \"words\": [2, 0, 0]}]}"));
    ASSERT_TRUE(empty.full);
    // Empty slots give a null sound and a null name, yet they count towards the total, so indices
    // keep their places.
    EXPECT_EQ(Audio_GetSound(0), nullptr);
    EXPECT_EQ(Audio_GetSoundNameAt(1), nullptr);
    EXPECT_EQ(Audio_GetSoundCount(), 2);
}

// Audio entry 0 is null and only entry 1 holds a WAV, so sound 0 alone has a wave. Sounds 3 and 4
// leave out most fields and so show the defaults: a file named after the sound, gain 1, group 0
// and audio 0.
TEST_F(SoundChunks, records_read_as_written_and_the_dump_prints_them)
{
    std::string wav = Hex(Wav(Tone(441, 0.01)));
    std::string json = "{\"options\": {\"new_audio\": true}, \"audio_groups\": [\"audiogroup_default\", \"music\"], "
                       "\"sounds\": [{\"name\": \"snd_a\", \"volume\": 0.5, \"audio\": 1}, null, "
                       "{\"name\": \"snd_a\", \"kind\": 100, \"group\": 1, \"file\": \"theme.ogg\", \"audio\": 0}, "
                       "{\"name\": \"snd_c\", \"kind\": 103}, {\"name\": \"snd_d\", \"kind\": 5}], "
                       "\"audio\": [null, {\"hex\": \"" + wav + "\"}]}";
    std::vector<uint8_t> bytes = BuildGame(json);
    LoadedGame game = LoadBytes(bytes);
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Audio_FindSound("snd_a"), 2);   // the last of two with one name
    EXPECT_EQ(Audio_FindSound("nothing"), -1);
    EXPECT_EQ(g_AudioGroups.Count(), 2);
    EXPECT_STREQ(g_AudioGroups.GetName(1), "music");

    std::string dump;
    EXPECT_EQ(MkGame_Dump(bytes, &dump), 0);
    // Two hex digits stand for one byte.
    size_t wavBytes = wav.size() / 2;
    // Kinds 100 and 5 both print as streamed and compressed, and kind 103 as decompressed on load
    // only. The null sound keeps index 1, so those after it are not renumbered.
    const std::string lines[] = {
        "audio group 0 \"audiogroup_default\"\n",
        "audio group 1 \"music\"\n",
        "sound 0 \"snd_a\": file \"snd_a.wav\" gain 0.5 group 0 audio 1 streamed 0 compressed 0 decompress 0 wave " +
            std::to_string(wavBytes) + "\n",
        "sound 1: none\n",
        "sound 2 \"snd_a\": file \"theme.ogg\" gain 1 group 1 audio 0 streamed 1 compressed 1 decompress 0 wave none 0\n",
        "sound 3 \"snd_c\": file \"snd_c.wav\" gain 1 group 0 audio 0 streamed 0 compressed 0 decompress 1 wave none 0\n",
        "sound 4 \"snd_d\": file \"snd_d.wav\" gain 1 group 0 audio 0 streamed 1 compressed 1 decompress 0 wave none 0\n",
    };
    // Each line is looked for anywhere in the dump, so neither their order nor other output
    // matters.
    for (const std::string& line : lines) EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
}
