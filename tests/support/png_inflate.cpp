/*
 * Checks and decodes a PNG held in memory. Strict_Read_Png walks the chunks, joins the IDAT data,
 * has Strict_Inflate unpack it and then undoes the row filters. Strict_Inflate takes the blocks in
 * turn from one Bits reader, building Code tables for the compressed kinds and leaving their
 * symbols to Codes_Block. The output vector doubles as the window that distances reach back into,
 * so it must hold the bytes of all earlier blocks. The first fault ends the reading with false.
 */
#include "support/png_inflate.h"

#include <array>
#include <cstddef>
#include <cstdlib>

namespace zdemo::testing {

namespace {

// Bits least significant first; reading past the end is a fault.
class Bits {
public:
    // Reads bytes start up to but not including end. The vector is held by reference and must
    // outlive the reader.
    explicit Bits(const std::vector<std::uint8_t>& in, std::size_t start, std::size_t end)
        : in_(in), at_(start), end_(end) {}
    // The first bit read becomes bit 0 of the value, so a byte 0x05 read with count 3 gives 5. A
    // count of 0 gives 0 and consumes nothing, which symbols without extra bits rely on. On
    // failure *v is left as it was.
    bool Get(int count, std::uint32_t* v) {
        std::uint32_t r = 0;
        for (int i = 0; i < count; ++i) {
            if (at_ >= end_) return false;
            r |= static_cast<std::uint32_t>((in_[at_] >> bit_) & 1) << i;
            if (++bit_ == 8) {
                bit_ = 0;
                ++at_;
            }
        }
        *v = r;
        return true;
    }
    // Drops what is left of a partly read byte. On a byte boundary it does nothing, so no whole
    // byte is lost.
    void Align() {
        if (bit_) {
            bit_ = 0;
            ++at_;
        }
    }
    // Works only on a byte boundary, so Align comes first.
    bool Byte(std::uint8_t* b) {
        if (bit_ != 0 || at_ >= end_) return false;
        *b = in_[at_++];
        return true;
    }
    std::size_t At() const { return at_; }

private:
    const std::vector<std::uint8_t>& in_;
    std::size_t at_;
    std::size_t end_;
    // The next bit to read in in_[at_], from 0 to 7.
    int bit_ = 0;
};

// A canonical Huffman code read one bit at a time (slow, plain).
struct Code {
    // How many symbols have a code of each length. Entry 0 is kept at zero, since a length of 0
    // means that the symbol is not used.
    std::array<int, 16> count{};
    std::vector<int> symbols;  // in canonical order

