// The message table and the ways a failure ends the run.
#include <array>

#include "driver/demo.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

// Every text ends with '$'; those that end a line carry their own CR LF.
constexpr std::array<const char*, static_cast<std::size_t>(Message::Count_)> Message_Table = {
    "$",
    "I refuse to work just because.$",
    "Error reading from file. Competent error handler not implemented. Please terminate program and step away "
    "from the keyboard.$",
    "LSEEK Error. Shoot Brask.$",
    "Unexpected EOF. Write your local congressperson.$",
    "Error opening the file.$",
    "Blah... selectors...$",
    "Oog #12 on close.$",
    "Out of points.$",
    "Out of memory. What the heck? When do we use *this*?$",
    "Out of the files and into the directories.$",
    "Holy purple emu, Batman! Those pesky programmers did not make enough elements!\r\n$",
    "Refer_Model could not find specified model.\r\n$",
    "Objreftable_Find_Object could not find the specified object.\r\n$",
    "Allocated $",
    " bytes\r\n$",
    " bytes memory free.\r\n$",
    "The available memory value is unlikely. Available memory will be set to 500k. This is a common problem "
    "under Win 3.1\r\n$",
    // Our own, for data files that the tables have no room for and for
    // models that do not fit their own payload. The DOS version wrote past
    // its tables and buffers here, or drew from outside the model; we refuse
    // the file instead.
    "The data file holds more than 5 models.\r\n$",
    "The data file's models do not fit in 500,000 bytes.\r\n$",
    "The data file holds more than 10 objects.\r\n$",
    "An object entry of the data file is longer than 32 bytes.\r\n$",
    "The data file's palette record is longer than 17,152 bytes.\r\n$",
    "A model of the data file does not fit its size or names a point it lacks.\r\n$",
};

}  // namespace

const char* Message_Text(Message m) {
    const auto i = static_cast<std::size_t>(m);
    return i < Message_Table.size() ? Message_Table[i] : Message_Table[0];
}

void Show_Message(Demo& d, Message m) {
    if (Get_Video_Mode(d) == Text_Mode) {
        Print_Text(d, Message_Text(m));
        Read_Key(d);
        return;
    }
    Set_Video_Mode(d, Text_Mode);
    Print_Text(d, Message_Text(m));
    Read_Key(d);
    if (d.platform.Set_Show_Mode) d.platform.Set_Show_Mode(d);
}

void Fatal_Error(Demo& d, Message m) {
    Show_Message(d, m);
    Common_Exit(d);
}

void Exit_With_Message(Demo& d) {
    Show_Message(d, d.platform.Pending_Message);
    Exit_After_Key(d);
}

void Exit_After_Key(Demo& d) {
    Read_Key(d);
    Common_Exit(d);
}

void Common_Exit(Demo&) {
    // Abandon whatever is in progress, at whatever depth: Demo_Main catches
    // this and runs the remaining steps.
    throw Exit_Unwind{};
}

}  // namespace zdemo
