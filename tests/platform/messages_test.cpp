// The message table, Show_Message and the fatal paths.
#include <gtest/gtest.h>

#include <cstring>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Seconds;
using testing::Show;

// Compares the message texts with their expected wording, then follows a message to the screen and
// the fatal paths out of the show. Keys are scripted by time, so the clock's reading after a call
// tells which key it waited for. What the screen holds during such a wait is gone or changed
// later, so two tests put their own Watch clock in as host and copy the rows at a refresh. The
// calls that do not return run inside Exits. Text cuts a message at its dollar, which has to be
// there, since strchr's result ends the string.
std::string Text(Message m) {
    const char* t = Message_Text(m);
    return std::string(t, std::strchr(t, '$'));
}

TEST(Message_Table, HoldsEveryTextByteForByte) {
    EXPECT_EQ(Text(Message::Refuse_To_Work), "I refuse to work just because.");
    EXPECT_EQ(Text(Message::Read_Error),
              "Error reading from file. Competent error handler not implemented. Please terminate program and step "
              "away from the keyboard.");
    EXPECT_EQ(Text(Message::Lseek_Error), "LSEEK Error. Shoot Brask.");
    EXPECT_EQ(Text(Message::Unexpected_Eof), "Unexpected EOF. Write your local congressperson.");
    EXPECT_EQ(Text(Message::Error_Opening), "Error opening the file.");
    EXPECT_EQ(Text(Message::Selectors), "Blah... selectors...");
    EXPECT_EQ(Text(Message::Close_Error), "Oog #12 on close.");
    EXPECT_EQ(Text(Message::Out_Of_Points), "Out of points.");
    EXPECT_EQ(Text(Message::Out_Of_Memory), "Out of memory. What the heck? When do we use *this*?");
    EXPECT_EQ(Text(Message::Out_Of_Files), "Out of the files and into the directories.");
    EXPECT_EQ(Text(Message::Out_Of_Slots),
              "Holy purple emu, Batman! Those pesky programmers did not make enough elements!\r\n");
    EXPECT_EQ(Text(Message::Model_Not_Found), "Refer_Model could not find specified model.\r\n");
    EXPECT_EQ(Text(Message::Object_Not_Found), "Objreftable_Find_Object could not find the specified object.\r\n");
    EXPECT_EQ(Text(Message::Allocated), "Allocated ");
    EXPECT_EQ(Text(Message::Bytes), " bytes\r\n");
    EXPECT_EQ(Text(Message::Bytes_Memory_Free), " bytes memory free.\r\n");
    EXPECT_EQ(Text(Message::Unlikely),
              "The available memory value is unlikely. Available memory will be set to 500k. This is a common "
              "problem under Win 3.1\r\n");
    // Print_Text stops at the dollar, so every message needs one. The loop starts at 1 and leaves
    // value 0 out.
    for (int m = 1; m < static_cast<int>(Message::Count_); ++m)
        EXPECT_NE(std::strchr(Message_Text(static_cast<Message>(m)), '$'), nullptr) << m;
}

TEST(Show_Message, InTextModePrintsOnTheCurrentLineAndWaitsForAKey) {
    Show s({Seconds(2)});
    Print_Text(s.d(), "Data file: x.dat$");
    Show_Message(s.d(), Message::Error_Opening);
    // No line break comes between the two texts: the message carries on where the cursor stood.
    EXPECT_EQ(s.Transcript(), "Data file: x.datError opening the file.");
    EXPECT_EQ(s.clock->Now(), Seconds(2));  // it waited for the key
    EXPECT_EQ(Get_Video_Mode(s.d()), Text_Mode);
}

TEST(Show_Message, FromThePlanarDisplayGoesToTextAndBack) {
    Show s({Seconds(1)});
    Set_Mode_X(s.d());
    Print_Text(s.d(), "earlier$");
    Show_Message(s.d(), Message::Unexpected_Eof);
    EXPECT_EQ(s.clock->Now(), Seconds(1));
    // The message stood at the top left of a cleared text screen...
    EXPECT_EQ(s.pc->console.transcript.substr(7), "Unexpected EOF. Write your local congressperson.");
    // ...and the graphics display is back, in its default colours.
    EXPECT_NE(s.pc->vga.Kind(), Display_Kind::Text);
    EXPECT_EQ(s.pc->vga.dac, Default_Vga_Palette());
}