    // False when the lengths over-fill the code, or leave it incomplete:
    // zlib takes an incomplete code only for literals or distances, and
    // only one of a single bit.
    bool Make(const std::vector<int>& lengths, std::string* why, bool code_lengths = false) {
        count.fill(0);
        // Lengths index the array unchecked and must lie in 0 to 15.
        for (int l : lengths) ++count[static_cast<std::size_t>(l)];
        count[0] = 0;
        int longest = 0;
        for (int l = 1; l < 16; ++l)
            if (count[static_cast<std::size_t>(l)]) longest = l;
        // The number of codes still free at each length, doubling with every added bit. Lengths 1,
        // 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a complete code; three lengths of 1 give 2 - 3 =
        // -1, over-full.
        long left = 1;
        for (int l = 1; l < 16; ++l) {
            left = left * 2 - count[static_cast<std::size_t>(l)];
            if (left < 0) {
                *why = "over-full code";
                return false;
            }
        }
        // A set with no codes at all passes, so a block of literals alone needs no distance code.
        // Decode fails if a symbol is then asked of it.
        if (left > 0 && longest > 0 && (code_lengths || longest != 1)) {
            *why = "incomplete code";
            return false;
        }
        symbols.clear();
        // Sorted by length and then by symbol number, the order in which canonical codes are
        // numbered. Decode depends on it.
        for (int l = 1; l < 16; ++l)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == l) symbols.push_back(static_cast<int>(s));
        return true;
    }
    // At each length, first is the lowest code of that length and index its place in symbols. With
    // lengths {2, 1, 2}, symbols is {1, 0, 2}. Bits 1, 1 miss at length 1, then first = 2, index =
    // 1 and code = 3, which picks symbols[1 + 3 - 2], symbol 2.
    bool Decode(Bits& in, int* symbol) const {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int l = 1; l < 16; ++l) {
            std::uint32_t b = 0;
            if (!in.Get(1, &b)) return false;
            code |= static_cast<int>(b);
            const int n = count[static_cast<std::size_t>(l)];
            if (code - first < n) {
                *symbol = symbols[static_cast<std::size_t>(index + code - first)];
                return true;
            }
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return false;
    }
};

// Indexed by symbol - 257, with the extra bits added to the base. Symbol 265 has base 11 and one
// extra bit, so it means 11 or 12.
constexpr int Length_Base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int Length_Extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself: symbol 4 has base 5 and one extra bit, so it means 5 or
// 6.
constexpr int Distance_Base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int Distance_Extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Appends to out until symbol 256 ends the block.
bool Codes_Block(Bits& in, const Code& lit, const Code& dist, std::vector<std::uint8_t>* out, std::string* why) {
    for (;;) {
        int s = 0;
        if (!lit.Decode(in, &s)) {
            *why = "bad literal/length code";
            return false;
        }
        if (s < 256) {
            out->push_back(static_cast<std::uint8_t>(s));
            continue;
        }
        if (s == 256) return true;
        // The fixed code has codes for 286 and 287, but the length tables stop at 285. Distance
        // symbols 30 and 31 are refused below for the same reason.
        if (s > 285) {
            *why = "length symbol 286 or 287";
            return false;
        }
        std::uint32_t extra = 0;
        if (!in.Get(Length_Extra[s - 257], &extra)) return false;
        const std::size_t length = static_cast<std::size_t>(Length_Base[s - 257]) + extra;
        int d = 0;
        if (!dist.Decode(in, &d) || d > 29) {
            *why = "bad distance code";
            return false;
        }
        if (!in.Get(Distance_Extra[d], &extra)) return false;
        const std::size_t distance = static_cast<std::size_t>(Distance_Base[d]) + extra;
        // The smallest base is 1, so with this check the copy always starts inside out.
        if (distance > out->size() || distance > 32768) {
            *why = "distance beyond the bytes written";
            return false;
        }
        // Copied byte by byte because the length may exceed the distance, and the copy then reads
        // bytes it has just written. After "ab", distance 2 and length 5 append "ababa".
        for (std::size_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - distance]);
    }
}

// The low half is a sum of the bytes that starts at 1, the high half a sum of those sums. No data
// gives 1.
std::uint32_t Plain_Adler(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t v : data) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Works bit by bit with the lowest bit first. The register starts as all ones and is inverted at
// the end.
std::uint32_t Plain_Crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// The caller makes sure that four bytes stand at this index.
std::uint32_t Be32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return std::uint32_t{v[at]} << 24 | std::uint32_t{v[at + 1]} << 16 | std::uint32_t{v[at + 2]} << 8 | v[at + 3];
}

// Returns the neighbour closest to a + b - c, with ties going to a, then b, then c. This order is
// part of the filter: a = 15, b = 0, c = 10 gives p = 5 with distances 10, 5 and 5, and the answer
// is b.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

