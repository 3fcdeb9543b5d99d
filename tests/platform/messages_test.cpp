// The message table, Show_Message and the fatal paths.
#include <gtest/gtest.h>


#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Seconds;
using testing::Show;

// Every message as the show prints it: Show_Message in text mode puts these
// bytes on the console and nothing else (not the '$' that ends each text).
// The first seventeen are the original's texts; the rest are ours, for data
// files beyond the tables' room and models that do not fit their payload.
TEST(Message_Table, EveryMessageIsPrintedByteForByte) {
    struct Case {
        Message message;
        const char* printed;
    };
    const Case cases[] = {
        {Message::Refuse_To_Work, "I refuse to work just because."},
        {Message::Read_Error,
         "Error reading from file. Competent error handler not implemented. Please terminate program and step away "
         "from the keyboard."},
        {Message::Lseek_Error, "LSEEK Error. Shoot Brask."},
        {Message::Unexpected_Eof, "Unexpected EOF. Write your local congressperson."},
        {Message::Error_Opening, "Error opening the file."},
        {Message::Selectors, "Blah... selectors..."},
        {Message::Close_Error, "Oog #12 on close."},
        {Message::Out_Of_Points, "Out of points."},
        {Message::Out_Of_Memory, "Out of memory. What the heck? When do we use *this*?"},
        {Message::Out_Of_Files, "Out of the files and into the directories."},
        {Message::Out_Of_Slots, "Holy purple emu, Batman! Those pesky programmers did not make enough elements!\r\n"},
        {Message::Model_Not_Found, "Refer_Model could not find specified model.\r\n"},
        {Message::Object_Not_Found, "Objreftable_Find_Object could not find the specified object.\r\n"},
        {Message::Allocated, "Allocated "},
        {Message::Bytes, " bytes\r\n"},
        {Message::Bytes_Memory_Free, " bytes memory free.\r\n"},
        {Message::Unlikely,
         "The available memory value is unlikely. Available memory will be set to 500k. This is a common problem "
         "under Win 3.1\r\n"},
        {Message::Too_Many_Models, "The data file holds more than 5 models.\r\n"},
        {Message::Models_Too_Large, "The data file's models do not fit in 500,000 bytes.\r\n"},
        {Message::Too_Many_Objects, "The data file holds more than 10 objects.\r\n"},
        {Message::Object_Payload_Too_Large, "An object entry of the data file is longer than 32 bytes.\r\n"},
        {Message::Palette_Record_Too_Large, "The data file's palette record is longer than 17,152 bytes.\r\n"},
        {Message::Bad_Model, "A model of the data file does not fit its size or names a point it lacks.\r\n"},
    };
    // One flag for each message number. The table is written by hand, so a message added to the
    // enumeration without a row here would otherwise go unnoticed.
    bool seen[static_cast<std::size_t>(Message::Count_)] = {};
    for (const Case& c : cases) {
        // A fresh show for each message, so the transcript holds that message alone. Its one key,
        // at 1 s, ends the wait that Show_Message makes in text mode.
        Show s({Seconds(1)});
        Show_Message(s.d(), c.message);
        EXPECT_EQ(s.Transcript(), c.printed) << static_cast<int>(c.message);
        seen[static_cast<std::size_t>(c.message)] = true;
    }
    // Counting starts at 1 because Message::None has no row in the table; it is tried by itself
    // below. Together the two checks cover the whole enumeration up to Count_.
    for (int m = 1; m < static_cast<int>(Message::Count_); ++m) EXPECT_TRUE(seen[m]) << "message " << m << " not printed";
    // The empty message prints nothing.
    Show s({Seconds(1)});
    Show_Message(s.d(), Message::None);
    EXPECT_EQ(s.Transcript(), "");
}

TEST(Show_Message, InTextModePrintsOnTheCurrentLineAndWaitsForAKey) {
    // The key comes at 2 s, so a clock that reads exactly 2 s afterwards shows that the call
    // waited and then returned on that key.
    Show s({Seconds(2)});
    Print_Text(s.d(), "Data file: x.dat$");
    Show_Message(s.d(), Message::Error_Opening);
    // The two texts run together: Show_Message adds no line break of its own before the message,
    // and neither '$' is printed.
    EXPECT_EQ(s.Transcript(), "Data file: x.datError opening the file.");
    EXPECT_EQ(s.clock->Now(), Seconds(2));  // it waited for the key
    EXPECT_EQ(Get_Video_Mode(s.d()), Text_Mode);
}

