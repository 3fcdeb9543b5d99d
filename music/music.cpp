// The music player interface: the card's settings, the module's title, the
// load into the extender's pool, the start and the shutdown, the queries and
// the wait on the music.
#include "music/music.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "driver/demo.h"
#include "music/music.h"
#include "music/player.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

constexpr std::uint32_t Card_Gravis_Ultrasound = 1;
constexpr std::uint32_t Card_Sound_Blaster = 2;
constexpr int Choice_Automatic = 0;

// What the settings may hold: ISA ports, DMA channels 0 to 7, IRQs 0 to 15.
constexpr std::uint32_t Max_Port = 0xFFFF;
constexpr std::uint32_t Max_Dma = 7;
constexpr std::uint32_t Max_Irq = 15;

struct Card_Settings {
    std::uint32_t port = 0;
    std::uint32_t irq = 0;
    std::uint32_t dma = 0;
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole field as a number in the given base, no larger than max.
bool Parse_Number(std::string_view s, int base, std::uint32_t max, std::uint32_t* value) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return false;
        }
        v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// ULTRASND=port,playback DMA,record DMA,GF1 IRQ,MIDI IRQ with the port in
// hexadecimal, for example "240,1,1,5,5". All five fields must be there.
bool Read_Ultrasnd(const char* text, Card_Settings* card) {
    if (!text) return false;
    std::string_view rest(text);
    std::string_view field[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t comma = rest.find(',');
        if ((i < 4) != (comma != std::string_view::npos)) return false;
        field[i] = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    std::uint32_t unused = 0;
    Card_Settings c;
    if (!Parse_Number(field[0], 16, Max_Port, &c.port) || !Parse_Number(field[1], 10, Max_Dma, &c.dma) ||
        !Parse_Number(field[2], 10, Max_Dma, &unused) || !Parse_Number(field[3], 10, Max_Irq, &c.irq) ||
        !Parse_Number(field[4], 10, Max_Irq, &unused))
        return false;
    *card = c;
    return true;
}

// BLASTER="A220 I5 D1 H5 P330 T6": blank-separated letters and values, the
// port (A) in hexadecimal. A, I and D must be there; other letters are
// passed over.
bool Read_Blaster(const char* text, Card_Settings* card) {
    if (!text) return false;
    std::string_view rest(text);
    Card_Settings c;
    bool have_port = false, have_irq = false, have_dma = false;
    while (true) {
        rest = Trim(rest);
        if (rest.empty()) break;
        std::size_t end = 0;
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string_view token = rest.substr(0, end);
        rest.remove_prefix(end);
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        const std::string_view value = token.substr(1);
        if (letter == 'A') {
            if (have_port || !Parse_Number(value, 16, Max_Port, &c.port)) return false;
            have_port = true;
        } else if (letter == 'I') {
            if (have_irq || !Parse_Number(value, 10, Max_Irq, &c.irq)) return false;
            have_irq = true;
        } else if (letter == 'D') {
            if (have_dma || !Parse_Number(value, 10, Max_Dma, &c.dma)) return false;
            have_dma = true;
        }
    }
    if (!have_port || !have_irq || !have_dma) return false;
    *card = c;
    return true;
}

void Choose_Card(Demo& d, int card_choice) {
    Card_Settings card;
    const bool gus_allowed = card_choice == Choice_Automatic || card_choice == static_cast<int>(Card_Gravis_Ultrasound);
    const bool sb_allowed = card_choice == Choice_Automatic || card_choice == static_cast<int>(Card_Sound_Blaster);
    if (gus_allowed && Read_Ultrasnd(std::getenv("ULTRASND"), &card)) {
        d.music.card_type = Card_Gravis_Ultrasound;
    } else if (sb_allowed && Read_Blaster(std::getenv("BLASTER"), &card)) {
        d.music.card_type = Card_Sound_Blaster;
    } else {
        // The host's own output, reported as a Sound Blaster with no
        // settings of its own.
        card = Card_Settings{};
        d.music.card_type = Card_Sound_Blaster;
    }
    d.music.port = card.port;
    d.music.irq = card.irq;
    d.music.dma = card.dma;
}

// Up to max_bytes of the file's beginning; false when it cannot be opened
// or read.
bool Read_Head(Demo& d, const char* file_name, std::size_t max_bytes, std::vector<std::uint8_t>* out) {
    std::uint16_t handle = 0;
    if (!Dos_Open(d, file_name, &handle)) return false;
    out->assign(max_bytes, 0);
    std::size_t delivered = 0;
    const bool read = Dos_Read(d, handle, *out, &delivered);
    Dos_Close(d, handle);
    out->resize(delivered);
    return read;
}

// The whole file, once its size is known to fit the extender's pool (size
// set either way); false when it cannot be opened or read, or does not fit.
// Nothing is read of a file that does not fit.
bool Read_Module(Demo& d, const char* file_name, std::vector<std::uint8_t>* bytes, std::uint32_t* size) {
    std::uint16_t handle = 0;
    if (!Dos_Open(d, file_name, &handle)) return false;
    bool read = Dos_File_Size(d, handle, size) && *size <= High_Memory_Free(d);
    if (read) {
        bytes->assign(*size, 0);
        std::size_t delivered = 0;
        read = Dos_Read(d, handle, *bytes, &delivered) && delivered == *size;
    }
    Dos_Close(d, handle);
    return read;
}

bool Bytes_At(const std::vector<std::uint8_t>& file, std::size_t at, std::string_view text) {
    return at + text.size() <= file.size() && std::memcmp(file.data() + at, text.data(), text.size()) == 0;
}

// Where each format keeps what identifies it and its title.
constexpr std::size_t S3m_Signature_At = 44;
constexpr std::size_t Mod_Signature_At = 1080;
constexpr std::size_t Mod_Signature_Bytes = 4;
constexpr std::size_t Head_Bytes = Mod_Signature_At + Mod_Signature_Bytes;
constexpr std::size_t S3m_Title_Bytes = 28;
constexpr std::size_t Mod_Title_Bytes = 20;
constexpr std::size_t Mtm_Title_At = 4;
constexpr std::size_t Mtm_Title_Bytes = 20;

// The signatures of 31-instrument modules at offset 1080: ProTracker's and
// the multi-channel variants ("6CHN", "16CH", "10CN").
bool Mod_Signature(const std::vector<std::uint8_t>& file) {
    if (file.size() < Head_Bytes) return false;
    const std::string_view sig(reinterpret_cast<const char*>(file.data() + Mod_Signature_At), Mod_Signature_Bytes);
    constexpr std::string_view known[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"};
    if (std::find(std::begin(known), std::end(known), sig) != std::end(known)) return true;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(sig[0]) && sig.substr(1) == "CHN") return true;
    return digit(sig[0]) && digit(sig[1]) && (sig.substr(2) == "CH" || sig.substr(2) == "CN");
}

}  // namespace