bool Strict_Inflate(const std::vector<std::uint8_t>& z, std::vector<std::uint8_t>* out, std::string* why) {
    out->clear();
    // Two header bytes and four checksum bytes. The check also keeps z.size() - 4 below from
    // wrapping.
    if (z.size() < 6) {
        *why = "zlib stream too short";
        return false;
    }
    // Demands method 8, a window of at most 32K, a header divisible by 31 as one 16-bit number,
    // and no preset dictionary. 0x78 0x9C passes: 30876 is 31 * 996.
    if ((z[0] & 0x0F) != 8 || (z[0] >> 4) > 7 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20)) {
        *why = "bad zlib header";
        return false;
    }
    // Ends before the checksum, so no block can take those four bytes for data.
    Bits in(z, 2, z.size() - 4);
    for (bool last = false; !last;) {
        std::uint32_t header = 0;
        if (!in.Get(3, &header)) {
            *why = "stream ends inside a block header";
            return false;
        }
        // The lowest bit marks the last block and the upper two give its kind: a header of 5 is a
        // last block of kind 2.
        last = header & 1;
        const std::uint32_t type = header >> 1;
        if (type == 0) {
            in.Align();
            std::uint8_t b[4];
            for (auto& v : b)
                if (!in.Byte(&v)) {
                    *why = "stream ends inside a stored header";
                    return false;
                }
            const int len = b[0] | b[1] << 8;
            const int nlen = b[2] | b[3] << 8;
            // The second number is the complement of the first, 0x0005 with 0xFFFA. A length of 0
            // is valid and writes nothing.
            if ((len ^ 0xFFFF) != nlen) {
                *why = "stored LEN and NLEN disagree";
                return false;
            }
            for (int i = 0; i < len; ++i) {
                std::uint8_t v = 0;
                if (!in.Byte(&v)) {
                    *why = "stream ends inside a stored block";
                    return false;
                }
                out->push_back(v);
            }
        } else if (type == 1) {
            // All 288 lengths are needed for a complete code, though the last two symbols may not
            // occur. The 32 distance codes of five bits are complete in the same way.
            std::vector<int> lengths(288);
            for (int s = 0; s < 288; ++s) lengths[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            Code lit;
            Code dist;
            if (!lit.Make(lengths, why) || !dist.Make(std::vector<int>(32, 5), why)) return false;
            if (!Codes_Block(in, lit, dist, out, why)) return false;
        } else if (type == 2) {
            std::uint32_t hlit = 0;
            std::uint32_t hdist = 0;
            std::uint32_t hclen = 0;
            if (!in.Get(5, &hlit) || !in.Get(5, &hdist) || !in.Get(4, &hclen)) return false;
            if (hlit + 257 > 286 || hdist + 1 > 30) {
                *why = "too many codes";
                return false;
            }
            // Lengths arrive in this order and may stop early; those not sent stay 0.
            static constexpr int Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            std::vector<int> cl(19, 0);
            for (std::uint32_t i = 0; i < hclen + 4; ++i) {
                std::uint32_t v = 0;
                if (!in.Get(3, &v)) return false;
                cl[static_cast<std::size_t>(Order[i])] = static_cast<int>(v);
            }
            Code clc;
            if (!clc.Make(cl, why, true)) return false;
            std::vector<int> lengths;
            // Literal and distance lengths form one run, and a repeat may cross from the first to
            // the second, so they are read together and split only afterwards.
            const std::size_t total = hlit + 257 + hdist + 1;
            while (lengths.size() < total) {
                int s = 0;
                if (!clc.Decode(in, &s)) {
                    *why = "bad code length code";
                    return false;
                }
                std::uint32_t r = 0;
                if (s < 16) {
                    lengths.push_back(s);
                } else if (s == 16) {
                    if (lengths.empty() || !in.Get(2, &r)) {
                        *why = "repeat with nothing before";
                        return false;
                    }
                    // Repeats the previous length 3 to 6 times. The two branches below add 3 to 10
                    // or 11 to 138 zeros.
                    lengths.insert(lengths.end(), 3 + r, lengths.back());
                } else if (s == 17) {
                    if (!in.Get(3, &r)) return false;
                    lengths.insert(lengths.end(), 3 + r, 0);
                } else {
                    if (!in.Get(7, &r)) return false;
                    lengths.insert(lengths.end(), 11 + r, 0);
                }
            }
            // A repeat near the end can overshoot the total.
            if (lengths.size() != total) {
                *why = "code lengths run past their count";
                return false;
            }
            // Without a code for 256 the block could never end.
            if (lengths[256] == 0) {
                *why = "no end-of-block code";
                return false;
            }
            Code lit;
            Code dist;
            if (!lit.Make(std::vector<int>(lengths.begin(), lengths.begin() + hlit + 257), why) ||
                !dist.Make(std::vector<int>(lengths.begin() + hlit + 257, lengths.end()), why))
                return false;
            if (!Codes_Block(in, lit, dist, out, why)) return false;
        } else {
            *why = "block type 3";
            return false;
        }
    }
    in.Align();
    // Align has dropped the padding bits of the last byte, so the reader must now stand exactly at
    // the checksum.
    if (in.At() != z.size() - 4) {
        *why = "bytes between the last block and the checksum";
        return false;
    }
    if (Be32(z, z.size() - 4) != Plain_Adler(*out)) {
        *why = "Adler-32 does not match";
        return false;
    }
    return true;
}

