// Keystrokes as the BIOS gives them, from the window's keys and from a
// terminal's bytes.
#include <gtest/gtest.h>

#include <cctype>

#include "host/realtime/keys.h"

namespace zdemo {
namespace {

// Bios_Keystroke packs a key into one 16-bit word, the scan code in the high byte and the
// character in the low byte: plain A is 0x1E61, scan code 0x1E and 'a' (0x61).
TEST(Bios_Keystroke, KeysGiveScanCodeAndCharacter) {
    struct Case {
        SDL_Scancode key;
        // An SDL KMOD_ mask whose bits combine: Caps Lock together with right Shift gives the
        // small letter again.
        std::uint16_t modifiers;
        std::uint16_t expected;
    };
    // Neighbouring rows show what each modifier touches. Caps Lock turns A into 0x41 but leaves
    // the 1 key at 0x31. Ctrl+A keeps its scan code and gives character 1. Alt clears the
    // character, and for the 1 key it also changes the scan code, from 0x02 to 0x78.
    const std::vector<Case> cases = {
        {SDL_SCANCODE_A, 0, 0x1E61},
        {SDL_SCANCODE_A, KMOD_LSHIFT, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS, 0x1E41},
        {SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, 0x1E61},
        {SDL_SCANCODE_A, KMOD_LCTRL, 0x1E01},
        {SDL_SCANCODE_A, KMOD_LALT, 0x1E00},
        {SDL_SCANCODE_Z, 0, 0x2C7A},
        {SDL_SCANCODE_Q, 0, 0x1071},
        {SDL_SCANCODE_M, 0, 0x326D},
        {SDL_SCANCODE_1, 0, 0x0231},
        {SDL_SCANCODE_1, KMOD_SHIFT, 0x0221},
        {SDL_SCANCODE_1, KMOD_CAPS, 0x0231},
        {SDL_SCANCODE_0, 0, 0x0B30},
        {SDL_SCANCODE_2, KMOD_CTRL, 0x0300},
        {SDL_SCANCODE_1, KMOD_ALT, 0x7800},
        {SDL_SCANCODE_EQUALS, KMOD_ALT, 0x8300},
        {SDL_SCANCODE_SLASH, KMOD_SHIFT, 0x353F},
        {SDL_SCANCODE_SPACE, 0, 0x3920},
        {SDL_SCANCODE_RETURN, 0, 0x1C0D},
        {SDL_SCANCODE_KP_ENTER, 0, 0x1C0D},
        {SDL_SCANCODE_ESCAPE, 0, 0x011B},
        {SDL_SCANCODE_BACKSPACE, 0, 0x0E08},
        {SDL_SCANCODE_TAB, 0, 0x0F09},
        {SDL_SCANCODE_TAB, KMOD_SHIFT, 0x0F00},
        {SDL_SCANCODE_F1, 0, 0x3B00},
        {SDL_SCANCODE_F10, 0, 0x4400},
        {SDL_SCANCODE_F1, KMOD_SHIFT, 0x5400},
        {SDL_SCANCODE_F1, KMOD_CTRL, 0x5E00},
        {SDL_SCANCODE_F1, KMOD_ALT, 0x6800},
        {SDL_SCANCODE_F11, 0, 0x8500},
        {SDL_SCANCODE_F12, 0, 0x8600},
        {SDL_SCANCODE_UP, 0, 0x4800},
        {SDL_SCANCODE_LEFT, 0, 0x4B00},
        {SDL_SCANCODE_PAGEDOWN, 0, 0x5100},
        {SDL_SCANCODE_DELETE, 0, 0x5300},
        {SDL_SCANCODE_KP_7, KMOD_NUM, 0x4737},
        {SDL_SCANCODE_KP_7, 0, 0x4700},
        {SDL_SCANCODE_KP_MINUS, 0, 0x4A2D},
    };
    for (const Case& c : cases) {
        const auto k = Bios_Keystroke(c.key, c.modifiers);
        // The result is optional, so an empty one must end the test here, before the next line
        // dereferences it.
        ASSERT_TRUE(k) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(*k, c.expected) << SDL_GetScancodeName(c.key) << " mod " << c.modifiers << ": " << std::hex << *k;
    }
}

// "No keystroke" is an empty result and not the word 0, because 0x0000 is a real keystroke in the
// terminal cases below.
TEST(Bios_Keystroke, ModifiersAndLocksAloneGiveNothing) {
    for (SDL_Scancode key : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                             SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI,
                             SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK,
                             SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_PAUSE})
        EXPECT_FALSE(Bios_Keystroke(key, 0)) << SDL_GetScancodeName(key);
}

TEST(Bios_Keystroke, EveryLetterAndDigitGivesAKeystroke) {
    // SDL numbers A to Z, then 1 to 9, then 0 in one unbroken run, so this range covers 36 keys.
    for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_0; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        const auto stroke = Bios_Keystroke(key, 0);
        ASSERT_TRUE(stroke) << SDL_GetScancodeName(key);
        // The character is the key's own name, in lower case.
        const char name = SDL_GetScancodeName(key)[0];
        EXPECT_EQ(*stroke & 0xFF, std::tolower(static_cast<unsigned char>(name))) << SDL_GetScancodeName(key);
    }
}

TEST(Terminal_Keystrokes, BytesAndSequences) {
    struct Case {
        std::string bytes;
        std::vector<std::uint16_t> expected;
    };
    // An unfinished sequence falls apart into its keys: Escape and '[' give 0x011B and 0x1A5B. The
    // euro sign's literal is split before "a" because a hex escape would otherwise take that
    // letter as another digit.
    const std::vector<Case> cases = {
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"1!", {0x0231, 0x0221}},
        {" ", {0x3920}},
        {"\r", {0x1C0D}},
        {"\n", {0x1C0D}},
        {"\t", {0x0F09}},
        {"\x7f", {0x0E08}},
        {"\x03", {0x2E03}},  // Ctrl+C is a key like any other
        {"\x1b", {0x011B}},
        {"\x1b\x1b", {0x011B, 0x011B}},
        {"\x1b[A", {0x4800}},
        {"\x1b[D", {0x4B00}},
        {"\x1bOP", {0x3B00}},
        {"\x1b[15~", {0x3F00}},
        {"\x1b[24~", {0x8600}},
        {"\x1b[3~", {0x5300}},
        {"\x1b[1;5C", {0x4D00}},
        {"\x1b[200~", {0x011B}},  // unknown: still one key
        {"\x1bx", {0x2D00}},      // Alt+X
        {"\x1b[", {0x011B, 0x1A5B}},
        {"\xc3\xa9", {0x0000}},   // one character, two bytes
        {"\xe2\x82\xac" "a", {0x0000, 0x1E61}},
        {"ab\x1b[Bc", {0x1E61, 0x3062, 0x5000, 0x2E63}},
    };
    for (const Case& c : cases) EXPECT_EQ(Terminal_Keystrokes(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST(Terminal_Keystrokes, EveryByteGivesAtLeastOneKeyOverAll256) {
    for (int b = 0; b < 256; ++b) {
        // The count-and-character constructor makes a one-byte string even for byte 0, which a C
        // string would turn into an empty one.
        const std::string s(1, static_cast<char>(b));
        EXPECT_EQ(Terminal_Keystrokes(s).size(), 1u) << b;
    }
}

}  // namespace
}  // namespace zdemo
