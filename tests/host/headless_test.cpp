// The headless real-time host: sleeps that hit their deadlines without
// spinning, scripted keys, terminal keys, end signals, console output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "host/realtime/headless_host.h"
#include "host/run/signals.h"
#include "host/run/terminal.h"
#include "support/terminal.h"

namespace zdemo {
namespace {

// Drives the real-time host against the real clock, with time counted in audio sample frames, and
// checks pacing, keys, signals, console output and the sound card. A Machine wires a Pc to a
// Headless_Host; tests act through either and then compare Now() with bounds. Lower bounds are
// strict, while upper bounds leave slack for a busy computer or are measured around the call. The
// terminal tests feed keys through a pseudo-terminal, whose raw mode must be undone after each
// test.
double Thread_Cpu_Seconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Owns both halves of one machine. The Pc keeps a bare pointer to the host, so the two must live
// and die together; keys_fd -1 means that no terminal supplies keys.
struct Machine {
    explicit Machine(Realtime_Settings settings = Quiet(), int keys_fd = -1)
        : pc(std::make_unique<Pc>()), host(std::make_unique<Headless_Host>(std::move(settings), keys_fd)) {
        pc->host = host.get();
    }
    static Realtime_Settings Quiet() {
        Realtime_Settings s;
        s.console_fd = -1;
        return s;
    }
    std::unique_ptr<Pc> pc;
    std::unique_ptr<Headless_Host> host;
};

TEST(Headless_Host, FramesMeetTheirDeadlinesWithoutDriftOrSpinning) {
    Machine m;
    // At 60 frames a second, 800 sample frames each make a rate of 48000, so the 30 frames below
    // last 24000 sample frames, or half a second.
    m.pc->fps = 60;
    const double cpu_before = Thread_Cpu_Seconds();
    const Sample_Time start = m.host->Now();
    constexpr int Frames = 30;
    for (int i = 0; i < Frames; ++i) m.pc->Pay_Frame();
    const Sample_Time end = m.host->Now();
    const double cpu = Thread_Cpu_Seconds() - cpu_before;
    // The first frame starts the run; each of the 30 costs 800 sample frames.
    EXPECT_GE(end - start, Frames * 800);
    // A tenth of a second of slack for the whole run, not per frame: lateness that added up from
    // frame to frame would use it up.
    EXPECT_LT(end - start, Frames * 800 + Audio_Rate_Hz / 10);
    // Half a second of frames that do nothing: asleep nearly all of it.
    EXPECT_LT(cpu, 0.1);
}

TEST(Headless_Host, SleepWakesNoEarlierThanAsked) {
    Machine m;
    // From about 21 microseconds to 100 ms at 48000 Hz, so that very short sleeps are held to the
    // rule as well.
    for (Sample_Time step : {1, 48, 480, 4800}) {
        const Sample_Time target = m.host->Now() + step;
        m.host->Sleep_Until(*m.pc, target);
        EXPECT_GE(m.host->Now(), target) << step;
    }
}

TEST(Headless_Host, NoKeyCanComeSoWaitReturnsAtOnce) {
    Machine m;
    EXPECT_FALSE(m.host->Wait_For_Key(*m.pc));
    EXPECT_EQ(m.pc->Read_Key(), 0);  // the BIOS read returns at once
    EXPECT_LT(m.host->Now(), Audio_Rate_Hz / 10);
}

TEST(Headless_Host, ScriptedKeysArriveAtTheirTimes) {
    Realtime_Settings s = Machine::Quiet();
    s.key_times = {Audio_Rate_Hz / 5, Audio_Rate_Hz / 10};  // given out of order
    Machine m(s);
    // Holds only while less than a tenth of a second has passed since the host began, so nothing
    // slow belongs before this line.
    EXPECT_FALSE(m.pc->Key_Waiting());
    EXPECT_EQ(m.pc->Read_Key(), Scripted_Keystroke);
    EXPECT_GE(m.host->Now(), Audio_Rate_Hz / 10);
    // Arriving before the later time proves that the earlier key came first, although it stands
    // second in the list.
    EXPECT_LT(m.host->Now(), Audio_Rate_Hz / 5);
    EXPECT_FALSE(m.pc->Key_Waiting());
    m.host->Sleep_Until(*m.pc, Audio_Rate_Hz / 5);
    EXPECT_TRUE(m.pc->Key_Waiting());
    EXPECT_EQ(m.pc->Read_Key(), Scripted_Keystroke);
    // Both scripted keys are used up and there is no terminal, so the wait reports that nothing
    // can come instead of blocking.
    EXPECT_FALSE(m.host->Wait_For_Key(*m.pc));
}

// The signal is taken within a hold, as a capture takes it: when the hold
// goes, the signal is forgotten, for the tests that follow.
TEST(Headless_Host, AnEndSignalEndsEveryWait) {
    {
        End_Signal_Hold hold;
        Realtime_Settings s = Machine::Quiet();
        s.key_times = {Audio_Rate_Hz * 3600};
        Machine m(s);
        raise(SIGTERM);
        EXPECT_TRUE(m.pc->Key_Waiting());
        EXPECT_TRUE(m.pc->end_requested);
        EXPECT_TRUE(m.host->Wait_For_Key(*m.pc));
        EXPECT_EQ(m.pc->Read_Key(), 0);
        m.host->Sleep_Until(*m.pc, Audio_Rate_Hz * 3600);
        EXPECT_LT(m.host->Now(), Audio_Rate_Hz);
    }
    EXPECT_FALSE(End_Signal_Received());
}

TEST(Headless_Host, ConsoleBytesGoOutAsPrinted) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Realtime_Settings s;
    s.console_fd = fds[1];
    Machine m(s);
    for (char c : std::string("Card type:\r\n\x07x")) m.pc->console.Write(static_cast<std::uint8_t>(c));
    // Asking for a key is what sends the printed bytes out here; no frame is paid and no sleep is
    // made.
    m.pc->Key_Waiting();
    EXPECT_TRUE(m.pc->console.Unflushed().empty());
    // The write end has to be closed before reading, or the loop below would block for more bytes
    // instead of seeing the end of the pipe.
    close(fds[1]);
    std::string got;
    char buffer[64];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "Card type:\r\n\x07x");
}

