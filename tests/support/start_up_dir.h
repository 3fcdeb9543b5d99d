// A scratch directory ready for the show's start-up: no sound-card settings
// in the environment, and the test song as "sound.s3m", so that the start-up
// gets past the music to the data load. The test writes the data files.
#pragma once

#include <string>

#include "support/show_fixture.h"

namespace zdemo::testing {

class Start_Up_Dir : public Scratch_Dir {
public:
    // `song_title`: the test song's title.
    explicit Start_Up_Dir(const std::string& song_title);
};

}  // namespace zdemo::testing
