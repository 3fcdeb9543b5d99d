#include "host/virtual/png_encoder.h"

#include "pc/vector_path.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace zdemo {

// ---------------------------------------------------------------- checksums

namespace {

struct Crc_Tables {
    std::uint32_t t[8][256] = {};
};

// The CRC of the PNG chunks, eight bytes a step (slice by 8).
constexpr Crc_Tables Make_Crc_Tables() {
    Crc_Tables tables;
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n)
        for (int s = 1; s < 8; ++s) tables.t[s][n] = (tables.t[s - 1][n] >> 8) ^ tables.t[0][tables.t[s - 1][n] & 0xFF];
    return tables;
}

constexpr Crc_Tables Crc_Table = Make_Crc_Tables();

std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

constexpr std::uint32_t Adler_Modulus = 65521;
// The most bytes after which s2 still fits 32 bits before its modulus.
constexpr std::size_t Adler_Run = 5552;

#if ZDEMO_X86_VECTORS
// Off x86, or with the vector paths off, only the scalar sum below is built.
__attribute__((target("avx2"))) std::uint32_t Adler32_Avx2(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
    std::uint32_t s1 = adler & 0xFFFF;
    std::uint32_t s2 = adler >> 16;
    // Within one chunk of 32 bytes b0..b31 entered with s1: s2 gains
    // 32 * s1 + the sum of (32 - k) * bk, and s1 the sum of bk.
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                             13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    constexpr std::size_t Chunks_Per_Run = Adler_Run / 32;  // 173
    while (n >= 32) {
        const std::size_t chunks = std::min(n / 32, Chunks_Per_Run);
        __m256i sum = zero;      // bytes of this run so far, four 64-bit lanes
        __m256i before = zero;   // `sum` as each chunk began, summed
        __m256i weighted = zero; // the weighted sums, eight 32-bit lanes
        for (std::size_t c = 0; c < chunks; ++c) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + c * 32));
            before = _mm256_add_epi64(before, sum);
            sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
        }
        alignas(32) std::uint64_t sums[4];
        alignas(32) std::uint64_t befores[4];
        alignas(32) std::uint32_t weights32[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
        _mm256_store_si256(reinterpret_cast<__m256i*>(befores), before);
        _mm256_store_si256(reinterpret_cast<__m256i*>(weights32), weighted);
        std::uint64_t run_sum = 0;
        std::uint64_t run_before = 0;
        std::uint64_t run_weighted = 0;
        for (int i = 0; i < 4; ++i) {
            run_sum += sums[i];
            run_before += befores[i];
        }
        for (int i = 0; i < 8; ++i) run_weighted += weights32[i];
        const std::uint64_t new_s2 =
            s2 + std::uint64_t{chunks} * 32 * s1 + 32 * run_before + run_weighted;
        s1 = static_cast<std::uint32_t>((s1 + run_sum) % Adler_Modulus);
        s2 = static_cast<std::uint32_t>(new_s2 % Adler_Modulus);
        p += chunks * 32;
        n -= chunks * 32;
    }
    for (std::size_t i = 0; i < n; ++i) {
        s1 += p[i];
        s2 += s1;
    }
    return (s2 % Adler_Modulus) << 16 | (s1 % Adler_Modulus);
}
#endif

