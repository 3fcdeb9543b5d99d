/*
 * Plays a whole show on a virtual clock, turns each refresh into a line of state, frame, mode and
 * two hashes, and checks those lines against a stored file or writes that file anew. Run_Show
 * hands the clock the show's demo and installs it as the host before the run starts. From then on
 * the clock counts page flips when the show sleeps and records a line at each refresh, using the
 * latest count. Format and Parse are the two directions of the file's text, so their fields and
 * order must change together.
 */
#include "golden_run.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pc/scanout.h"
#include "support/show_fixture.h"
#include "support/environment.h"

namespace zdemo::testing {

namespace {

namespace fs = std::filesystem;

const char* State_Name(Script_State s) {
    // Indexed by the enum's value, so the order must follow Script_State. The names may hold no
    // spaces, because Parse splits a line at white space.
    static const char* const names[] = {
        "start_up",          "set_up",  "scene_1",           "scene_2", "transition_2_to_3", "scene_3", "scene_4",
        "transition_4_to_5", "scene_5", "transition_5_to_6", "scene_6", "scene_7",           "ending"};
    return names[static_cast<int>(s)];
}

// A 64-bit hash of the bytes, eight at a time.
std::uint64_t Hash(const std::uint8_t* bytes, std::size_t n) {
    // The results are stored in the golden files: a change to any constant or step here makes the
    // stored hashes useless until they are rewritten.
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        // The first byte goes into the lowest bits whatever the machine's byte order, so the
        // golden files hold on other hosts.
        for (int b = 0; b < 8; ++b) w |= static_cast<std::uint64_t>(bytes[i + static_cast<std::size_t>(b)]) << (8 * b);
        h = (h ^ w) * 0x100000001b3ull;
        // Multiplication carries differences only towards the high bits; this brings them back
        // down.
        h ^= h >> 29;
    }
    // The one to seven bytes left over go in singly: 13 bytes make one word and five single steps.
    for (; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

std::string Mode_Of(const Vga& vga) {
    switch (vga.Kind()) {
        case Display_Kind::Text:
            return "text";
        case Display_Kind::Chained:
            return "chained-200";
        case Display_Kind::Planar:
            return "planar-" + std::to_string(vga.Display_Rows());
    }
    return "unknown";
}

class Golden_Clock : public Virtual_Clock {
public:
    Demo* demo = nullptr;
    std::vector<Refresh_Line> lines;

    // Flips are counted before the base class sleeps, so a line recorded during the sleep already
    // has the new frame number.
    void Sleep_Until(Pc& pc, Sample_Time t) override {
        // A flip moves the back page on; a wait or a message's mode set does not.
        if (demo && demo->display.back_page != last_back_page_ && pc.vga.Kind() == Display_Kind::Planar) {
            last_back_page_ = demo->display.back_page;
            // The first flip seen in a new state is its frame 0, and later ones in that state give
            // 1, 2 and so on.
            if (demo->driver.state != flip_state_) {
                flip_state_ = demo->driver.state;
                flip_index_ = 0;
            } else {
                ++flip_index_;
            }
        }
        Virtual_Clock::Sleep_Until(pc, t);
    }

protected:
    void On_Refresh(Pc& pc, std::int64_t k) override {
        Refresh_Line line;
        line.refresh = k;
        const Script_State state = demo ? demo->driver.state : Script_State::Start_Up;
        line.state = State_Name(state);
        // Until a state has flipped, flip_state_ still names an earlier one, whose count must not
        // be carried over; such a refresh gets -1.
        line.frame = state == flip_state_ ? flip_index_ : -1;
        line.mode = Mode_Of(pc.vga);
        Capture_Monitor(pc.vga, &image_);
        if (pc.vga.Kind() == Display_Kind::Text)
            line.pixels = Hash(pc.console.screen.data(), pc.console.screen.size());
        else
            line.pixels = Hash(image_.pixels.data(), image_.pixels.size());
        line.palette = Hash(pc.vga.dac.data(), pc.vga.dac.size());
        lines.push_back(line);
        Virtual_Clock::On_Refresh(pc, k);
    }

private:
    Monitor_Image image_;
    std::uint32_t last_back_page_ = 0xFFFFFFFFu;
    Script_State flip_state_ = Script_State::Start_Up;
    // With flip_state_ at Start_Up, a first flip in that state takes the counting-up branch, and
    // -1 becomes 0.
    std::int64_t flip_index_ = -1;
};

std::string Describe(const Refresh_Line& l) {
    return l.state +
           (l.frame >= 0 ? ", frame " + std::to_string(l.frame) + " of the state" : ", before its first frame") + ", " +
           l.mode;
}

const char* Update_Hint =
    "If the show's content or behaviour changed on purpose, run scripts/update-goldens and commit the files it "
    "rewrites in tests/golden.";

}  // namespace

std::string Format(const Refresh_Line& l) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%06" PRId64 " %s %" PRId64 " %s %016" PRIx64 " %016" PRIx64, l.refresh,
                  l.state.c_str(), l.frame, l.mode.c_str(), l.pixels, l.palette);
    return buffer;
}

