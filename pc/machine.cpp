#include "pc/host.h"
#include "pc/pc.h"

#include <algorithm>

namespace zdemo {

bool Keyboard::Push(std::uint16_t keystroke) {
    if (count == Capacity) return false;
    keys[static_cast<std::size_t>((head + count) % Capacity)] = keystroke;
    ++count;
    return true;
}

bool Keyboard::Pop(std::uint16_t* keystroke) {
    if (count == 0) return false;
    *keystroke = keys[static_cast<std::size_t>(head)];
    head = (head + 1) % Capacity;
    --count;
    return true;
}

bool Extender::Allocate_High_Memory(std::uint32_t size, std::uint32_t* offset) {
    if (size > High_Memory_Free()) return false;
    *offset = next_block;
    next_block += size;
    return true;
}

bool Extender::Take_Host_Bytes(std::uint64_t bytes) {
    if (bytes > host_bytes_left) return false;
    host_bytes_left -= bytes;
    return true;
}

bool Extender::Allocate_Descriptor(int* descriptor) {
    if (descriptors_used == Descriptor_Pool) return false;
    *descriptor = descriptors_used++;
    return true;
}

void Extender::Set_Descriptor_Base(int descriptor, std::uint32_t linear) {
    if (descriptor >= 0 && descriptor < Descriptor_Pool) descriptor_base[static_cast<std::size_t>(descriptor)] = linear;
}

Pc::Pc() {
    vga.Set_Mode(3);
    console.Clear_Screen();
}

bool Pc::Key_Waiting() {
    if (host) host->Pump(*this);
    return end_requested || !keyboard.Empty();
}

std::uint16_t Pc::Read_Key() {
    for (;;) {
        std::uint16_t key = 0;
        if (keyboard.Pop(&key)) return key;
        if (end_requested) return 0;
        if (!host) return 0;
        const Sample_Time before = host->Now();
        const bool can_come = host->Wait_For_Key(*this);
        woke_at = host->Now();
        End_Run_Of_Frames(before);
        if (!can_come) return 0;  // no key can ever come
    }
}

Sample_Time Pc::Now() const { return host ? host->Now() : 0; }

void Pc::Sleep_Until(Sample_Time t) {
    if (!host) return;
    const Sample_Time before = host->Now();
    host->Sleep_Until(*this, t);
    woke_at = host->Now();
    End_Run_Of_Frames(before);
}

void Pc::End_Run_Of_Frames(Sample_Time wait_began) {
    // Time passed outside the frames: the next frame begins a run of its
    // own, in real time as on the virtual clock.
    if (host && host->Now() > wait_began) frames_since_base = 0;
}

Sample_Time Pc::Drawing_Lead() const {
    if (drawing_count == 0) return 0;
    return *std::min_element(drawing.begin(), drawing.begin() + drawing_count);
}

void Pc::Pay_Frame() {
    if (!host) return;
    if (woke_at >= 0 && !host->Virtual_Time()) {
        drawing[static_cast<std::size_t>(drawing_next)] = std::max<Sample_Time>(host->Now() - woke_at, 0);
        drawing_next = (drawing_next + 1) % Drawing_Samples;
        drawing_count = std::min(drawing_count + 1, Drawing_Samples);
    }
    woke_at = -1;
    if (fps <= 0) {
        host->Pump(*this);
        woke_at = host->Now();
        return;
    }
    // Deadlines are counted from the start of a run of frames, so rounding
    // never accumulates. A run starts anew after every wait (on the music or
    // a key, see End_Run_Of_Frames), and when a frame comes late: at once on
    // the virtual clock, past a quarter of a second of lateness in real time
    // (a host that fell behind catches up on the frames it owes).
    const Sample_Time now = host->Now();
    const Sample_Time last_deadline = frame_base + frames_since_base * Audio_Rate_Hz / fps;
    const Sample_Time slack = host->Virtual_Time() ? 0 : Audio_Rate_Hz / 4;
    if (frames_since_base == 0 || now > last_deadline + slack) {
        frame_base = now;
        frames_since_base = 0;
    }
    ++frames_since_base;
    host->Sleep_Until(*this, frame_base + frames_since_base * Audio_Rate_Hz / fps);
    woke_at = host->Now();
}

}  // namespace zdemo