bool Strict_Read_Png(const std::vector<std::uint8_t>& f, Strict_Png* png, std::string* why) {
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || !std::equal(Signature, Signature + 8, f.begin())) {
        *why = "no PNG signature";
        return false;
    }
    // The zlib stream may be cut anywhere between IDAT chunks, so the pieces are joined before any
    // is inflated.
    std::vector<std::uint8_t> zlib;
    bool header = false;
    bool end = false;
    png->idat_chunks = 0;
    png->palette.clear();
    for (std::size_t at = 8; !end;) {
        // Twelve bytes are the length, type and CRC that even an empty chunk has. With them known
        // to be there, the subtraction below cannot wrap.
        if (at + 12 > f.size()) {
            *why = "file ends inside a chunk";
            return false;
        }
        const std::size_t length = Be32(f, at);
        if (length > f.size() - at - 12) {
            *why = "chunk longer than the file";
            return false;
        }
        const std::string type(f.begin() + static_cast<std::ptrdiff_t>(at + 4), f.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // The CRC covers the type and the data but not the length field, and stands right after
        // the data.
        if (Plain_Crc(f.data() + at + 4, length + 4) != Be32(f, at + 8 + length)) {
            *why = "CRC of " + type + " does not match";
            return false;
        }
        const std::uint8_t* data = f.data() + at + 8;
        if (!header && type != "IHDR") {
            *why = "IHDR is not first";
            return false;
        }
        if (type == "IHDR") {
            // The length is tested first, so the bytes read after it belong to the chunk.
            if (length != 13 || data[8] != 8 || data[9] != 3 || data[10] || data[11] || data[12]) {
                *why = "not an 8-bit indexed, non-interlaced picture";
                return false;
            }
            // A size above 0x7FFFFFFF turns negative here and is refused after the loop.
            png->width = static_cast<int>(Be32(f, at + 8));
            png->height = static_cast<int>(Be32(f, at + 12));
            header = true;
        } else if (type == "PLTE") {
            if (length % 3 || length == 0 || length > 768) {
                *why = "bad PLTE";
                return false;
            }
            png->palette.assign(data, data + length);
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), data, data + length);
            ++png->idat_chunks;
        } else if (type == "IEND") {
            end = true;
            if (at + 12 + length != f.size()) {
                *why = "bytes after IEND";
                return false;
            }
        }
        // A chunk of any other type has had its CRC checked and is passed over.
        at += 12 + length;
    }
    if (png->palette.empty() || png->width <= 0 || png->height <= 0) {
        *why = "no palette or no size";
        return false;
    }
    std::vector<std::uint8_t> raw;
    if (!Strict_Inflate(zlib, &raw, why)) return false;
    const std::size_t w = static_cast<std::size_t>(png->width);
    const std::size_t h = static_cast<std::size_t>(png->height);
    // Each row has one filter byte before its pixels: a 3 by 2 picture needs (3 + 1) * 2 = 8
    // bytes.
    if (raw.size() != (w + 1) * h) {
        *why = "row bytes: " + std::to_string(raw.size()) + " for " + std::to_string((w + 1) * h);
        return false;
    }
    png->pixels.assign(w * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        const int filter = raw[y * (w + 1)];
        for (std::size_t x = 0; x < w; ++x) {
            const int v = raw[y * (w + 1) + 1 + x];
            // The neighbours are pixels already restored, left, above and above left, with 0
            // beyond the edges. Rows must therefore be undone from the top and from the left.
            const int a = x > 0 ? png->pixels[y * w + x - 1] : 0;
            const int b = y > 0 ? png->pixels[(y - 1) * w + x] : 0;
            const int c = x > 0 && y > 0 ? png->pixels[(y - 1) * w + x - 1] : 0;
            int p = 0;
            switch (filter) {
            case 0: p = 0; break;
            case 1: p = a; break;
            case 2: p = b; break;
            case 3: p = (a + b) / 2; break;
            case 4: p = Paeth(a, b, c); break;
            default: *why = "filter type " + std::to_string(filter); return false;
            }
            // The sum wraps at 256: v = 250 with p = 10 gives 4.
            png->pixels[y * w + x] = static_cast<std::uint8_t>((v + p) & 0xFF);
        }
    }
    return true;
}

}  // namespace zdemo::testing
