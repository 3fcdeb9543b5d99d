// The test's environment: which of the user's own settings could reach the
// show, and how a test keeps them out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zdemo::testing {

// Environment changes: a value to set, or nullopt to unset.
using Environment_Changes = std::map<std::string, std::optional<std::string>>;

// Takes the sound-card settings (ULTRASND, BLASTER) out of the test's own
// environment, so that the show runs as on a machine without them.
void Scrub_Sound_Card_Settings();

// The environment of an unattended run of the program: the dummy audio
// driver, no display, no sound-card settings.
Environment_Changes Unattended_Environment();

// `env` applied to this process's own environment: the entries of envp.
std::vector<std::string> Environment_With(const Environment_Changes& env);

}  // namespace zdemo::testing