// Counts the frames pulled from it.
class Counting_Source : public Audio_Source {
public:
    // The buffer is interleaved stereo, so one frame is two samples, while the count goes up by
    // frames.
    void Render(std::int16_t* stereo, int frames) override {
        std::fill_n(stereo, 2 * frames, std::int16_t{0});
        pulled += frames;
    }
    Sample_Time Next_Tick_Start() const override { return pulled.load(); }
    // Atomic because the card pulls from another thread while the test reads the count.
    std::atomic<std::int64_t> pulled{0};
};

// How many sample frames of wall time passed while f ran, at most.
template <typename F>
Sample_Time Wall_Samples_Of(F f) {
    const auto before = std::chrono::steady_clock::now();
    f();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
    // The division rounds down, so 1 is added to keep the result an upper bound: 10 ms gives 480 +
    // 1 at 48000 Hz.
    return ns * Audio_Rate_Hz / 1000000000 + 1;
}

TEST(Realtime_Host, HeldTimeStandsStillAndGoesOnFromWhereItStood) {
    Machine m;
    m.host->Sleep_Until(*m.pc, Audio_Rate_Hz / 20);
    m.host->Hold_Time();
    const Sample_Time held = m.host->Now();
    ASSERT_GE(held, Audio_Rate_Hz / 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(m.host->Now(), held);
    Sample_Time after = 0;
    // Time goes on from where it stood, by no more than the time since.
    const Sample_Time since = Wall_Samples_Of([&] {
        m.host->Release_Time();
        after = m.host->Now();
    });
    EXPECT_GE(after, held);
    EXPECT_LE(after - held, since);
    // And the deadlines move with it: a sleep to a moment after the pause
    // still waits for it.
    const Sample_Time slept = Wall_Samples_Of([&] { m.host->Sleep_Until(*m.pc, after + Audio_Rate_Hz / 10); });
    EXPECT_GE(m.host->Now(), after + Audio_Rate_Hz / 10);
    // The pause of 150 ms is longer than this 100 ms sleep, so a deadline that had not moved would
    // already be past and the sleep would return at once. The bound allows 10 ms of tolerance,
    // asking for 90 ms.
    EXPECT_GE(slept, Audio_Rate_Hz / 10 - Audio_Rate_Hz / 100);
}

TEST(Realtime_Host, HeldTimeStopsTheSoundCardAndTheReleaseStartsItAgain) {
    Realtime_Settings s = Machine::Quiet();
    s.no_sound = true;  // the silent card pulls at real-time pace
    Machine m(s);
    Counting_Source source;
    ASSERT_TRUE(m.host->Open_Audio(source));
    const auto wait_for_pulls = [&](std::int64_t more_than) {
        // Polls for up to 500 times 10 ms, about five seconds, and returns as soon as the count
        // has passed the mark.
        for (int i = 0; i < 500 && source.pulled.load() <= more_than; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return source.pulled.load() > more_than;
    };
    ASSERT_TRUE(wait_for_pulls(0));
    m.host->Hold_Time();
    // Read after Hold_Time returns; the equality below therefore requires that no pull is still
    // running by then.
    const std::int64_t at_hold = source.pulled.load();
    EXPECT_FALSE(m.host->Audio().Is_Open());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(source.pulled.load(), at_hold);
    m.host->Release_Time();
    EXPECT_TRUE(m.host->Audio().Is_Open());
    EXPECT_TRUE(wait_for_pulls(at_hold));
    // The source was declared after the Machine and is destroyed before it, so the card must stop
    // pulling while the source still exists.
    m.host->Close_Audio();
}

TEST(Realtime_Host, RestartCountsTimeOnFromTheMomentAndItsKeysWithIt) {
    Realtime_Settings s = Machine::Quiet();
    s.key_times = {Audio_Rate_Hz / 2, 10 * Audio_Rate_Hz + Audio_Rate_Hz / 10};
    Machine m(s);
    Sample_Time now = 0;
    const Sample_Time since = Wall_Samples_Of([&] {
        // A failed ASSERT leaves only the lambda, not the test; now then stays 0 and the next
        // check fails as well.
        ASSERT_TRUE(m.host->Restart_At(10 * Audio_Rate_Hz));
        now = m.host->Now();
    });
    EXPECT_GE(now, 10 * Audio_Rate_Hz);
    EXPECT_LE(now - 10 * Audio_Rate_Hz, since);
    // The key at 0.5 s lies before the moment and never comes; the one at
    // 10.1 s comes at its time.
    m.host->Pump(*m.pc);
    EXPECT_TRUE(m.pc->keyboard.Empty());
    EXPECT_TRUE(m.host->Wait_For_Key(*m.pc));
    EXPECT_GE(m.host->Now(), 10 * Audio_Rate_Hz + Audio_Rate_Hz / 10);
    std::uint16_t key = 0;
    EXPECT_TRUE(m.pc->keyboard.Pop(&key));
    // Exactly one key was queued, so the skipped one did not come along late.
    EXPECT_TRUE(m.pc->keyboard.Empty());
}

class Pseudo_Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(terminal_.Master(), 0);
        ASSERT_GE(terminal_.Slave(), 0);
        master_ = terminal_.Master();
        slave_ = terminal_.Slave();
    }
    // Runs even when a test stops at an ASSERT, and before terminal_ is destroyed, so the slave is
    // still open. It also follows a test that has already restored the terminal itself.
    void TearDown() override { Terminal_Restore(); }
    tcflag_t Local_Flags() const {
        // Asks the terminal directly, so the checks do not rely on what the raw-mode code
        // remembers.
        termios t{};
        tcgetattr(slave_, &t);
        return t.c_lflag;
    }
    testing::Pseudo_Terminal terminal_;
    int master_ = -1;
    int slave_ = -1;
};

