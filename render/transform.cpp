// Transform and projection: the renderer's entry, the sine table, and the
// rotation, placement and division by depth of a model's points.
#include "data/data.h"
#include "driver/demo.h"
#include "pc/vector_path.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/render.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

const std::array<std::int16_t, Sine_Entries> Sine_Table = {
    0, 804, 1607, 2410, 3211, 4011, 4808, 5602, 6392, 7179,
    7961, 8739, 9512, 10278, 11039, 11793, 12539, 13278, 14010, 14732,
    15446, 16151, 16846, 17530, 18204, 18868, 19519, 20159, 20787, 21403,
    22005, 22594, 23170, 23732, 24279, 24812, 25330, 25832, 26319, 26790,
    27245, 27684, 28106, 28511, 28898, 29269, 29621, 29956, 30273, 30572,
    30852, 31114, 31357, 31581, 31785, 31971, 32138, 32285, 32413, 32521,
    32610, 32679, 32728, 32758, 32767, 32758, 32728, 32679, 32610, 32521,
    32413, 32285, 32138, 31971, 31785, 31581, 31357, 31114, 30852, 30572,
    30273, 29956, 29621, 29269, 28898, 28511, 28106, 27684, 27245, 26790,
    26319, 25832, 25330, 24812, 24279, 23732, 23170, 22594, 22005, 21403,
    20787, 20159, 19519, 18868, 18204, 17530, 16846, 16151, 15446, 14732,
    14010, 13278, 12539, 11793, 11039, 10278, 9512, 8739, 7961, 7179,
    6392, 5602, 4808, 4011, 3211, 2410, 1607, 804, 0, -804,
    -1607, -2410, -3211, -4011, -4808, -5602, -6392, -7179, -7961, -8739,
    -9512, -10278, -11039, -11793, -12539, -13278, -14010, -14732, -15446, -16151,
    -16846, -17530, -18204, -18868, -19519, -20159, -20787, -21403, -22005, -22594,
    -23170, -23732, -24279, -24812, -25330, -25832, -26319, -26790, -27245, -27684,
    -28106, -28511, -28898, -29269, -29621, -29956, -30273, -30572, -30852, -31114,
    -31357, -31581, -31785, -31971, -32138, -32285, -32413, -32521, -32610, -32679,
    -32728, -32758, -32767, -32758, -32728, -32679, -32610, -32521, -32413, -32285,
    -32138, -31971, -31785, -31581, -31357, -31114, -30852, -30572, -30273, -29956,
    -29621, -29269, -28898, -28511, -28106, -27684, -27245, -26790, -26319, -25832,
    -25330, -24812, -24279, -23732, -23170, -22594, -22005, -21403, -20787, -20159,
    -19519, -18868, -18204, -17530, -16846, -16151, -15446, -14732, -14010, -13278,
    -12539, -11793, -11039, -10278, -9512, -8739, -7961, -7179, -6392, -5602,
    -4808, -4011, -3211, -2410, -1607, -804, 0, 804, 1607, 2410,
    3211, 4011, 4808, 5602, 6392, 7179, 7961, 8739, 9512, 10278,
    11039, 11793, 12539, 13278, 14010, 14732, 15446, 16151, 16846, 17530,
    18204, 18868, 19519, 20159, 20787, 21403, 22005, 22594, 23170, 23732,
    24279, 24812, 25330, 25832, 26319, 26790, 27245, 27684, 28106, 28511,
    28898, 29269, 29621, 29956, 30273, 30572, 30852, 31114, 31357, 31581,
    31785, 31971, 32138, 32285, 32413, 32521, 32610, 32679, 32728, 32758,
};

Rotation Make_Rotation(std::uint8_t angle_x, std::uint8_t angle_y, std::uint8_t angle_z) {
    Rotation r;
    r.sin_a = Sine_Table[angle_x];
    r.cos_a = Sine_Table[angle_x + 64];
    r.sin_b = Sine_Table[angle_y];
    r.cos_b = Sine_Table[angle_y + 64];
    r.sin_c = Sine_Table[angle_z];
    r.cos_c = Sine_Table[angle_z + 64];
    return r;
}

