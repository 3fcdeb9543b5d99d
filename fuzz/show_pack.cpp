/*
 * Turns a set of files and three one-byte settings into a flat byte string and back, and derives
 * the run's values from those settings. Unpack reads fields in the order Pack writes them, so the
 * two must change together. Unpack keeps names as they came; Safe_Name is a separate step for the
 * caller.
 */
#include "fuzz/show_pack.h"

#include <algorithm>

namespace zdemo::fuzz {

std::vector<std::uint8_t> Pack(const Show_Pack& pack) {
    std::vector<std::uint8_t> out = {pack.length_code, pack.memory_code, pack.key_code};
    for (const Pack_File& f : pack.files) {
        // The length must fit its one byte, so a 300-byte name keeps its first 255.
        const std::size_t n = std::min<std::size_t>(f.name.size(), 255);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), f.name.begin(), f.name.begin() + static_cast<std::ptrdiff_t>(n));
        const auto size = static_cast<std::uint32_t>(f.bytes.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    }
    return out;
}

Show_Pack Unpack(const std::uint8_t* data, std::size_t size) {
    Show_Pack pack;
    std::size_t at = 0;
    // Past the end this yields 0 without moving `at`, so `at` never exceeds `size` and `size - at`
    // below cannot wrap.
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    pack.length_code = next();
    pack.memory_code = next();
    pack.key_code = next();
    while (at < size && pack.files.size() < Max_Pack_Files) {
        Pack_File f;
        const std::uint8_t name_length = next();  // before `at` is read again
        const std::size_t name_bytes = std::min<std::size_t>(name_length, size - at);
        f.name.assign(reinterpret_cast<const char*>(data + at), name_bytes);
        at += name_bytes;
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(next()) << (8 * i);
        // A stated length of 1000 with 10 bytes left takes 10.
        const std::size_t take = std::min<std::size_t>(length, size - at);
        f.bytes.assign(data + at, data + at + take);
        at += take;
        pack.files.push_back(std::move(f));
    }
    return pack;
}

std::string Safe_Name(std::string_view raw) {
    raw = raw.substr(0, raw.find('\0'));
    std::string out;
    std::size_t components = 0;
    std::size_t start = 0;
    while (start <= raw.size() && components < Max_Name_Components) {
        std::size_t end = raw.find('/', start);
        if (end == std::string_view::npos) end = raw.size();
        std::string_view c = raw.substr(start, end - start).substr(0, Max_Component_Bytes);
        if (!c.empty() && c != "." && c != "..") {
            if (!out.empty()) out += '/';
            out += c;
            ++components;
        }
        // Steps past the whole component, even one cut short above; after the last it exceeds
        // raw.size() and ends the loop.
        start = end + 1;
    }
    return out;
}

Sample_Time Show_Length(const Show_Pack& pack) {
    // Code 79 gives 80 tenths, 8 seconds; code 80 wraps to one tenth, so the length is never zero.
    return static_cast<Sample_Time>(pack.length_code % 80 + 1) * Audio_Rate_Hz / 10;
}

std::uint32_t Pool_Bytes(const Show_Pack& pack) { return 1048576u + pack.memory_code * 16384u; }

std::vector<Sample_Time> Key_Times(const Show_Pack& pack) {
    if (pack.key_code == 0) return {};
    // Code 20 is a press at one second.
    return {static_cast<Sample_Time>(pack.key_code) * Audio_Rate_Hz / 20};
}

}  // namespace zdemo::fuzz
