/*
 * Builds on the scratch directory, which the base constructor has already made current before the
 * song is written.
 */
#include "support/start_up_dir.h"

#include "support/environment.h"
#include "support/test_song.h"

namespace zdemo::testing {

Start_Up_Dir::Start_Up_Dir(const std::string& song_title) {
    Scrub_Sound_Card_Settings();
    Write("sound.s3m", tools::s3m::Write_S3m(One_Tone_Song(song_title, Silent_Tone(), false)));
}

}  // namespace zdemo::testing
