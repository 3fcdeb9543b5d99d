/*
 * Builds samples and a song in memory as the S3M writer's own types; a tone made here is copied
 * into the song as its single sample.
 */
#include "support/test_song.h"

namespace zdemo::testing {

namespace s3m = tools::s3m;

s3m::Sample Square_Tone(std::uint8_t low, std::uint8_t high) {
    s3m::Sample tone;
    tone.name = "tone";
    for (int i = 0; i < 64; ++i) tone.data.push_back(i < 32 ? low : high);
    tone.loop = true;
    // The loop end is one past the last byte, so all 64 repeat.
    tone.loop_end = 64;
    return tone;
}

s3m::Sample Silent_Tone() {
    s3m::Sample tone;
    tone.name = "tone";
    tone.data.assign(64, 128);
    return tone;
}

s3m::Song One_Tone_Song(const std::string& title, const s3m::Sample& tone, bool note_at_start) {
    s3m::Song song;
    song.title = title;
    song.channels = 1;
    song.samples.push_back(tone);
    s3m::Pattern p;
    if (note_at_start) {
        p.rows[0][0].note = s3m::Note(4, 0);
        // Instruments count from 1, so this is samples[0].
        p.rows[0][0].instrument = 1;
    }
    song.patterns.push_back(p);
    song.orders = {0};
    return song;
}

}  // namespace zdemo::testing