bool Model_Fits(const Demo& d, std::uint32_t model_offset) {
    // The DOS version trusted every count and offset; a model that reaches
    // past the area here is not drawn instead of being read past its end.
    const std::uint64_t size = d.model_data.size();
    if (size < Model_Data_Start || model_offset < Model_Data_Start) return false;
    if (std::uint64_t{model_offset} + Model_Header_Bytes > size) return false;
    const std::uint8_t* model = d.model_data.data() + model_offset;
    const std::uint64_t points = Get_U16(model);
    const std::uint64_t polygons = Get_U16(model + 2);
    return model_offset + Model_Header_Bytes + points * Point_Record_Bytes + polygons * Polygon_Record_Bytes <= size;
}

void Render_Object(Demo& d) {
    auto& work = d.render.Work_Record;
    const std::uint32_t model_offset = Get_U32(&work[rec::Model_Offset]);
    if (!Model_Fits(d, model_offset)) return;

    // Budget test: the subtraction wraps at 16 bits, as the budget is a word.
    const std::uint16_t points = Get_U16(&d.model_data[model_offset]);
    const bool over_budget = points > d.render.Point_Budget;
    d.render.Point_Budget = Wrap16u(d.render.Point_Budget - points);
    if (over_budget) {
        // The DOS version went on to the polygon stage with Point_Base as the
        // stored record had it, and drew from whatever the previous object
        // left in the point list. The error is reported, so the object's
        // polygons are skipped instead.
        d.platform.Pending_Message = Message::Out_Of_Points;
        return;
    }
    Put_U16(&work[rec::Point_Base], Point_List_Start);
    Transform_Points(d);
    Draw_Polygons(d);
}

namespace {

#if ZDEMO_X86_VECTORS

// Pairs of 16-bit values in 32-bit lanes: lo in the low half, the low 16
// bits of hi in the high half (the low 16 bits of each are its Wrap16).
__attribute__((target("avx2"))) inline __m256i Pair_Lanes(__m256i lo, __m256i hi) {
    return _mm256_blend_epi16(lo, _mm256_slli_epi32(hi, 16), 0xAA);
}

// The constant pair (lo, hi) in every 32-bit lane.
__attribute__((target("avx2"))) inline __m256i Pair_Constant(std::int32_t lo, std::int32_t hi) {
    return _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(hi) << 16) | (static_cast<std::uint32_t>(lo) & 0xFFFF)));
}

// One rotation step on the pairs (u, v) of each lane: the shifted sums
// u c - v s and v c + u s, before Wrap16. Each sum of two products of 16-bit
// values (a sine or cosine is at most 32,767 either way) lies within 2^31 in
// magnitude, so the multiply-add of 16-bit pairs forms it exactly, as Mul32,
// Sub32 and Add32 do.
struct Rotated_Lanes {
    __m256i first, second;
};
__attribute__((target("avx2"))) inline Rotated_Lanes Rotate_Lanes(__m256i uv, __m256i c_minus_s, __m256i s_c) {
    return {_mm256_srai_epi32(_mm256_madd_epi16(uv, c_minus_s), 15), _mm256_srai_epi32(_mm256_madd_epi16(uv, s_c), 15)};
}

