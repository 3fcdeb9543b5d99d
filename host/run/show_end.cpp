#include "host/run/show_end.h"

#include <array>

#include "driver/demo.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

constexpr std::string_view Closing_Line = "Greets to Morsk and Valti / Ulvane. Thank you for Pmode and Starplay.";

// The texts after which the run ends: the table's fatal messages and the
// three that the start-up prints without the table.
constexpr std::array Fatal_Messages = {
    Message::Refuse_To_Work,  Message::Lseek_Error,    Message::Error_Opening,      Message::Selectors,
    Message::Close_Error,     Message::Out_Of_Points,  Message::Out_Of_Memory,      Message::Out_Of_Files,
    Message::Out_Of_Slots,    Message::Model_Not_Found, Message::Object_Not_Found,  Message::Too_Many_Models,
    Message::Models_Too_Large, Message::Too_Many_Objects, Message::Object_Payload_Too_Large,
    Message::Palette_Record_Too_Large, Message::Bad_Model,
};
constexpr std::array<std::string_view, 3> Start_Up_Texts = {"Starplayer failed to init.", "S3M did not load.",
                                                            "Data file path too long."};

std::string_view Without_Line_End(std::string_view text) {
    if (text.ends_with("\r\n")) text.remove_suffix(2);
    return text;
}

}  // namespace

std::string Ending_Message(std::string_view transcript) {
    if (!transcript.ends_with(Closing_Line)) return {};
    // The start-up texts carry a line end of their own; the table's texts
    // end where their own bytes say.
    const std::string_view before = transcript.substr(0, transcript.size() - Closing_Line.size());
    for (const Message m : Fatal_Messages) {
        std::string_view text = Message_Text(m);
        text.remove_suffix(1);  // the '$'
        if (before.ends_with(text)) return std::string(Without_Line_End(text));
    }
    const std::string_view line = Without_Line_End(before);
    if (line.size() == before.size()) return {};
    for (const std::string_view text : Start_Up_Texts)
        if (line.ends_with(text)) return std::string(text);
    return {};
}

Show_End How_The_Show_Ended(const Demo& d, bool key_seen) {
    if (d.pc.end_requested) return Show_End::End_Request;
    if (d.driver.state == Script_State::Ending && !key_seen) return Show_End::Natural;
    if (!Ending_Message(d.pc.console.transcript).empty()) return Show_End::Own_Message;
    return key_seen ? Show_End::Key : Show_End::By_Itself;
}

}  // namespace zdemo