TEST_F(Pseudo_Terminal, RawModeWhileRunningAndRestoredAfter) {
    ASSERT_TRUE(Local_Flags() & ICANON);
    ASSERT_TRUE(Terminal_Enter_Raw(slave_));
    EXPECT_FALSE(Local_Flags() & (ICANON | ECHO | ISIG));
    Terminal_Restore();
    EXPECT_TRUE(Local_Flags() & ICANON);
    EXPECT_TRUE(Local_Flags() & ECHO);
    // /dev/null opens but is no terminal, so raw mode has to be refused.
    EXPECT_FALSE(Terminal_Enter_Raw(open("/dev/null", O_RDONLY)));
}

TEST_F(Pseudo_Terminal, KeysComeFromTheTerminal) {
    ASSERT_TRUE(Terminal_Enter_Raw(slave_));
    Machine m(Machine::Quiet(), slave_);
    // A person is there: the wait blocks until a key is typed.
    ASSERT_EQ(write(master_, "q\x1b[A", 4), 4);
    EXPECT_TRUE(m.host->Wait_For_Key(*m.pc));
    // A BIOS keystroke has the scan code in the high byte and the character in the low one: 0x10
    // is the Q key and 0x71 is 'q'. The up arrow below has scan code 0x48 and no character.
    EXPECT_EQ(m.pc->Read_Key(), 0x1071);
    EXPECT_TRUE(m.pc->Key_Waiting());
    EXPECT_EQ(m.pc->Read_Key(), 0x4800);
    // The three bytes ESC [ A made one keystroke, with nothing left over.
    EXPECT_FALSE(m.pc->Key_Waiting());
}

