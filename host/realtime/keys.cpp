#include "host/realtime/keys.h"

#include <array>

namespace zdemo {

namespace {

constexpr std::uint16_t Keystroke(std::uint8_t scan, std::uint8_t ascii) {
    return static_cast<std::uint16_t>((scan << 8) | ascii);
}

// Scan codes of the keys of the main block.
constexpr std::uint8_t Scan_Escape = 0x01;
constexpr std::uint8_t Scan_Backspace = 0x0E;
constexpr std::uint8_t Scan_Tab = 0x0F;
constexpr std::uint8_t Scan_Enter = 0x1C;
constexpr std::uint8_t Scan_Space = 0x39;
constexpr std::uint8_t Scan_F1 = 0x3B;
constexpr std::uint8_t Scan_F11 = 0x85;
constexpr std::uint8_t Scan_F12 = 0x86;
constexpr std::uint8_t Scan_Home = 0x47;
constexpr std::uint8_t Scan_Up = 0x48;
constexpr std::uint8_t Scan_Page_Up = 0x49;
constexpr std::uint8_t Scan_Left = 0x4B;
constexpr std::uint8_t Scan_Right = 0x4D;
constexpr std::uint8_t Scan_End = 0x4F;
constexpr std::uint8_t Scan_Down = 0x50;
constexpr std::uint8_t Scan_Page_Down = 0x51;
constexpr std::uint8_t Scan_Insert = 0x52;
constexpr std::uint8_t Scan_Delete = 0x53;

// A key of the main block on a US keyboard: its scan code and what it types
// alone and with Shift.
struct Main_Key {
    std::uint8_t scan;
    char normal;
    char shifted;
};

constexpr std::array<Main_Key, 47> Main_Keys = {{
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},
}};

const Main_Key* Find_By_Char(char c) {
    for (const Main_Key& k : Main_Keys)
        if (k.normal == c || k.shifted == c) return &k;
    return nullptr;
}

const Main_Key* Find_By_Scan(std::uint8_t scan) {
    for (const Main_Key& k : Main_Keys)
        if (k.scan == scan) return &k;
    return nullptr;
}

// Ctrl with a key of the main block: the control character, where the BIOS
// gives one.
std::optional<std::uint16_t> Control_Keystroke(const Main_Key& k) {
    if (k.normal >= 'a' && k.normal <= 'z') return Keystroke(k.scan, static_cast<std::uint8_t>(k.normal - 'a' + 1));
    switch (k.normal) {
    case '[':
        return Keystroke(k.scan, 0x1B);
    case '\\':
        return Keystroke(k.scan, 0x1C);
    case ']':
        return Keystroke(k.scan, 0x1D);
    case '6':
        return Keystroke(k.scan, 0x1E);
    case '-':
        return Keystroke(k.scan, 0x1F);
    case '2':
        return Keystroke(k.scan, 0x00);
    default:
        return std::nullopt;
    }
}

// Alt with a key of the main block: letters keep their scan code, the digit
// row and - = take the codes 0x78 to 0x83; the character is 0.
std::uint16_t Alt_Keystroke(const Main_Key& k) {
    if (k.scan >= 0x02 && k.scan <= 0x0D) return Keystroke(static_cast<std::uint8_t>(k.scan - 0x02 + 0x78), 0);
    return Keystroke(k.scan, 0);
}

// The SDL scancodes of the main block, by scan code.
std::optional<std::uint8_t> Main_Scan(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
        const char c = static_cast<char>('a' + (key - SDL_SCANCODE_A));
        return Find_By_Char(c)->scan;
    }
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) return static_cast<std::uint8_t>(0x02 + (key - SDL_SCANCODE_1));
    switch (key) {
    case SDL_SCANCODE_MINUS:
        return 0x0C;
    case SDL_SCANCODE_EQUALS:
        return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET:
        return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 0x1B;
    case SDL_SCANCODE_SEMICOLON:
        return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
        return 0x28;
    case SDL_SCANCODE_GRAVE:
        return 0x29;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSBACKSLASH:
        return 0x2B;
    case SDL_SCANCODE_COMMA:
        return 0x33;
    case SDL_SCANCODE_PERIOD:
        return 0x34;
    case SDL_SCANCODE_SLASH:
        return 0x35;
    default:
        return std::nullopt;
    }
}

