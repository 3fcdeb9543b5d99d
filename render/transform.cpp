// Transform and projection: the renderer's entry, the sine table, and the
// rotation, placement and division by depth of a model's points.
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/render.h"

#if defined(__x86_64__)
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

#if defined(__x86_64__)

// The low 16 bits of each lane, read as signed.
__attribute__((target("avx2"))) inline __m256i Wrap16_Lanes(__m256i v) {
    return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

// Rotation_Product of a - b and of a + b, lane by lane.
__attribute__((target("avx2"))) inline __m256i Product_Lanes(__m256i sum) {
    return Wrap16_Lanes(_mm256_srai_epi32(sum, 15));
}

// Eight points a step, the same integer steps as Rotate_Point and the
// projection in 32-bit lanes: the products of 16-bit coordinates and sines
// fit 31 bits, their sums wrap as Add32 and Sub32 do. The two divisions by
// the depth are formed in double precision and truncated, which gives the
// exact truncated quotient of two 32-bit integers. The entries' two unused
// bytes are left as they were. Returns the number of points done.
__attribute__((target("avx2"))) std::uint16_t Transform_Avx2(const Rotation& r, std::int16_t pos_x, std::int16_t pos_y,
                                                              std::int16_t pos_z, const std::uint8_t* in, std::uint8_t* out,
                                                              std::uint16_t count) {
    const __m256i sin_a = _mm256_set1_epi32(r.sin_a), cos_a = _mm256_set1_epi32(r.cos_a);
    const __m256i sin_b = _mm256_set1_epi32(r.sin_b), cos_b = _mm256_set1_epi32(r.cos_b);
    const __m256i sin_c = _mm256_set1_epi32(r.sin_c), cos_c = _mm256_set1_epi32(r.cos_c);
    const __m256i px = _mm256_set1_epi32(pos_x), py = _mm256_set1_epi32(pos_y), pz = _mm256_set1_epi32(pos_z);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    std::uint16_t i = 0;
    for (; i + 8 <= count; i += 8, in += 8 * Point_Record_Bytes, out += 8 * Point_Record_Bytes) {
        // Each point is two 32-bit words: x and y, then z and the unused half.
        const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
        const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)));
        const __m256i xy = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xD8);
        const __m256i zw = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8);
        const __m256i x = Wrap16_Lanes(xy);
        const __m256i y = _mm256_srai_epi32(xy, 16);
        const __m256i z = Wrap16_Lanes(zw);

        const __m256i y1 = Product_Lanes(_mm256_sub_epi32(_mm256_mullo_epi32(y, cos_a), _mm256_mullo_epi32(z, sin_a)));
        const __m256i z1 = Product_Lanes(_mm256_add_epi32(_mm256_mullo_epi32(z, cos_a), _mm256_mullo_epi32(y, sin_a)));
        const __m256i x2 = Product_Lanes(_mm256_sub_epi32(_mm256_mullo_epi32(x, cos_b), _mm256_mullo_epi32(z1, sin_b)));
        const __m256i z2 = Product_Lanes(_mm256_add_epi32(_mm256_mullo_epi32(z1, cos_b), _mm256_mullo_epi32(x, sin_b)));
        const __m256i x3 = Product_Lanes(_mm256_sub_epi32(_mm256_mullo_epi32(x2, cos_c), _mm256_mullo_epi32(y1, sin_c)));
        const __m256i y3 = Product_Lanes(_mm256_add_epi32(_mm256_mullo_epi32(y1, cos_c), _mm256_mullo_epi32(x2, sin_c)));

        const __m256i depth = Wrap16_Lanes(_mm256_add_epi32(z2, pz));
        const __m256i xw = Wrap16_Lanes(_mm256_add_epi32(x3, px));
        const __m256i yw = Wrap16_Lanes(_mm256_add_epi32(y3, py));
        // Points at or behind the viewer are not divided by their depth.
        const __m256i in_front = _mm256_cmpgt_epi32(depth, _mm256_setzero_si256());
        const __m256i divisor = _mm256_blendv_epi8(one, depth, in_front);
        const __m256d d_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor));
        const __m256d d_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1));
        const __m256i nx = _mm256_slli_epi32(xw, 8);
        const __m256i ny = _mm256_slli_epi32(yw, 8);
        const __m256i qx = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(nx, 1)), d_high)),
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(nx)), d_low)));
        const __m256i qy = _mm256_set_m128i(
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ny, 1)), d_high)),
            _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ny)), d_low)));
        const __m256i sx = _mm256_blendv_epi8(_mm256_set1_epi32(Unprojected_X),
                                              _mm256_add_epi32(_mm256_set1_epi32(160), Wrap16_Lanes(qx)), in_front);
        const __m256i sy = _mm256_blendv_epi8(_mm256_set1_epi32(Unprojected_Y),
                                              _mm256_sub_epi32(_mm256_set1_epi32(120), Wrap16_Lanes(qy)), in_front);

        // Back into entries: screen x and y, then the depth beside the
        // unused half as it was.
        const __m256i first_words = _mm256_or_si256(_mm256_and_si256(sx, low_half), _mm256_slli_epi32(sy, 16));
        const __m256i second_words = _mm256_and_si256(depth, low_half);
        const __m256i low = _mm256_unpacklo_epi32(first_words, second_words);    // points 0, 1 and 4, 5
        const __m256i high = _mm256_unpackhi_epi32(first_words, second_words);   // points 2, 3 and 6, 7
        __m256i* to = reinterpret_cast<__m256i*>(out);
        const __m256i old_a = _mm256_loadu_si256(to);
        const __m256i old_b = _mm256_loadu_si256(to + 1);
        _mm256_storeu_si256(to, _mm256_blend_epi16(_mm256_permute2x128_si256(low, high, 0x20), old_a, 0x88));
        _mm256_storeu_si256(to + 1, _mm256_blend_epi16(_mm256_permute2x128_si256(low, high, 0x31), old_b, 0x88));
    }
    return i;
}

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
#if defined(__x86_64__)
    if (d.render.path >= Vector_Path::Avx2 && Vector_Path_Available(Vector_Path::Avx2)) {
        i = Transform_Avx2(r, pos_x, pos_y, pos_z, in, out, count);
        in += std::size_t{i} * Point_Record_Bytes;
        out += std::size_t{i} * Point_Record_Bytes;
    }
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