bool Music_Init(Demo& d, int card_choice, int, int) {
    // The mixing rate and DMA buffer size are a Sound Blaster's; the host
    // mixes at 48,000 Hz into a buffer of its own.
    if (d.music.initialised) return true;
    Choose_Card(d, card_choice);
    if (!d.pc.host) return false;
    auto player = std::make_shared<Music_Player>(d.pc.sound_card.queries);
    d.music.audio_opened_at = d.pc.Now();
    if (!d.pc.host->Open_Audio(*player)) return false;
    d.music.player = std::move(player);
    d.music.initialised = true;
    return true;
}

int Music_Read_Title(Demo& d, const char* file_name, std::uint8_t* title_buffer) {
    std::vector<std::uint8_t> head;
    if (!Read_Head(d, file_name, Head_Bytes, &head)) return Format_Unknown;
    std::size_t title_at = 0;
    std::size_t title_bytes = 0;
    int format = Format_Unknown;
    if (Bytes_At(head, S3m_Signature_At, "SCRM")) {
        format = Format_S3m;
        title_bytes = S3m_Title_Bytes;
    } else if (Bytes_At(head, 0, "MTM") && head.size() >= Mtm_Title_At + Mtm_Title_Bytes) {
        format = Format_Mtm;
        title_at = Mtm_Title_At;
        title_bytes = Mtm_Title_Bytes;
    } else if (Mod_Signature(head)) {
        format = Format_Mod;
        title_bytes = Mod_Title_Bytes;
    } else {
        // Not one of the three: the title is left as it was (blank).
        return Format_Unknown;
    }
    std::fill_n(title_buffer, Title_Bytes, std::uint8_t{0});
    std::copy_n(head.data() + title_at, title_bytes, title_buffer);
    return format;
}

