#include "moments.h"

#include "pc/wrap.h"

namespace zdemo::testing {

namespace {

using namespace std::chrono_literals;

const std::string Closing(Closing_Line);
const std::string Path_Line = "Data file: FAULTS.DAT";

std::string Loaded(const Demo_Files& f) { return Start_Up_Lines(f.module, "faults") + Path_Line; }

// An order that holds a state for longer than any test waits.
constexpr double Hold = 30;
constexpr double Short = 0.06;

}  // namespace

Moment Start_Up_Moment() {
    // 3,000 entries past the end of the file, two EOF messages each (one
    // per pass), 288,000 bytes of them: far more than a pipe holds. Read as
    // in the bad-file table, none of them loads anything.
    constexpr int Extra_Entries = 3000;
    Moment m{"start-up", Default_Files({Hold, Hold, Hold}), {}, {}, {}, true};
    Bytes& data = m.files.data_file;
    Put_U16(data.data() + 4, static_cast<std::uint16_t>(Get_U16(data.data() + 4) + Extra_Entries));
    m.reach = [](Running_Program& p) {
        // Nothing of the output is read, so the program sleeps in a write.
        return p.Wait_Until_Asleep(300ms, 0ms, 30s) && p.Out().empty();
    };
    std::string eofs;
    for (int i = 0; i < 2 * Extra_Entries; ++i) eofs += Printed(Message::Unexpected_Eof);
    m.expected_out = Loaded(m.files) + eofs + Closing;
    return m;
}

Moment Text_Message_Moment() {
    Moment m{"text-mode message", Default_Files({Hold}), {"--keys", "60"}, {}, {}};
    tools::Data_File_Writer w;
    w.Add_Object("rp", {}, "nothing");
    m.files.data_file = w.Bytes();
    const std::string message = Printed(Message::Model_Not_Found);
    m.reach = [message](Running_Program& p) { return p.Wait_For_Output(message, 30s); };
    m.expected_out = Loaded(m.files) + message + Closing;
    return m;
}

Moment Mode_X_Message_Moment() {
    Moment m{"Mode-X message", Default_Files({Hold}), {"--keys", "60"}, {}, {}};
    m.files.sky.clear();
    const std::string message = Printed(Message::Unexpected_Eof);
    m.reach = [message](Running_Program& p) { return p.Wait_For_Output(Path_Line + message, 30s); };
    m.expected_out = Loaded(m.files) + message + Closing;
    return m;
}

Moment Music_Wait_Moment() {
    // Scenes 1 and 2 pass in a fifth of a second, scenes 3 and 4 in their
    // frames; then the wait for order 5.
    Moment m{"music wait", Default_Files({Short, Short, Short, Hold, Hold}), {"--fps", "0"}, {}, {}};
    m.reach = [](Running_Program& p) { return p.Wait_For_Output(Path_Line, 30s) && p.Wait_Until_Asleep(300ms, 0ms, 30s); };
    m.expected_out = Loaded(m.files) + Closing;
    return m;
}

Moment Frames_Moment() {
    Moment m{"frames", Default_Files({Hold, Hold, Hold}), {"--fps", "0"}, {}, {}};
    m.reach = [](Running_Program& p) {
        // Unpaced frames never sleep: the main thread is seen running.
        return p.Wait_For_Output(Path_Line, 30s) && p.Seen_Running(2s);
    };
    m.expected_out = Loaded(m.files) + Closing;
    return m;
}

Moment Ending_Moment() {
    // Orders 0 to 15 pass quickly, 16 gives scenes 3 to 7 their time, 17
    // ends scene 7, and in 18 the ending waits for 19.
    std::vector<double> orders(20, Short);
    orders[16] = 3;
    orders[17] = 0.3;
    orders[18] = Hold;
    double until_18 = 0;
    for (int i = 0; i < 18; ++i) until_18 += orders[static_cast<std::size_t>(i)];
    Moment m{"ending", Default_Files(orders), {"--fps", "0"}, {}, {}};
    const auto not_before = std::chrono::milliseconds(static_cast<int>(until_18 * 1000) + 300);
    m.reach = [not_before](Running_Program& p) {
        return p.Wait_For_Output(Path_Line, 30s) && p.Wait_Until_Asleep(300ms, not_before, 30s);
    };
    m.expected_out = Loaded(m.files) + Closing;
    return m;
}

std::vector<Moment> All_Moments() {
    return {Start_Up_Moment(), Text_Message_Moment(), Mode_X_Message_Moment(),
            Music_Wait_Moment(), Frames_Moment(), Ending_Moment()};
}

}  // namespace zdemo::testing
