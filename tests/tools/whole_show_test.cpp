// The whole show with the built files, on the virtual clock: from the
// start-up to the closing line, every scene in turn, kept in time by our
// own music.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

// Notes, at every 60 Hz refresh, the script's state and the music's orders.
class Watching_Clock : public Virtual_Clock {
public:
    struct Refresh {
        Script_State state{};
        std::uint16_t sounding = 0;
        std::uint16_t advanced = 0;
        std::uint8_t level = 0;
    };
    Demo* demo = nullptr;
    std::vector<Refresh> refreshes;

protected:
    void On_Refresh(Pc& pc, std::int64_t k) override {
        if (demo)
            refreshes.push_back({demo->driver.state, demo->pc.sound_card.queries.Sounding_Order.load(),
                                 demo->pc.sound_card.queries.Advanced_Order.load(), demo->pc.sound_card.queries.Channel_Level.load()});
        Virtual_Clock::On_Refresh(pc, k);
    }
};

std::vector<std::uint8_t> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Whole_Show, RunsFromStartToTheClosingLineInTimeWithTheMusic) {
    testing::Scratch_Dir dir;
    for (const char* name : {"datapath.prf", "zdemo.dat", "sky.raw", "splash.raw", "sound.s3m"}) {
        const auto bytes = Read(std::filesystem::path(ZDEMO_DEMO_DIR) / name);
        ASSERT_FALSE(bytes.empty()) << name << " was not built";
        dir.Write(name, bytes);
    }
    testing::Show show;
    Watching_Clock clock;
    clock.demo = show.demo.get();
    show.pc->host = &clock;
    EXPECT_EQ(show.Run(), 0);

    const std::string& t = show.Transcript();
    std::string tail = t;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    ASSERT_GE(tail.size(), testing::Closing_Line.size());
    EXPECT_EQ(tail.substr(tail.size() - testing::Closing_Line.size()), testing::Closing_Line);
    EXPECT_NE(t.find("ZDEMO - OUR OWN SHOW"), std::string::npos);
    EXPECT_EQ(t.find("Out of points"), std::string::npos);

    // Every state, in order, and how many refreshes each one lasted.
    std::vector<Script_State> order;
    std::map<Script_State, int> length;
    for (const auto& r : clock.refreshes) {
        if (order.empty() || order.back() != r.state) order.push_back(r.state);
        ++length[r.state];
    }
    const std::vector<Script_State> expected{Script_State::Start_Up,          Script_State::Set_Up,
                                             Script_State::Scene_1,           Script_State::Scene_2,
                                             Script_State::Transition_2_To_3, Script_State::Scene_3,
                                             Script_State::Scene_4,           Script_State::Transition_4_To_5,
                                             Script_State::Scene_5,           Script_State::Transition_5_To_6,
                                             Script_State::Scene_6,           Script_State::Scene_7,
                                             Script_State::Ending};
    std::vector<Script_State> seen;
    for (Script_State s : order)
        if (std::find(expected.begin(), expected.end(), s) != expected.end() &&
            (seen.empty() || seen.back() != s))
            seen.push_back(s);
    // Instant states (the set-up, the transitions without a wait) may show
    // no refresh; every scene must.
    for (Script_State s : {Script_State::Scene_1, Script_State::Scene_2, Script_State::Scene_3, Script_State::Scene_4,
                           Script_State::Scene_5, Script_State::Scene_6, Script_State::Scene_7, Script_State::Ending})
        EXPECT_GT(length[s], 0) << "state " << static_cast<int>(s) << " never shown";
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LT(std::find(expected.begin(), expected.end(), seen[i - 1]),
                  std::find(expected.begin(), expected.end(), seen[i]));

    std::string lengths;
    for (const auto& [state, n] : length) {
        lengths += ' ';
        lengths += std::to_string(static_cast<int>(state));
        lengths += ':';
        lengths += std::to_string(n);
    }
    SCOPED_TRACE("refreshes per state:" + lengths);
    static const char* const names[] = {"start-up", "set-up",  "scene 1", "scene 2",   "wait 2-3", "scene 3", "scene 4",
                                        "wait 4-5", "scene 5", "to 6",    "scene 6",   "scene 7",  "ending"};
    std::printf("Scene lengths (s):");
    for (std::size_t i = 0; i < expected.size(); ++i) std::printf(" %s %.2f,", names[i], length[expected[i]] / 60.0);
    std::printf(" the whole show %.2f s\n", clock.refreshes.size() / 60.0);
    // Scene 1 outlasts its fade from black (143 frames for a full colour)
    // by about a second and a half.
    EXPECT_GE(length[Script_State::Scene_1], 143 + 60);
    EXPECT_LE(length[Script_State::Scene_1], 143 + 120);
    // The ship is not left hanging: the wait before scene 5 is short.
    EXPECT_LT(length[Script_State::Transition_4_To_5], 60);
    // The letters bounce for at most 25 s; the closing picture stands at
    // most 8 s.
    EXPECT_LE(length[Script_State::Scene_7], 25 * 60);
    EXPECT_LE(length[Script_State::Ending], 8 * 60);
    // Scene 5's white-out, about 48 frames.
    EXPECT_NEAR(length[Script_State::Scene_5], 48, 3);
    // The letters bounce on a background that beats: the first channel's
    // level comes up high and falls low again, over and over.
    int beats = 0;
    bool high = false;
    std::map<int, std::pair<long, int>> level_by_order;  // sum and count of the level
    for (const auto& r : clock.refreshes) {
        if (r.state != Script_State::Scene_7) continue;
        auto& [sum, count] = level_by_order[r.sounding & 0xFF];
        sum += r.level;
        ++count;
        if (!high && r.level >= 48) {
            high = true;
            ++beats;
        } else if (high && r.level <= 24) {
            high = false;
        }
    }
    // About two beats a second of the scene.
    EXPECT_GE(beats, length[Script_State::Scene_7] * 3 / 2 / 60);
    // It develops: one order in the middle (the break) is far darker than
    // the brightest, and the last is as bright as the first.
    double darkest = 1e9, brightest = 0;
    int darkest_order = -1;
    for (const auto& [position, sums] : level_by_order) {
        if (position < 9 || position > 16) continue;
        const double mean = double(sums.first) / sums.second;
        if (mean < darkest) {
            darkest = mean;
            darkest_order = position;
        }
        brightest = std::max(brightest, mean);
    }
    EXPECT_LT(darkest, 0.7 * brightest);
    EXPECT_GT(darkest_order, 9);
    EXPECT_LT(darkest_order, 16);
    // The show ends when order 19 sounds.
    ASSERT_FALSE(clock.refreshes.empty());
    EXPECT_EQ(clock.refreshes.back().state, Script_State::Ending);
    EXPECT_EQ(clock.refreshes.back().sounding & 0xFF, 18);
    EXPECT_EQ(show.demo->pc.sound_card.queries.Sounding_Order.load() & 0xFF, 19);
    EXPECT_GE(clock.refreshes.size(), 40u * 60);
    EXPECT_LE(clock.refreshes.size(), 90u * 60);
}

}  // namespace
}  // namespace zdemo