// Eight points a step, the same integer steps as Rotate_Point and the
// projection: coordinates travel as 16-bit pairs in 32-bit lanes, each
// rotation step is two multiply-adds of the pairs, and the placement a
// 16-bit add of the pair (x, y), which wraps as Add16 does. The two
// divisions by the depth are formed in double precision and truncated, which
// gives the exact truncated quotient of two 32-bit integers. The entries' two
// unused bytes are left as they were. Returns the number of points done.
//
// Lane order: the points of a step sit in the lanes as 0, 1, 4, 5 | 2, 3, 6, 7,
// which is the order in which the two 64-bit interleaves at the end put them
// back in place.
__attribute__((target("avx2"))) std::uint16_t Transform_Avx2(const Rotation& r, std::int16_t pos_x, std::int16_t pos_y,
                                                              std::int16_t pos_z, const std::uint8_t* in, std::uint8_t* out,
                                                              std::uint16_t count) {
    const __m256i cos_minus_sin_a = Pair_Constant(r.cos_a, -r.sin_a), sin_cos_a = Pair_Constant(r.sin_a, r.cos_a);
    const __m256i cos_minus_sin_b = Pair_Constant(r.cos_b, -r.sin_b), sin_cos_b = Pair_Constant(r.sin_b, r.cos_b);
    const __m256i cos_minus_sin_c = Pair_Constant(r.cos_c, -r.sin_c), sin_cos_c = Pair_Constant(r.sin_c, r.cos_c);
    const __m256i position = Pair_Constant(pos_x, pos_y);
    const __m256i pz = _mm256_set1_epi32(pos_z);
    const __m256i centre = Pair_Constant(160, 120);
    const __m256i plus_minus = Pair_Constant(1, -1);
    const __m256i unprojected = Pair_Constant(Unprojected_X, Unprojected_Y);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i above_byte = _mm256_set1_epi32(~0xFF);
    // Each entry's words x, y, z: the pair (x, y) then the pair (y, z), two
    // entries to a 16-byte lane.
    const __m256i xy_yz = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 2, 3, 4, 5, 10, 11, 12, 13,  //
                                           0, 1, 2, 3, 8, 9, 10, 11, 2, 3, 4, 5, 10, 11, 12, 13);
    std::uint16_t i = 0;
    for (; i + 8 <= count; i += 8, in += 8 * Point_Record_Bytes, out += 8 * Point_Record_Bytes) {
        const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), xy_yz);
        const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), xy_yz);
        const __m256i xy = _mm256_unpacklo_epi64(a, b);
        const __m256i yz = _mm256_unpackhi_epi64(a, b);

        const Rotated_Lanes about_x = Rotate_Lanes(yz, cos_minus_sin_a, sin_cos_a);                       // y1, z1
        const Rotated_Lanes about_y = Rotate_Lanes(Pair_Lanes(xy, about_x.second), cos_minus_sin_b, sin_cos_b);  // x2, z2
        const Rotated_Lanes about_z = Rotate_Lanes(Pair_Lanes(about_y.first, about_x.first), cos_minus_sin_c, sin_cos_c);  // x3, y3

        const __m256i depth_sum = _mm256_add_epi32(about_y.second, pz);  // its low 16 bits are the depth
        const __m256i depth = _mm256_srai_epi32(_mm256_slli_epi32(depth_sum, 16), 16);
        const __m256i placed = _mm256_add_epi16(Pair_Lanes(about_z.first, about_z.second), position);  // (xw, yw)
        const __m256i nx = _mm256_srai_epi32(_mm256_slli_epi32(placed, 16), 8);  // xw << 8
        const __m256i ny = _mm256_and_si256(_mm256_srai_epi32(placed, 8), above_byte);  // yw << 8
        // Points at or behind the viewer are not divided by their depth.
        const __m256i in_front = _mm256_cmpgt_epi32(depth, _mm256_setzero_si256());
        const __m256i divisor = _mm256_max_epi32(depth, one);
        const __m256d d_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor));
        const __m256d d_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1));
        const __m256i qx = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(nx, 1)), d_high)),
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(nx)), d_low)));
        const __m256i qy = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ny, 1)), d_high)),
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ny)), d_low)));
        // (160 + qx, 120 - qy) in 16 bits, as Add16 and Sub16 give them.
        const __m256i screen = _mm256_add_epi16(centre, _mm256_sign_epi16(Pair_Lanes(qx, qy), plus_minus));
        const __m256i first_words = _mm256_blendv_epi8(unprojected, screen, in_front);

        // Back into entries: screen x and y, then the depth beside the
        // unused half as it was.
        const __m256i low = _mm256_unpacklo_epi32(first_words, depth_sum);   // points 0, 1 | 2, 3
        const __m256i high = _mm256_unpackhi_epi32(first_words, depth_sum);  // points 4, 5 | 6, 7
        __m256i* to = reinterpret_cast<__m256i*>(out);
        const __m256i old_a = _mm256_loadu_si256(to);
        const __m256i old_b = _mm256_loadu_si256(to + 1);
        _mm256_storeu_si256(to, _mm256_blend_epi16(low, old_a, 0x88));
        _mm256_storeu_si256(to + 1, _mm256_blend_epi16(high, old_b, 0x88));
    }
    return i;
}

// GCC 12 takes the undefined values that its own AVX-512 intrinsics start
// from for uninitialised ones (a false warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define ZDEMO_AVX512 __attribute__((target("avx512f,avx512bw")))

constexpr __mmask32 High_Words = 0xAAAAAAAAu;