bool Parse(const std::string& text, Refresh_Line* l) {
    std::istringstream in(text);
    std::string pixels, palette;
    if (!(in >> l->refresh >> l->state >> l->frame >> l->mode >> pixels >> palette)) return false;
    // std::stoull throws when a word has no hexadecimal digits to start with or the value exceeds
    // 64 bits; either makes the line invalid. The fields read so far stay changed in *l.
    try {
        l->pixels = std::stoull(pixels, nullptr, 16);
        l->palette = std::stoull(palette, nullptr, 16);
    } catch (const std::exception&) {
        return false;
    }
    std::string rest;
    // A seventh word on the line makes it invalid.
    return !(in >> rest);
}

std::vector<Refresh_Line> Run_Show(const fs::path& dir) {
    Scratch_Dir scratch;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), scratch.Path() / entry.path().filename());
    Scrub_Sound_Card_Settings();
    Show show;
    Golden_Clock clock;
    clock.demo = show.demo.get();
    show.pc->host = &clock;
    EXPECT_EQ(show.Run(), 0);
    // A member of a local object is not moved implicitly, so without std::move the whole list
    // would be copied.
    return std::move(clock.lines);
}

void Compare_With_Golden(const std::vector<Refresh_Line>& run, const std::string& file_name) {
    const fs::path path = fs::path(ZDEMO_GOLDEN_DIR) / file_name;
    // Also keeps an empty run from overwriting the golden file, and makes run.back() below valid.
    ASSERT_FALSE(run.empty()) << "the show showed no refresh";
    const char* update = std::getenv("ZDEMO_UPDATE_GOLDENS");
    if (update && *update) {
        std::ofstream out(path, std::ios::trunc);
        out << "# Every refresh of the show: refresh, script state, frame of the state (-1 before its first),\n"
               "# display mode, hash of the picture, hash of the palette. Written by scripts/update-goldens.\n";
        for (const Refresh_Line& l : run) out << Format(l) << "\n";
        ASSERT_TRUE(out.good()) << "could not write " << path;
        std::printf("wrote %zu refreshes to %s\n", run.size(), path.c_str());
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path << " is missing. " << Update_Hint;
    std::vector<Refresh_Line> golden;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        Refresh_Line l;
        ASSERT_TRUE(Parse(text, &l)) << path << ": not a refresh line: " << text;
        golden.push_back(l);
    }
    const std::size_t common = std::min(golden.size(), run.size());
    std::size_t differing = 0;
    // Equal to common means that no difference was found. With differences at 40 and 41 of 100,
    // first ends as 40 and differing as 2.
    std::size_t first = common;
    for (std::size_t i = 0; i < common; ++i)
        if (!(golden[i] == run[i])) {
            if (first == common) first = i;
            ++differing;
        }
    if (first < common) {
        const Refresh_Line& g = golden[first];
        const Refresh_Line& r = run[first];
        std::string what;
        auto add = [&](bool differs, const char* name) {
            if (differs) what += (what.empty() ? "" : ", ") + std::string(name);
        };
        add(g.state != r.state, "script state");
        add(g.frame != r.frame, "frame");
        add(g.mode != r.mode, "mode");
        add(g.pixels != r.pixels, "pixels");
        add(g.palette != r.palette, "palette");
        ADD_FAILURE() << file_name << ": refresh " << r.refresh << " differs in " << what
                      << ".\n  now:    " << Describe(r) << "\n  golden: " << Describe(g) << "\n"
                      << differing << " of " << common << " refreshes differ. " << Update_Hint;
    }
    // The loop above covers only the shared length, so missing or extra refreshes at the end show
    // up here, in addition to any difference already reported.
    if (golden.size() != run.size())
        ADD_FAILURE() << file_name << ": the show ran " << run.size() << " refreshes, the golden has " << golden.size()
                      << " (the last now: " << Describe(run.back())
                      << "; in the golden: " << (golden.empty() ? std::string("none") : Describe(golden.back()))
                      << "). " << Update_Hint;
}

}  // namespace zdemo::testing
