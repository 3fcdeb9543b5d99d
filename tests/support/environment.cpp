/*
 * Removes the sound-card variables from this process, and builds the variable list for a child
 * process by laying a map of changes over the inherited environment. One list of names serves
 * both, so a variable added there is covered in each.
 */
#include "support/environment.h"

#include <cstdlib>

extern char** environ;

namespace zdemo::testing {

namespace {
constexpr const char* Sound_Card_Settings[] = {"ULTRASND", "BLASTER"};
}  // namespace

void Scrub_Sound_Card_Settings() {
    for (const char* name : Sound_Card_Settings) unsetenv(name);
}

Environment_Changes Unattended_Environment() {
    Environment_Changes env = {{"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    for (const char* name : Sound_Card_Settings) env[name] = std::nullopt;
    return env;
}

std::vector<std::string> Environment_With(const Environment_Changes& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // A changed name is dropped here whether it is to be set or unset, so a value added below
        // never stands twice.
        if (env.count(entry.substr(0, entry.find('='))) == 0) entries.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

}  // namespace zdemo::testing