TEST(Show_Message, TextScreenShowsTheMessageAtTheTopLeft) {
    // Watch the screen while the key is awaited: the message is there alone.
    struct Watch : Virtual_Clock {
        explicit Watch(std::vector<Sample_Time> k) : Virtual_Clock(std::move(k)) {}
        std::string row0;
        void On_Refresh(Pc& pc, std::int64_t) override {
            // Refreshes in graphics mode are ignored, so row0 still holds the last text screen
            // after the display has gone back.
            if (pc.vga.Kind() == Display_Kind::Text) row0 = pc.console.Screen_Row(0);
        }
    };
    Show s;
    Watch w({Seconds(1)});
    // The watching clock takes over as host before the message is shown, as the wait for the key
    // must run on it for the refreshes to be seen.
    s.pc->host = &w;
    Set_Mode_X(s.d());
    Print_Text(s.d(), "before$");
    Show_Message(s.d(), Message::Lseek_Error);
    // The message has 25 characters; the 26th must be blank. Had the screen not been cleared and
    // the cursor sent home, the row would begin with "before".
    EXPECT_EQ(w.row0.substr(0, 26), "LSEEK Error. Shoot Brask. ");
}

TEST(Show_Message, InTextModeTheEarlierLinesStayOnTheScreen) {
    // The screen as it stands while the key is awaited.
    struct Watch : Virtual_Clock {
        explicit Watch(std::vector<Sample_Time> k) : Virtual_Clock(std::move(k)) {}
        std::vector<std::string> rows;
        void On_Refresh(Pc& pc, std::int64_t) override {
            // Only the first refresh in text mode is kept; once rows is filled, later ones return
            // here.
            if (!rows.empty() || pc.vga.Kind() != Display_Kind::Text) return;
            // Three printed lines and the one below them, which must stay empty.
            for (int r = 0; r < 4; ++r) rows.push_back(pc.console.Screen_Row(r));
        }
    };
    Show s;
    Watch w({Seconds(1)});
    s.pc->host = &w;
    Print_Text(s.d(), "Card type: 2\r\nAbout to load data.\r\nData file: x.dat$");
    Show_Message(s.d(), Message::Error_Opening);
    // This has to stop the test, as the lambda below indexes rows without a check.
    ASSERT_EQ(w.rows.size(), 4u) << "no refresh while the key was awaited";
    auto row = [&](std::size_t r) {
        // Works on a copy and drops the blanks that pad a screen row to 80 columns.
        std::string t = w.rows[r];
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    };
    EXPECT_EQ(row(0), "Card type: 2");
    EXPECT_EQ(row(1), "About to load data.");
    EXPECT_EQ(row(2), "Data file: x.datError opening the file.");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(s.pc->console.cursor_row, 2);
}

TEST(Fatal_Error, ShowsTheMessageThenLeavesThroughCommonExit) {
    // No key is scripted. A read with none left returns at once, so the call cannot hang here.
    Show s;
    EXPECT_TRUE(Exits([&] { Fatal_Error(s.d(), Message::Selectors); }));
    EXPECT_EQ(s.Transcript(), "Blah... selectors...");
}

TEST(Exit_With_Message, TakesTwoKeys) {
    Show s({Seconds(1), Seconds(3)});
    // Exit_With_Message is given no message of its own, so the pending one has to be set before
    // the call.
    s.d().platform.Pending_Message = Message::Out_Of_Points;
    EXPECT_TRUE(Exits([&] { Exit_With_Message(s.d()); }));
    // The clock stands at the second key's time, so the first key alone did not end the show.
    EXPECT_EQ(s.clock->Now(), Seconds(3));
    EXPECT_EQ(s.Transcript(), "Out of points.");
}

TEST(Exit_After_Key, ReadsTheKeyThatEndsTheShow) {
    // Both keys are due at time 0. One is read and the other must still be in the buffer at the
    // end.
    Show s({0, 0});
    EXPECT_TRUE(Exits([&] { Exit_After_Key(s.d()); }));
    EXPECT_EQ(s.pc->keyboard.count, 1);
}

}  // namespace
}  // namespace zdemo