// A key of the cursor and editing block (and the keypad without Num Lock).
std::optional<std::uint8_t> Cursor_Scan(SDL_Scancode key) {
    switch (key) {
    case SDL_SCANCODE_HOME:
        return Scan_Home;
    case SDL_SCANCODE_UP:
        return Scan_Up;
    case SDL_SCANCODE_PAGEUP:
        return Scan_Page_Up;
    case SDL_SCANCODE_LEFT:
        return Scan_Left;
    case SDL_SCANCODE_RIGHT:
        return Scan_Right;
    case SDL_SCANCODE_END:
        return Scan_End;
    case SDL_SCANCODE_DOWN:
        return Scan_Down;
    case SDL_SCANCODE_PAGEDOWN:
        return Scan_Page_Down;
    case SDL_SCANCODE_INSERT:
        return Scan_Insert;
    case SDL_SCANCODE_DELETE:
        return Scan_Delete;
    default:
        return std::nullopt;
    }
}

// The keypad: its scan code, its digit with Num Lock, and the cursor key it
// is without.
struct Keypad_Key {
    SDL_Scancode key;
    std::uint8_t scan;
    char digit;
};

constexpr std::array<Keypad_Key, 11> Keypad_Keys = {{
    {SDL_SCANCODE_KP_7, 0x47, '7'}, {SDL_SCANCODE_KP_8, 0x48, '8'}, {SDL_SCANCODE_KP_9, 0x49, '9'},
    {SDL_SCANCODE_KP_4, 0x4B, '4'}, {SDL_SCANCODE_KP_5, 0x4C, '5'}, {SDL_SCANCODE_KP_6, 0x4D, '6'},
    {SDL_SCANCODE_KP_1, 0x4F, '1'}, {SDL_SCANCODE_KP_2, 0x50, '2'}, {SDL_SCANCODE_KP_3, 0x51, '3'},
    {SDL_SCANCODE_KP_0, 0x52, '0'}, {SDL_SCANCODE_KP_PERIOD, 0x53, '.'},
}};

}  // namespace

std::optional<std::uint16_t> Bios_Keystroke(SDL_Scancode key, std::uint16_t modifiers) {
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool caps = (modifiers & KMOD_CAPS) != 0;
    const bool num = (modifiers & KMOD_NUM) != 0;

    if (const auto scan = Main_Scan(key)) {
        const Main_Key& k = *Find_By_Scan(*scan);
        if (alt) return Alt_Keystroke(k);
        if (ctrl) return Control_Keystroke(k);
        const bool letter = k.normal >= 'a' && k.normal <= 'z';
        const bool upper = letter ? (shift != caps) : shift;
        return Keystroke(k.scan, static_cast<std::uint8_t>(upper ? k.shifted : k.normal));
    }
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
        const auto n = static_cast<std::uint8_t>(key - SDL_SCANCODE_F1);
        // F1 to F10 alone, with Shift, Ctrl and Alt.
        const std::uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : Scan_F1;
        return Keystroke(static_cast<std::uint8_t>(base + n), 0);
    }
    if (key == SDL_SCANCODE_F11) return Keystroke(Scan_F11, 0);
    if (key == SDL_SCANCODE_F12) return Keystroke(Scan_F12, 0);
    if (const auto scan = Cursor_Scan(key)) return Keystroke(*scan, 0);
    for (const Keypad_Key& k : Keypad_Keys) {
        if (k.key != key) continue;
        if (num != shift) return Keystroke(k.scan, static_cast<std::uint8_t>(k.digit));
        return Keystroke(k.scan, 0);  // Num Lock off: the cursor and editing keys
    }
    switch (key) {
    case SDL_SCANCODE_ESCAPE:
        return Keystroke(Scan_Escape, 0x1B);
    case SDL_SCANCODE_BACKSPACE:
        return Keystroke(Scan_Backspace, ctrl ? 0x7F : 0x08);
    case SDL_SCANCODE_TAB:
        return Keystroke(Scan_Tab, shift ? 0x00 : 0x09);
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return Keystroke(Scan_Enter, ctrl ? 0x0A : 0x0D);
    case SDL_SCANCODE_SPACE:
        return Keystroke(Scan_Space, ' ');
    case SDL_SCANCODE_KP_DIVIDE:
        return Keystroke(0x35, '/');
    case SDL_SCANCODE_KP_MULTIPLY:
        return Keystroke(0x37, '*');
    case SDL_SCANCODE_KP_MINUS:
        return Keystroke(0x4A, '-');
    case SDL_SCANCODE_KP_PLUS:
        return Keystroke(0x4E, '+');
    default:
        // Shift, Ctrl, Alt, the Windows keys, the lock keys, Pause and
        // PrintScreen (the BIOS acts on them itself) and keys a PC keyboard
        // of the time did not have.
        return std::nullopt;
    }
}

