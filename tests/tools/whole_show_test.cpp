// The whole show with the built files, on the virtual clock: from the
// start-up to the closing line, every scene in turn, kept in time by our
// own music.
#include <gtest/gtest.h>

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
    // Scene 1 outlasts its fade from black (143 frames for a full colour).
    EXPECT_GE(length[Script_State::Scene_1], 150);
    // The ship is not left hanging: the wait before scene 5 is short.
    EXPECT_LT(length[Script_State::Transition_4_To_5], 60);
    // Scene 5's white-out, about 48 frames.
    EXPECT_NEAR(length[Script_State::Scene_5], 48, 3);
    // The letters bounce on a background that beats: the first channel's
    // level comes up high and falls low again, over and over.
    int beats = 0;
    bool high = false;
    for (const auto& r : clock.refreshes) {
        if (r.state != Script_State::Scene_7) continue;
        if (!high && r.level >= 48) {
            high = true;
            ++beats;
        } else if (high && r.level <= 24) {
            high = false;
        }
    }
    EXPECT_GT(beats, 100);
    // The show ends when order 19 sounds.
    ASSERT_FALSE(clock.refreshes.empty());
    EXPECT_EQ(clock.refreshes.back().state, Script_State::Ending);
    EXPECT_EQ(clock.refreshes.back().sounding & 0xFF, 18);
    EXPECT_EQ(show.demo->pc.sound_card.queries.Sounding_Order.load() & 0xFF, 19);
    EXPECT_GT(clock.refreshes.size(), 90u * 60);
    EXPECT_LT(clock.refreshes.size(), 150u * 60);
}

}  // namespace
}  // namespace zdemo
