#include "pc/pc.h"

namespace zdemo {

void Console::Write(std::uint8_t byte) {
    transcript.push_back(static_cast<char>(byte));
    switch (byte) {
    case '\r':
        cursor_col = 0;
        return;
    case '\n':
        ++cursor_row;
        break;
    case 0x07:  // the bell sounds and prints nothing
        return;
    case 0x08:  // backspace moves the cursor left without erasing
        if (cursor_col > 0) --cursor_col;
        return;
    default:
        screen[static_cast<std::size_t>(cursor_row * Text_Columns + cursor_col)] = byte;
        if (++cursor_col == Text_Columns) {
            cursor_col = 0;
            ++cursor_row;
        }
        break;
    }
    if (cursor_row == Text_Rows) {
        // Scroll up one line; the new bottom line is blank.
        for (int i = 0; i < (Text_Rows - 1) * Text_Columns; ++i)
            screen[static_cast<std::size_t>(i)] = screen[static_cast<std::size_t>(i + Text_Columns)];
        for (int i = (Text_Rows - 1) * Text_Columns; i < Text_Rows * Text_Columns; ++i)
            screen[static_cast<std::size_t>(i)] = ' ';
        cursor_row = Text_Rows - 1;
    }
}

void Console::Clear_Screen() {
    screen.fill(' ');
    cursor_row = 0;
    cursor_col = 0;
}

std::string Console::Screen_Row(int row) const {
    return std::string(reinterpret_cast<const char*>(screen.data()) + row * Text_Columns, Text_Columns);
}

}  // namespace zdemo