TEST(Show_Message, FromThePlanarDisplayGoesToTextAndBack) {
    Show s({Seconds(1)});
    Set_Mode_X(s.d());
    // The transcript keeps these seven characters although the screen is cleared later, so the
    // check below skips them with substr(7).
    Print_Text(s.d(), "earlier$");
    Show_Message(s.d(), Message::Unexpected_Eof);
    EXPECT_EQ(s.clock->Now(), Seconds(1));
    // The message stood at the top left of a cleared text screen...
    EXPECT_EQ(s.pc->console.transcript.substr(7), "Unexpected EOF. Write your local congressperson.");
    // ...and the graphics display is back, in its default colours.
    EXPECT_NE(s.pc->vga.Kind(), Display_Kind::Text);
    // The whole palette is compared, so a return to graphics that left even one colour of the text
    // screen behind would fail here.
    EXPECT_EQ(s.pc->vga.dac, Default_Vga_Palette());
}

TEST(Show_Message, TextScreenShowsTheMessageAtTheTopLeft) {
    // Watch the screen while the key is awaited: the message is there alone.
    struct Watch : Virtual_Clock {
        explicit Watch(std::vector<Sample_Time> k) : Virtual_Clock(std::move(k)) {}
        std::string row0;
        // Each refresh in text mode overwrites row0, and refreshes in graphics leave it alone.
        // After Show_Message has gone back to graphics, row0 therefore still holds the last text
        // screen that was shown.
        void On_Refresh(Pc& pc, std::int64_t) override {
            if (pc.vga.Kind() == Display_Kind::Text) row0 = pc.console.Screen_Row(0);
        }
    };
    Show s;
    Watch w({Seconds(1)});
    // The show was made without keys. The key at 1 s comes from this clock, which must be in place
    // before Show_Message starts to wait.
    s.pc->host = &w;
    Set_Mode_X(s.d());
    Print_Text(s.d(), "before$");
    Show_Message(s.d(), Message::Lseek_Error);
    // The message is 25 characters long; the 26th compared is the blank after it, so nothing may
    // follow it directly. Text left over from before at the start of the row would also fail.
    EXPECT_EQ(w.row0.substr(0, 26), "LSEEK Error. Shoot Brask. ");
}

TEST(Show_Message, InTextModeTheEarlierLinesStayOnTheScreen) {
    // The screen as it stands while the key is awaited.
    struct Watch : Virtual_Clock {
        explicit Watch(std::vector<Sample_Time> k) : Virtual_Clock(std::move(k)) {}
        std::vector<std::string> rows;
        void On_Refresh(Pc& pc, std::int64_t) override {
            // Only the first text refresh is kept. It falls while the key is awaited, and later
            // ones must not replace the picture or add more rows.
            if (!rows.empty() || pc.vga.Kind() != Display_Kind::Text) return;
            for (int r = 0; r < 4; ++r) rows.push_back(pc.console.Screen_Row(r));
        }
    };
    Show s;
    Watch w({Seconds(1)});
    s.pc->host = &w;
    Print_Text(s.d(), "Card type: 2\r\nAbout to load data.\r\nData file: x.dat$");
    Show_Message(s.d(), Message::Error_Opening);
    // This has to stop the test, since row() below indexes w.rows without checking its size.
    ASSERT_EQ(w.rows.size(), 4u) << "no refresh while the key was awaited";
    // Gives a row without the blanks that fill it out to the screen's width, so it can be compared
    // with the bare text.
    auto row = [&](std::size_t r) {
        std::string t = w.rows[r];
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    EXPECT_EQ(row(0), "Card type: 2");
    EXPECT_EQ(row(1), "About to load data.");
    EXPECT_EQ(row(2), "Data file: x.datError opening the file.");
    EXPECT_EQ(row(3), "");
    // The message has no line end, so the cursor stays on the row it was printed on, the third
    // counting from 0.
    EXPECT_EQ(s.pc->console.cursor_row, 2);
}

TEST(Fatal_Error, ShowsTheMessageThenLeavesThroughCommonExit) {
    Show s;
    // The exit comes back here as a result instead of ending the test program, so the transcript
    // can still be read afterwards.
    EXPECT_TRUE(Exits([&] { Fatal_Error(s.d(), Message::Selectors); }));
    EXPECT_EQ(s.Transcript(), "Blah... selectors...");
}

TEST(Exit_With_Message, TakesTwoKeys) {
    Show s({Seconds(1), Seconds(3)});
    // Exit_With_Message takes no message as an argument: it shows the one left pending here.
    s.d().platform.Pending_Message = Message::Out_Of_Points;
    EXPECT_TRUE(Exits([&] { Exit_With_Message(s.d()); }));
    // A clock at 3 s, not 1 s, shows that the second key was waited for as well.
    EXPECT_EQ(s.clock->Now(), Seconds(3));
    EXPECT_EQ(s.Transcript(), "Out of points.");
}

TEST(Exit_After_Key, ReadsTheKeyThatEndsTheShow) {
    // Both keys are there from time 0. One must be left at the end: two would mean the key was
    // only looked at, none that the keyboard was drained.
    Show s({0, 0});
    EXPECT_TRUE(Exits([&] { Exit_After_Key(s.d()); }));
    EXPECT_EQ(s.pc->keyboard.count, 1);
}

}  // namespace
}  // namespace zdemo