ZDEMO_AVX512 inline __m512i Pair_Lanes16(__m512i lo, __m512i hi) {
    return _mm512_mask_blend_epi16(High_Words, lo, _mm512_slli_epi32(hi, 16));
}

ZDEMO_AVX512 inline __m512i Pair_Constant16(std::int32_t lo, std::int32_t hi) {
    return _mm512_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(hi) << 16) | (static_cast<std::uint32_t>(lo) & 0xFFFF)));
}

struct Rotated_Lanes16 {
    __m512i first, second;
};
ZDEMO_AVX512 inline Rotated_Lanes16 Rotate_Lanes16(__m512i uv, __m512i c_minus_s, __m512i s_c) {
    return {_mm512_srai_epi32(_mm512_madd_epi16(uv, c_minus_s), 15), _mm512_srai_epi32(_mm512_madd_epi16(uv, s_c), 15)};
}

// The truncated quotients of sixteen lanes by sixteen positive divisors, in
// double precision as in the AVX2 step.
ZDEMO_AVX512 inline __m512i Quotients16(__m512i n, __m512d d_low, __m512d d_high) {
    const __m256i low = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n)), d_low));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1)), d_high));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// Sixteen points a step, the AVX2 step's operations in 64-byte registers;
// the entries are written with masked stores that leave their unused halves
// alone. Lane order: 16-byte lane j holds points 2j, 2j + 1, 2j + 8, 2j + 9.
ZDEMO_AVX512 std::uint16_t Transform_Avx512(const Rotation& r, std::int16_t pos_x, std::int16_t pos_y, std::int16_t pos_z,
                                            const std::uint8_t* in, std::uint8_t* out, std::uint16_t count) {
    const __m512i cos_minus_sin_a = Pair_Constant16(r.cos_a, -r.sin_a), sin_cos_a = Pair_Constant16(r.sin_a, r.cos_a);
    const __m512i cos_minus_sin_b = Pair_Constant16(r.cos_b, -r.sin_b), sin_cos_b = Pair_Constant16(r.sin_b, r.cos_b);
    const __m512i cos_minus_sin_c = Pair_Constant16(r.cos_c, -r.sin_c), sin_cos_c = Pair_Constant16(r.sin_c, r.cos_c);
    const __m512i position = Pair_Constant16(pos_x, pos_y);
    const __m512i pz = _mm512_set1_epi32(pos_z);
    const __m512i centre = Pair_Constant16(160, 120);
    const __m512i unprojected = Pair_Constant16(Unprojected_X, Unprojected_Y);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i above_byte = _mm512_set1_epi32(~0xFF);
    const __m512i xy_yz = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 2, 3, 4, 5, 10, 11, 12, 13));
    // Of each entry's four words, the first three.
    constexpr __mmask32 Entry_Words = 0x77777777u;
    std::uint16_t i = 0;
    for (; i + 16 <= count; i += 16, in += 16 * Point_Record_Bytes, out += 16 * Point_Record_Bytes) {
        const __m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(in), xy_yz);
        const __m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64), xy_yz);
        const __m512i xy = _mm512_unpacklo_epi64(a, b);
        const __m512i yz = _mm512_unpackhi_epi64(a, b);

        const Rotated_Lanes16 about_x = Rotate_Lanes16(yz, cos_minus_sin_a, sin_cos_a);
        const Rotated_Lanes16 about_y = Rotate_Lanes16(Pair_Lanes16(xy, about_x.second), cos_minus_sin_b, sin_cos_b);
        const Rotated_Lanes16 about_z = Rotate_Lanes16(Pair_Lanes16(about_y.first, about_x.first), cos_minus_sin_c, sin_cos_c);

        const __m512i depth_sum = _mm512_add_epi32(about_y.second, pz);
        const __m512i depth = _mm512_srai_epi32(_mm512_slli_epi32(depth_sum, 16), 16);
        const __m512i placed = _mm512_add_epi16(Pair_Lanes16(about_z.first, about_z.second), position);
        const __m512i nx = _mm512_srai_epi32(_mm512_slli_epi32(placed, 16), 8);
        const __m512i ny = _mm512_and_si512(_mm512_srai_epi32(placed, 8), above_byte);
        const __mmask16 in_front = _mm512_cmpgt_epi32_mask(depth, _mm512_setzero_si512());
        const __m512i divisor = _mm512_max_epi32(depth, one);
        const __m512d d_low = _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor));
        const __m512d d_high = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1));
        const __m512i q = Pair_Lanes16(Quotients16(nx, d_low, d_high), Quotients16(ny, d_low, d_high));
        // (160 + qx, 120 - qy) in 16 bits.
        const __m512i screen = _mm512_add_epi16(centre, _mm512_mask_sub_epi16(q, High_Words, _mm512_setzero_si512(), q));
        const __m512i first_words = _mm512_mask_blend_epi32(in_front, unprojected, screen);

        _mm512_mask_storeu_epi16(out, Entry_Words, _mm512_unpacklo_epi32(first_words, depth_sum));
        _mm512_mask_storeu_epi16(out + 64, Entry_Words, _mm512_unpackhi_epi32(first_words, depth_sum));
    }
    return i;
}