namespace {

// What an escape sequence's final byte and number mean.
std::optional<std::uint8_t> Sequence_Scan(char final, int number) {
    switch (final) {
    case 'A':
        return Scan_Up;
    case 'B':
        return Scan_Down;
    case 'C':
        return Scan_Right;
    case 'D':
        return Scan_Left;
    case 'H':
        return Scan_Home;
    case 'F':
        return Scan_End;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return static_cast<std::uint8_t>(Scan_F1 + (final - 'P'));
    case '~':
        switch (number) {
        case 1:
        case 7:
            return Scan_Home;
        case 2:
            return Scan_Insert;
        case 3:
            return Scan_Delete;
        case 4:
        case 8:
            return Scan_End;
        case 5:
            return Scan_Page_Up;
        case 6:
            return Scan_Page_Down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<std::uint8_t>(Scan_F1 + (number - 11));
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<std::uint8_t>(Scan_F1 + 5 + (number - 17));
        case 23:
            return Scan_F11;
        case 24:
            return Scan_F12;
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

std::uint16_t Character_Keystroke(std::uint8_t c) {
    switch (c) {
    case '\r':
    case '\n':
        return Keystroke(Scan_Enter, 0x0D);
    case '\t':
        return Keystroke(Scan_Tab, 0x09);
    case 0x08:
    case 0x7F:
        return Keystroke(Scan_Backspace, 0x08);
    case 0x1B:
        return Keystroke(Scan_Escape, 0x1B);
    case ' ':
        return Keystroke(Scan_Space, ' ');
    case 0x00:
        return Keystroke(0x03, 0x00);  // Ctrl+2
    case 0x1C:
        return Keystroke(0x2B, 0x1C);
    case 0x1D:
        return Keystroke(0x1B, 0x1D);
    case 0x1E:
        return Keystroke(0x07, 0x1E);
    case 0x1F:
        return Keystroke(0x0C, 0x1F);
    default:
        break;
    }
    if (c >= 0x01 && c <= 0x1A) return Keystroke(Find_By_Char(static_cast<char>('a' + c - 1))->scan, c);
    if (const Main_Key* k = Find_By_Char(static_cast<char>(c))) return Keystroke(k->scan, c);
    // A character the US keyboard does not type: the BIOS's form for a
    // character entered without a key of its own (Alt and the keypad).
    return Keystroke(0, 0);
}

}  // namespace

std::vector<std::uint16_t> Terminal_Keystrokes(std::string_view bytes) {
    std::vector<std::uint16_t> keys;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            // CSI or SS3: parameters, then one final byte.
            std::size_t j = i + 2;
            int number = 0;
            bool first = true;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                if (bytes[j] == ';') first = false;
                if (first && bytes[j] != ';' && number < 1000) number = number * 10 + (bytes[j] - '0');
                ++j;
            }
            if (j < bytes.size()) {
                const auto scan = Sequence_Scan(bytes[j], number);
                keys.push_back(scan ? Keystroke(*scan, 0) : Keystroke(Scan_Escape, 0x1B));
                i = j + 1;
                continue;
            }
            // A sequence cut short: the Escape key and what followed it.
            keys.push_back(Keystroke(Scan_Escape, 0x1B));
            ++i;
            continue;
        }
        if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] != 0x1B) {
            // Escape before a character is how terminals send Alt with it.
            const auto next = static_cast<std::uint8_t>(bytes[i + 1]);
            if (const Main_Key* k = Find_By_Char(static_cast<char>(next))) {
                keys.push_back(Alt_Keystroke(*k));
                i += 2;
                continue;
            }
        }
        if (c >= 0x80) {
            // One UTF-8 character, however many bytes it takes.
            ++i;
            while (i < bytes.size() && (static_cast<std::uint8_t>(bytes[i]) & 0xC0) == 0x80) ++i;
            keys.push_back(Keystroke(0, 0));
            continue;
        }
        keys.push_back(Character_Keystroke(c));
        ++i;
    }
    return keys;
}

}  // namespace zdemo
