// Files that cannot be read or that go away while the show runs, through
// the whole show on the virtual clock: each gets its message and the run
// ends with the closing line, without waiting for anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "data/data_rig.h"
#include "fault_show.h"
#include "support/environment.h"

namespace zdemo::testing {
namespace {

const std::string Closing(Closing_Line);

class Resource_Faults : public ::testing::Test {
protected:
    void SetUp() override {
        Scrub_Sound_Card_Settings();
    }
    // Runs the show in the scratch directory on a bounded clock.
    std::string Run(Bounded_Clock& clock) {
        Show s;
        s.pc->host = &clock;
        EXPECT_EQ(s.Run(), 0);
        Close_Pushed_Files(s.d());
        EXPECT_LT(clock.Now(), Bounded_Clock::Limit) << "the run did not end by itself";
        return s.Transcript();
    }
    Scratch_Dir dir;
};

TEST_F(Resource_Faults, AnUnreadableDemoDirectoryEndsTheRunAtTheModule) {
    const Demo_Files files = Default_Files({30});
    Write_Demo_Dir(dir.Path(), files);
    // The music comes first, so the module is the first file that cannot
    // be read: the title cannot be read either (format 0, the blanks stay).
    if (geteuid() == 0) {
        // Permissions do not hold for root: a module that is a directory is
        // as unreadable.
        std::cout << "[ NOTE     ] running as root, where chmod 000 is not enforced: sound.s3m is made a "
                     "directory instead\n";
        std::filesystem::remove(dir.Path() / "sound.s3m");
        std::filesystem::create_directory(dir.Path() / "sound.s3m");
    } else {
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0), 0);
    }
    Bounded_Clock clock;
    const std::string transcript = Run(clock);
    ::chmod(dir.Path().c_str(), 0700);
    EXPECT_EQ(transcript, Card_Lines() + Decimal(0) + "\r\n" + std::string(29, ' ') + "S3M did not load.\r\n" + Closing);
}

TEST_F(Resource_Faults, ADataPathFileThatIsADirectoryCannotBeOpened) {
    // As on DOS, a directory does not open: the open's message (its key
    // wait ends at once) and the end of the run, with no read attempted.
    const Demo_Files files = Default_Files({30});
    Write_Demo_Dir(dir.Path(), files);
    std::filesystem::remove(dir.Path() / "datapath.prf");
    std::filesystem::create_directory(dir.Path() / "datapath.prf");
    Bounded_Clock clock;
    EXPECT_EQ(Run(clock), Start_Up_Lines(files.module, "faults") + Printed(Message::Error_Opening) + Closing);
}

TEST_F(Resource_Faults, AClosingPictureRemovedDuringTheShowEndsTheRunAtTheEnding) {
    // Every order short but the one that scenes 3 to 7 play in.
    std::vector<double> orders(20, 0.1);
    orders[16] = 8;
    const Demo_Files files = Default_Files(orders);
    Write_Demo_Dir(dir.Path(), files);
    // Two seconds in, the show is in its scenes; the picture goes.
    bool removed = false;
    Bounded_Clock clock({}, Seconds(2), [&] { removed = std::filesystem::remove(dir.Path() / "splash.raw"); });
    // The ending's open fails from Mode-X: the message is shown in text
    // mode, its key wait ends at once, and the run ends.
    EXPECT_EQ(Run(clock), Start_Up_Lines(files.module, "faults") + "Data file: FAULTS.DAT" +
                              Printed(Message::Error_Opening) + Closing);
    EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace zdemo::testing