#undef ZDEMO_AVX512

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

void Transform_Points(Demo& d) {
    const auto& work = d.render.Work_Record;
    const std::uint32_t model_offset = Get_U32(&work[rec::Model_Offset]);
    if (!Model_Fits(d, model_offset)) return;
    const std::uint8_t* model = d.model_data.data() + model_offset;
    const std::uint16_t count = Get_U16(model);
    // Only the budget test lets a model through, and it refuses more points
    // than the list holds.
    if (count > Point_List_Entries) return;

    const Rotation r = Make_Rotation(work[rec::Angle_X], work[rec::Angle_Y], work[rec::Angle_Z]);
    const std::int16_t pos_x = Get_S16(&work[rec::Pos_X]);
    const std::int16_t pos_y = Get_S16(&work[rec::Pos_Y]);
    const std::int16_t pos_z = Get_S16(&work[rec::Pos_Z]);

    const std::uint8_t* in = model + Model_Header_Bytes;
    std::uint8_t* out = d.model_data.data() + Point_List_Start;
    std::uint16_t i = 0;
#if ZDEMO_X86_VECTORS
    if (d.path == Vector_Path::Avx512) i = Transform_Avx512(r, pos_x, pos_y, pos_z, in, out, count);
    // What the widest step leaves (up to fifteen points) goes to the AVX2
    // one, and what that leaves to the loop below.
    if (d.path >= Vector_Path::Avx2)
        i = static_cast<std::uint16_t>(i + Transform_Avx2(r, pos_x, pos_y, pos_z, in + std::size_t{i} * Point_Record_Bytes,
                                                          out + std::size_t{i} * Point_Record_Bytes,
                                                          static_cast<std::uint16_t>(count - i)));
    in += std::size_t{i} * Point_Record_Bytes;
    out += std::size_t{i} * Point_Record_Bytes;
#endif
    Rotated_Point rotated;
    if (i > 0) {
        const std::uint8_t* last = in - Point_Record_Bytes;
        rotated = Rotate_Point(r, Get_S16(last), Get_S16(last + 2), Get_S16(last + 4));
    }
    for (; i < count; ++i, in += Point_Record_Bytes, out += Point_Record_Bytes) {
        rotated = Rotate_Point(r, Get_S16(in), Get_S16(in + 2), Get_S16(in + 4));
        const std::int16_t z = Add16(rotated.z, pos_z);
        const std::int16_t xw = Add16(rotated.x, pos_x);
        const std::int16_t yw = Add16(rotated.y, pos_y);
        std::int16_t screen_x = Unprojected_X;
        std::int16_t screen_y = Unprojected_Y;
        // The DOS version divided by any depth; at 0 that is the processor's
        // divide fault. Points at or behind the viewer are never drawn, so
        // they are not divided by at all.
        if (z >= 1) {
            screen_x = Add16(160, Wrap16(Div_By_Positive(Shl32(xw, 8), z)));
            screen_y = Sub16(120, Wrap16(Div_By_Positive(Shl32(yw, 8), z)));
        }
        Put_S16(out + pt::Screen_X, screen_x);
        Put_S16(out + pt::Screen_Y, screen_y);
        Put_S16(out + pt::Depth, z);
    }
    // The scratch words before the list hold the coordinates of the point
    // rotated last.
    if (count > 0) {
        std::uint8_t* scratch = d.model_data.data();
        Put_S16(scratch, rotated.x);
        Put_S16(scratch + 2, rotated.y);
        Put_S16(scratch + 4, rotated.z);
    }
}

}  // namespace zdemo