// The pumps right after a wait that found the terminal quiet do not ask it
// again; a key typed then still comes: the next wait sees it at once, and a
// show that runs late on its frames (pumps only, no wait) finds it soon.
TEST_F(Pseudo_Terminal, AKeyTypedAfterAQuietWaitComesAtTheNextWaitOrPump) {
    ASSERT_TRUE(Terminal_Enter_Raw(slave_));
    Machine m(Machine::Quiet(), slave_);
    for (const bool waits : {true, false}) {
        // A frame's wait, with nothing typed.
        m.host->Sleep_Until(*m.pc, m.host->Now() + Audio_Rate_Hz / 100);
        EXPECT_FALSE(m.pc->Key_Waiting()) << waits;
        ASSERT_EQ(write(master_, "a", 1), 1);
        if (waits) {
            m.host->Sleep_Until(*m.pc, m.host->Now() + Audio_Rate_Hz / 100);
            EXPECT_TRUE(m.pc->Key_Waiting()) << "the next frame sees the key";
        } else {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!m.pc->Key_Waiting() && std::chrono::steady_clock::now() < give_up) {
            }
            EXPECT_TRUE(m.pc->Key_Waiting()) << "the pumps alone find the key";
        }
        EXPECT_EQ(m.pc->Read_Key(), 0x1E61) << waits;
        EXPECT_FALSE(m.pc->Key_Waiting()) << waits;
    }
}

TEST_F(Pseudo_Terminal, HungUpTerminalMeansNoKeyCanCome) {
    ASSERT_TRUE(Terminal_Enter_Raw(slave_));
    Machine m(Machine::Quiet(), slave_);
    terminal_.Close_Master();
    // The descriptor is closed, and its number could be given to another file.
    master_ = -1;
    EXPECT_FALSE(m.host->Wait_For_Key(*m.pc));
}

}  // namespace
}  // namespace zdemo