bool Music_Load(Demo& d, const char* file_name, std::uint8_t*, int) {
    // The module always goes into the extender's pool (flag bit 0); there is
    // no card memory to move samples into (bit 2). The module record is not
    // used: libxmp keeps the module.
    if (!d.music.initialised || !d.music.player || d.music.started || !file_name) return false;
    // A module larger than the pool is refused before it is read, and one
    // the host has no memory to read is one that did not load, as the
    // library's own refusal of a block would have been.
    std::uint32_t size = 0;
    try {
        std::vector<std::uint8_t> bytes;
        if (!Read_Module(d, file_name, &bytes, &size)) return false;
        if (!d.music.player->Load(bytes.data(), bytes.size())) return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // Only a module the player has taken has its blocks: they come out of the
    // pool then, before the start-up takes its areas.
    std::uint32_t offset = 0;
    return Allocate_High_Memory(d, size, &offset);
}

bool Music_Start(Demo& d, std::uint8_t*, int) {
    // The show passes master volume 0, the module's own; libxmp plays at the
    // module's own volume whatever is passed.
    if (!d.music.initialised || !d.music.player || d.music.started || !d.music.player->Loaded()) return false;
    d.pc.sound_card.queries.Sounding_Order.store(0, std::memory_order_release);
    d.pc.sound_card.queries.Advanced_Order.store(Order_Not_Yet, std::memory_order_release);
    d.pc.sound_card.queries.Channel_Level.store(0, std::memory_order_release);
    if (!d.music.player->Start()) return false;
    d.music.started = true;
    return true;
}

void Music_Shutdown(Demo& d) {
    if (!d.music.initialised) return;
    if (d.pc.host) d.pc.host->Close_Audio();
    // Nothing renders any more: libxmp is the show thread's again.
    if (d.music.player) d.music.player->Release();
    d.music.player.reset();
    d.music.initialised = false;
    d.music.started = false;
}

std::uint16_t Sounding_Order(const Demo& d) { return d.pc.sound_card.queries.Sounding_Order.load(std::memory_order_acquire); }
std::uint16_t Advanced_Order(const Demo& d) { return d.pc.sound_card.queries.Advanced_Order.load(std::memory_order_acquire); }
std::uint8_t Channel_Level(const Demo& d) { return d.pc.sound_card.queries.Channel_Level.load(std::memory_order_acquire); }

void Music_Wait_Tick(Demo& d) {
    const Sample_Time now = d.pc.Now();
    if (!d.music.started || !d.music.player || !d.pc.host) {
        d.pc.Sleep_Until(now + Silent_Tick_Frames);
        return;
    }
    if (d.pc.host->Virtual_Time()) {
        // Time runs to the next tick start, where the queries next change.
        const Sample_Time next = d.music.audio_opened_at + d.music.player->Next_Tick_Start();
        d.pc.Sleep_Until(std::max(next, now + 1));
        return;
    }
    d.pc.Sleep_Until(now + Real_Time_Wait_Frames);
}

}  // namespace zdemo