std::uint32_t Adler32_Scalar(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
    std::uint32_t s1 = adler & 0xFFFF;
    std::uint32_t s2 = adler >> 16;
    while (n > 0) {
        const std::size_t run = std::min(n, Adler_Run);
        for (std::size_t i = 0; i < run; ++i) {
            s1 += p[i];
            s2 += s1;
        }
        s1 %= Adler_Modulus;
        s2 %= Adler_Modulus;
        p += run;
        n -= run;
    }
    return s2 << 16 | s1;
}


}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    crc = ~crc;
    const auto& t = Crc_Table.t;
    while (n >= 8) {
        const std::uint32_t lo = Load32(p) ^ crc;
        const std::uint32_t hi = Load32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    for (std::size_t i = 0; i < n; ++i) crc = t[0][(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count, Vector_Path path) {
#if ZDEMO_X86_VECTORS
    if (path >= Vector_Path::Avx2) return Adler32_Avx2(adler, bytes, count);
#else
    (void)path;
#endif
    return Adler32_Scalar(adler, bytes, count);
}

std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count) {
    return Adler32(adler, bytes, count, Chosen_Vector_Path());
}

// ---------------------------------------------------------------- deflate

namespace {

constexpr int Literal_Codes = 286;  // 0..255 bytes, 256 the end of a block, 257..285 lengths
constexpr int Distance_Codes = 30;
constexpr int Length_Codes_Used = 19;
constexpr int End_Of_Block = 256;
constexpr int Min_Match = 3;
constexpr int Max_Match = 258;
constexpr std::size_t Window = 32768;
constexpr int Max_Code_Bits = 15;
constexpr int Max_Length_Code_Bits = 7;
// A block holds at most this many bytes of the rows: one block for a frame
// of the capture, a few for a larger picture.
constexpr std::size_t Block_Bytes = 1 << 17;
constexpr std::size_t Stored_Bytes = 65535;  // the most a stored block holds
constexpr int Hash_Bits = 12;
// The hash is asked where neither a run nor the row above matches this far.
constexpr std::size_t Hash_Below = 8;

// A symbol of the block: a literal byte, or a match with its distance's
// code in bits 24..28, its length less 3 in bits 16..23 and its distance
// less 1 in bits 0..14.
constexpr std::uint32_t Match_Flag = 1u << 31;

constexpr std::uint16_t Length_Base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t Length_Extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t Distance_Base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t Distance_Extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code lengths are sent.
constexpr std::uint8_t Length_Code_Order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Code_Tables {
    std::uint8_t length_code[256] = {};    // length less 3 -> its code less 257
    std::uint8_t distance_code[512] = {};  // distance less 1: below 256 directly, else 256 + (d >> 7)
};

constexpr Code_Tables Make_Code_Tables() {
    Code_Tables t;
    for (int code = 0; code < 29; ++code) {
        const int first = Length_Base[code] - 3;
        const int count = 1 << Length_Extra[code];
        for (int i = 0; i < count && first + i < 256; ++i) t.length_code[first + i] = static_cast<std::uint8_t>(code);
    }
    t.length_code[255] = 28;  // 258 has a code of its own
    for (int code = 0; code < 30; ++code) {
        const int first = Distance_Base[code] - 1;
        const int count = 1 << Distance_Extra[code];
        for (int i = 0; i < count; ++i) {
            const int d = first + i;
            if (d < 256)
                t.distance_code[d] = static_cast<std::uint8_t>(code);
            else
                t.distance_code[256 + (d >> 7)] = static_cast<std::uint8_t>(code);
        }
    }
    return t;
}

constexpr Code_Tables Codes = Make_Code_Tables();

int Distance_Code(std::uint32_t distance_less_1) {
    return Codes.distance_code[distance_less_1 < 256 ? distance_less_1 : 256 + (distance_less_1 >> 7)];
}

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bits into a buffer of known size, least significant first. Each Put
// stores eight bytes and keeps what is not yet whole, so it must leave
// eight bytes of room at the end of the buffer; past that nothing is
// written and the writer says it overflowed.
class Bit_Writer {
public:
    Bit_Writer(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
    // Up to 56 bits at once.
    void Put(std::uint64_t bits, int count) {
        accumulator_ |= bits << filled_;
        filled_ += count;
        if (used_ + 8 > capacity_) {
            // Nothing more is kept: the stream is dropped.
            overflow_ = true;
            accumulator_ = 0;
            filled_ = 0;
            return;
        }
        std::memcpy(out_ + used_, &accumulator_, 8);  // little-endian, as deflate is
        used_ += static_cast<std::size_t>(filled_ >> 3);
        accumulator_ = filled_ >= 8 ? accumulator_ >> (filled_ & ~7) : accumulator_;
        filled_ &= 7;
    }
    // To the next whole byte, the bits between left zero.
    void Align() {
        if (filled_ > 0) Put(0, 8 - filled_);
        accumulator_ = 0;
    }
    // Whole bytes, after Align.
    void Bytes(const std::uint8_t* bytes, std::size_t count) {
        if (count > capacity_ - used_) {
            overflow_ = true;
            return;
        }
        std::memcpy(out_ + used_, bytes, count);
        used_ += count;
    }
    std::size_t Used() const { return used_; }
    bool Overflowed() const { return overflow_; }

private:
    std::uint8_t* out_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::uint64_t accumulator_ = 0;
    int filled_ = 0;
    bool overflow_ = false;
};

std::uint32_t Reverse_Bits(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = r << 1 | (code & 1);
        code >>= 1;
    }
    return r;
}

// A Huffman code: a length and the bits (reversed, as they are sent) for
// each symbol.
template <int N>
struct Huffman {
    std::array<std::uint8_t, N> lengths{};
    std::array<std::uint16_t, N> codes{};

    // The canonical codes of `lengths`.
    void Make_Codes() {
        int count[Max_Code_Bits + 1] = {};
        for (int s = 0; s < N; ++s) ++count[lengths[static_cast<std::size_t>(s)]];
        count[0] = 0;
        int next[Max_Code_Bits + 2] = {};
        int code = 0;
        for (int bits = 1; bits <= Max_Code_Bits; ++bits) {
            code = (code + count[bits - 1]) << 1;
            next[bits] = code;
        }
        for (int s = 0; s < N; ++s) {
            const int len = lengths[static_cast<std::size_t>(s)];
            if (len == 0) continue;
            codes[static_cast<std::size_t>(s)] =
                static_cast<std::uint16_t>(Reverse_Bits(static_cast<std::uint32_t>(next[len]++), len));
        }
    }

    // Lengths of a Huffman code for `freq`, none longer than `limit`, every
    // symbol with a count given a length. Two symbols at least get one, so
    // that the code is complete (every decoder accepts it): a lone symbol is
    // paired with the first unused one. Where the code would be too long
    // the counts are halved (never below 1) and the code built again.
    void Make_Lengths(const std::uint32_t* freq, int limit) {
        std::array<std::uint32_t, N> f{};
        int used = 0;
        for (int s = 0; s < N; ++s) {
            f[static_cast<std::size_t>(s)] = freq[s];
            used += freq[s] != 0;
        }
        for (int s = 0; s < N && used < 2; ++s)
            if (f[static_cast<std::size_t>(s)] == 0) {
                f[static_cast<std::size_t>(s)] = 1;
                ++used;
            }
        for (;;) {
            if (Build(f, limit)) return;
            for (auto& v : f)
                if (v) v = (v + 1) / 2;
        }
    }

private:
    // Plain Huffman by two queues: the leaves sorted by count (then symbol),
    // and the joined nodes in the order they are made. True when no length
    // passes `limit`.
    bool Build(const std::array<std::uint32_t, N>& f, int limit) {
        std::array<std::uint16_t, N> leaves{};
        int n = 0;
        for (int s = 0; s < N; ++s)
            if (f[static_cast<std::size_t>(s)]) leaves[static_cast<std::size_t>(n++)] = static_cast<std::uint16_t>(s);
        std::sort(leaves.begin(), leaves.begin() + n, [&f](std::uint16_t a, std::uint16_t b) {
            return f[a] != f[b] ? f[a] < f[b] : a < b;
        });
        // Nodes 0..n-1 are the leaves in order, n.. the joined ones.
        std::array<std::uint64_t, 2 * N> weight{};
        std::array<std::uint16_t, 2 * N> parent{};
        for (int i = 0; i < n; ++i) weight[static_cast<std::size_t>(i)] = f[leaves[static_cast<std::size_t>(i)]];
        int next_leaf = 0;
        int next_joined = n;
        int made = n;
        auto take = [&]() {
            if (next_leaf < n && (next_joined >= made || weight[static_cast<std::size_t>(next_leaf)] <=
                                                            weight[static_cast<std::size_t>(next_joined)]))
                return next_leaf++;
            return next_joined++;
        };
        for (int j = 0; j < n - 1; ++j) {
            const int a = take();
            const int b = take();
            weight[static_cast<std::size_t>(made)] = weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
            parent[static_cast<std::size_t>(a)] = static_cast<std::uint16_t>(made);
            parent[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(made);
            ++made;
        }
        // Depths from the root (the last node made) down.
        std::array<std::uint8_t, 2 * N> depth{};
        const int root = made - 1;
        depth[static_cast<std::size_t>(root)] = 0;
        for (int i = root - 1; i >= 0; --i)
            depth[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::min(depth[parent[static_cast<std::size_t>(i)]] + 1, 255));
        lengths.fill(0);
        bool fits = true;
        for (int i = 0; i < n; ++i) {
            const int d = depth[static_cast<std::size_t>(i)];
            if (d > limit) fits = false;
            lengths[leaves[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(d);
        }
        return fits;
    }
};

using Literal_Code = Huffman<Literal_Codes>;
using Distance_Huffman = Huffman<Distance_Codes>;
using Length_Huffman = Huffman<Length_Codes_Used>;

struct Block_Counts {
    std::array<std::uint32_t, Literal_Codes> literal{};
    std::array<std::uint32_t, Distance_Codes + 1> distance{};  // the last one counts the literals
};

// The fixed code of deflate.
struct Fixed_Code {
    Literal_Code literal;
    Distance_Huffman distance;
};

Fixed_Code Make_Fixed_Code() {
    // The fixed code has 288 symbols; 286 and 287 never occur, but the
    // codes of the nine-bit literals come after theirs.
    Huffman<288> all;
    for (int s = 0; s < 288; ++s)
        all.lengths[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    all.Make_Codes();
    Fixed_Code fixed;
    std::copy_n(all.lengths.begin(), Literal_Codes, fixed.literal.lengths.begin());
    std::copy_n(all.codes.begin(), Literal_Codes, fixed.literal.codes.begin());
    fixed.distance.lengths.fill(5);
    fixed.distance.Make_Codes();
    return fixed;
}

const Fixed_Code Fixed = Make_Fixed_Code();

// Bits of the symbols coded with `lit` and `dist`, extra bits included.
std::uint64_t Symbol_Bits(const Block_Counts& counts, const Literal_Code& lit, const Distance_Huffman& dist) {
    std::uint64_t bits = 0;
    for (int s = 0; s < Literal_Codes; ++s) {
        const std::uint64_t n = counts.literal[static_cast<std::size_t>(s)];
        bits += n * lit.lengths[static_cast<std::size_t>(s)];
        if (s > End_Of_Block) bits += n * Length_Extra[s - 257];
    }
    for (int s = 0; s < Distance_Codes; ++s)
        bits += std::uint64_t{counts.distance[static_cast<std::size_t>(s)]} *
                (dist.lengths[static_cast<std::size_t>(s)] + Distance_Extra[s]);
    return bits;
}

// The header of a block with its own code: the code lengths of both codes,
// one run-length coded sequence.
struct Dynamic_Header {
    Literal_Code literal;
    Distance_Huffman distance;
    Length_Huffman lengths_code;
    int literal_count = 257;
    int distance_count = 1;
    int length_code_count = 4;
    // The run-length symbols: code in the low byte, extra value above.
    std::array<std::uint16_t, Literal_Codes + Distance_Codes> runs{};
    int run_count = 0;
    std::uint64_t bits = 0;  // the header's size

    void Make(const Block_Counts& counts) {
        literal.Make_Lengths(counts.literal.data(), Max_Code_Bits);
        distance.Make_Lengths(counts.distance.data(), Max_Code_Bits);
        literal.Make_Codes();
        distance.Make_Codes();
        literal_count = Literal_Codes;
        while (literal_count > 257 && literal.lengths[static_cast<std::size_t>(literal_count - 1)] == 0) --literal_count;
        distance_count = Distance_Codes;
        while (distance_count > 1 && distance.lengths[static_cast<std::size_t>(distance_count - 1)] == 0) --distance_count;
        std::array<std::uint8_t, Literal_Codes + Distance_Codes> all{};
        const int total = literal_count + distance_count;
        for (int i = 0; i < literal_count; ++i) all[static_cast<std::size_t>(i)] = literal.lengths[static_cast<std::size_t>(i)];
        for (int i = 0; i < distance_count; ++i)
            all[static_cast<std::size_t>(literal_count + i)] = distance.lengths[static_cast<std::size_t>(i)];
        std::array<std::uint32_t, Length_Codes_Used> freq{};
        run_count = 0;
        auto add = [&](int code, int extra) {
            runs[static_cast<std::size_t>(run_count++)] = static_cast<std::uint16_t>(code | extra << 8);
            ++freq[static_cast<std::size_t>(code)];
        };
        for (int i = 0; i < total;) {
            const std::uint8_t v = all[static_cast<std::size_t>(i)];
            int run = 1;
            while (i + run < total && all[static_cast<std::size_t>(i + run)] == v) ++run;
            i += run;
            if (v == 0) {
                while (run >= 11) {
                    const int r = std::min(run, 138);
                    add(18, r - 11);
                    run -= r;
                }
                if (run >= 3) {
                    add(17, run - 3);
                    run = 0;
                }
                for (; run > 0; --run) add(0, 0);
            } else {
                add(v, 0);
                --run;
                while (run >= 3) {
                    const int r = std::min(run, 6);
                    add(16, r - 3);
                    run -= r;
                }
                for (; run > 0; --run) add(v, 0);
            }
        }
        lengths_code.Make_Lengths(freq.data(), Max_Length_Code_Bits);
        lengths_code.Make_Codes();
        length_code_count = 19;
        while (length_code_count > 4 &&
               lengths_code.lengths[Length_Code_Order[static_cast<std::size_t>(length_code_count - 1)]] == 0)
            --length_code_count;
        bits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(length_code_count);
        for (int r = 0; r < run_count; ++r) {
            const int code = runs[static_cast<std::size_t>(r)] & 0xFF;
            bits += lengths_code.lengths[static_cast<std::size_t>(code)];
            bits += code == 16 ? 2 : code == 17 ? 3 : code == 18 ? 7 : 0;
        }
    }

    void Write(Bit_Writer& out) const {
        out.Put(static_cast<std::uint32_t>(literal_count - 257), 5);
        out.Put(static_cast<std::uint32_t>(distance_count - 1), 5);
        out.Put(static_cast<std::uint32_t>(length_code_count - 4), 4);
        for (int i = 0; i < length_code_count; ++i)
            out.Put(lengths_code.lengths[Length_Code_Order[static_cast<std::size_t>(i)]], 3);
        for (int r = 0; r < run_count; ++r) {
            const int code = runs[static_cast<std::size_t>(r)] & 0xFF;
            const int extra = runs[static_cast<std::size_t>(r)] >> 8;
            out.Put(lengths_code.codes[static_cast<std::size_t>(code)], lengths_code.lengths[static_cast<std::size_t>(code)]);
            if (code == 16) out.Put(static_cast<std::uint32_t>(extra), 2);
            if (code == 17) out.Put(static_cast<std::uint32_t>(extra), 3);
            if (code == 18) out.Put(static_cast<std::uint32_t>(extra), 7);
        }
    }
};

// The symbols of a block, each as one string of bits: a literal's code,
// or a length's code and extra bits with the distance's code and extra
// bits. Without a branch on the kind of symbol: its distance part is
// masked away for a literal.
void Write_Symbols(Bit_Writer& out, const std::uint32_t* symbols, std::size_t count, const Literal_Code& lit,
                   const Distance_Huffman& dist) {
    // 0..255 the literals, 256 + (length less 3) the lengths.
    std::array<std::uint32_t, 512> head_bits{};
    std::array<std::uint8_t, 512> head_count{};
    for (int b = 0; b < 256; ++b) {
        head_bits[static_cast<std::size_t>(b)] = lit.codes[static_cast<std::size_t>(b)];
        head_count[static_cast<std::size_t>(b)] = lit.lengths[static_cast<std::size_t>(b)];
    }
    for (int l = 0; l < 256; ++l) {
        const int lc = Codes.length_code[l];
        const int n = lit.lengths[static_cast<std::size_t>(257 + lc)];
        head_bits[static_cast<std::size_t>(256 + l)] =
            lit.codes[static_cast<std::size_t>(257 + lc)] | static_cast<std::uint32_t>(l + 3 - Length_Base[lc]) << n;
        head_count[static_cast<std::size_t>(256 + l)] = static_cast<std::uint8_t>(n + Length_Extra[lc]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t s = symbols[i];
        const std::uint32_t is_match = s >> 31;
        const std::uint32_t head = is_match ? 256 + ((s >> 16) & 0xFF) : (s & 0xFF);
        const std::uint32_t dc = (s >> 24) & 0x1F;
        const std::uint32_t distance_less_1 = s & 0x7FFF;
        const int dn = dist.lengths[dc];
        const std::uint64_t mask = 0 - std::uint64_t{is_match};
        const std::uint64_t tail =
            (dist.codes[dc] | std::uint64_t{(distance_less_1 + 1 - Distance_Base[dc]) & 0x1FFF} << dn) & mask;
        const int tail_count = static_cast<int>(static_cast<std::uint64_t>(dn + Distance_Extra[dc]) & mask);
        out.Put(head_bits[head] | tail << head_count[head], head_count[head] + tail_count);
    }
    out.Put(lit.codes[End_Of_Block], lit.lengths[End_Of_Block]);
}

// How many bytes from `a` equal those from `b`, at most `limit`: eight
// bytes a step, then one.
std::size_t Match_Length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        const std::uint64_t diff = Load64(a + n) ^ Load64(b + n);
        if (diff) return n + static_cast<std::size_t>(std::countr_zero(diff) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

std::uint32_t Hash4(const std::uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - Hash_Bits); }

// n bytes at the end of out. (A resize and a copy: GCC 12 at -O3 reads the
// range insert into a just-cleared vector as a write past its end.)
void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t n) {
    if (n == 0) return;
    const std::size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, n);
}

void Put_Big_Endian(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    Append(out, b, 4);
}

void Put_Chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t length) {
    Put_Big_Endian(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    Append(out, type, 4);
    Append(out, data, length);
    Put_Big_Endian(out, Crc32(0, out.data() + start, out.size() - start));
}

// The largest picture taken: rows and their filter bytes within 1 GiB, and
// a chunk's length within 31 bits.
constexpr std::size_t Max_Row_Bytes = std::size_t{1} << 30;

}  // namespace

const std::vector<std::uint8_t>& Png_Encoder::Compress(const Indexed_Picture& picture) {
    stream_.clear();
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 ||
        picture.pitch < static_cast<std::size_t>(picture.width))
        return stream_;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    const std::size_t row = width + 1;
    if (height > Max_Row_Bytes / row) return stream_;
    const std::size_t total = row * height;

    // The rows as deflate reads them: each behind its filter byte, None.
    rows_.resize(total);
    for (std::size_t y = 0; y < height; ++y) {
        rows_[y * row] = 0;
        std::memcpy(rows_.data() + y * row + 1, picture.pixels + y * picture.pitch, width);
    }
    const std::uint8_t* d = rows_.data();

    // The header, the blocks (each at most a stored copy of its bytes with
    // its headers), the checksum.
    const std::size_t blocks = (total + Block_Bytes - 1) / Block_Bytes;
    const std::size_t capacity = 2 + total + (total / Stored_Bytes + blocks + 1) * 5 + blocks * 8 + 4 + 16;
    stream_.resize(capacity);
    Bit_Writer out(stream_.data(), capacity);
    const std::uint8_t zlib_header[2] = {0x78, 0x01};  // deflate, 32 KiB window, the fastest level
    out.Bytes(zlib_header, 2);

    symbols_.resize(std::min(total, Block_Bytes));
    hash_.assign(std::size_t{1} << Hash_Bits, 0);
    const bool row_matches = row <= Window;
    for (std::size_t start = 0; start < total; start += Block_Bytes) {
        const std::size_t end = std::min(total, start + Block_Bytes);
        Block_Counts counts;
        std::size_t count = 0;
        // Greedy: at each place the longer of a run and the row above and,
        // where neither is a match, the last place with the same four bytes.
        // Most places are decided by one eight-byte compare with each.
        for (std::size_t i = start; i < end;) {
            const std::size_t limit = std::min<std::size_t>(Max_Match, end - i);
            std::size_t best = 0;
            std::size_t distance = 1;
            if (limit >= 8 && row_matches && i >= row) {
                const std::uint64_t x = Load64(d + i);
                std::size_t run = static_cast<std::size_t>(std::countr_zero(x ^ Load64(d + i - 1)) >> 3);
                std::size_t up = static_cast<std::size_t>(std::countr_zero(x ^ Load64(d + i - row)) >> 3);
                if (run == 8) run += Match_Length(d + i + 8, d + i + 7, limit - 8);
                // A run as long as a match can be is taken before the row
                // above, which then need not be measured.
                if (up == 8 && run < limit) up += Match_Length(d + i + 8, d + i + 8 - row, limit - 8);
                best = std::max(run, up);
                distance = up > run ? row : 1;
            } else if (limit >= Min_Match) {
                if (i >= 1) best = Match_Length(d + i, d + i - 1, limit);
                if (row_matches && i >= row) {
                    const std::size_t up = Match_Length(d + i, d + i - row, limit);
                    if (up > best) {
                        best = up;
                        distance = row;
                    }
                }
            }
            if (best < Hash_Below && limit >= Min_Match && i + 4 <= total) {
                const std::uint32_t h = Hash4(d + i);
                const std::size_t candidate = hash_[h];
                hash_[h] = static_cast<std::uint32_t>(i + 1);
                if (candidate != 0 && i - (candidate - 1) <= Window) {
                    const std::size_t n = Match_Length(d + i, d + candidate - 1, limit);
                    if (n > best) {
                        best = n;
                        distance = i - (candidate - 1);
                    }
                }
            }
            const bool is_match = best >= Min_Match;
            const auto length_less_3 = static_cast<std::uint32_t>(is_match ? best - 3 : 0);
            const auto distance_less_1 = static_cast<std::uint32_t>(distance - 1);
            const auto dc = is_match ? static_cast<std::uint32_t>(Distance_Code(distance_less_1)) : 0u;
            symbols_[count++] = is_match ? Match_Flag | dc << 24 | length_less_3 << 16 | distance_less_1 : d[i];
            ++counts.literal[is_match ? 257u + Codes.length_code[length_less_3] : d[i]];
            ++counts.distance[is_match ? dc : Distance_Codes];
            i += is_match ? best : 1;
        }
        counts.literal[End_Of_Block] = 1;

        const bool last = end == total;
        Dynamic_Header dynamic;
        dynamic.Make(counts);
        const std::uint64_t dynamic_bits = 3 + dynamic.bits + Symbol_Bits(counts, dynamic.literal, dynamic.distance);
        const std::uint64_t fixed_bits = 3 + Symbol_Bits(counts, Fixed.literal, Fixed.distance);
        const std::size_t bytes = end - start;
        // Stored: each piece a header, at most 7 bits to the byte, LEN and NLEN.
        const std::uint64_t stored_bits = ((bytes + Stored_Bytes - 1) / Stored_Bytes) * (3 + 7 + 32) + 8 * std::uint64_t{bytes};
        if (stored_bits <= dynamic_bits && stored_bits <= fixed_bits) {
            for (std::size_t at = start; at < end; at += Stored_Bytes) {
                const std::size_t n = std::min(Stored_Bytes, end - at);
                out.Put(last && at + n == end ? 1 : 0, 1);
                out.Put(0, 2);
                out.Align();
                const std::uint8_t lengths[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                                 static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)};
                out.Bytes(lengths, 4);
                out.Bytes(d + at, n);
            }
        } else if (fixed_bits <= dynamic_bits) {
            out.Put(last ? 1 : 0, 1);
            out.Put(1, 2);
            Write_Symbols(out, symbols_.data(), count, Fixed.literal, Fixed.distance);
        } else {
            out.Put(last ? 1 : 0, 1);
            out.Put(2, 2);
            dynamic.Write(out);
            Write_Symbols(out, symbols_.data(), count, dynamic.literal, dynamic.distance);
        }
    }
    out.Align();
    const std::uint32_t adler = Adler32(1, d, total);
    const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                     static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
    out.Bytes(trailer, 4);
    if (out.Overflowed()) {
        stream_.clear();
        return stream_;
    }
    stream_.resize(out.Used());
    return stream_;
}

const std::vector<std::uint8_t>& Png_Encoder::Assemble(const Indexed_Picture& picture,
                                                        const std::vector<std::uint8_t>& stream) {
    bytes_.clear();
    if (stream.empty() || !picture.palette || picture.width <= 0 || picture.height <= 0) return bytes_;
    const std::size_t chunk = std::max<std::size_t>(settings_.idat_bytes, 1);
    const std::size_t chunks = (stream.size() + chunk - 1) / chunk;
    bytes_.reserve(8 + 25 + 12 + 3 * Png_Palette_Entries + stream.size() + 12 * chunks + 12);
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Append(bytes_, Signature, 8);
    const auto w = static_cast<std::uint32_t>(picture.width);
    const auto h = static_cast<std::uint32_t>(picture.height);
    const std::uint8_t header[13] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                     static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                                     static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                                     static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                                     8,  // bits a pixel
                                     3,  // indexed colour
                                     0,  // deflate
                                     0,  // the five filters of rows
                                     0}; // not interlaced
    Put_Chunk(bytes_, "IHDR", header, sizeof header);
    Put_Chunk(bytes_, "PLTE", picture.palette, 3 * Png_Palette_Entries);
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        Put_Chunk(bytes_, "IDAT", stream.data() + at, std::min(chunk, stream.size() - at));
    Put_Chunk(bytes_, "IEND", nullptr, 0);
    return bytes_;
}

const std::vector<std::uint8_t>& Png_Encoder::Encode(const Indexed_Picture& picture) {
    if (!picture.palette) {
        bytes_.clear();
        return bytes_;
    }
    return Assemble(picture, Compress(picture));
}

}  // namespace zdemo
