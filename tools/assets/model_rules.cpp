/*
 * Checks a model's geometry with the same whole-number arithmetic the renderer uses, so that
 * rounding counts in the verdict. The sine table feeds the rotation, and the search for the
 * greatest shading distance repeats the rotation's z steps. Check_Model runs a Model_Checker,
 * which visits each polygon once, gathering directed edges and connected parts, and then judges
 * closure and winding from what it gathered. Those last two steps depend on the polygon pass, and
 * winding also depends on the closure result. Findings go into the caller's report, and a failed
 * rule does not stop the remaining checks.
 */
#include "tools/assets/model_rules.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <numeric>
#include <utility>

#include "pc/wrap.h"

namespace zdemo::tools::assets {

namespace {

std::array<std::int16_t, 320> Make_Sine() {
    std::array<std::int16_t, 320> t{};
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 256; ++k) {
        // Truncation goes toward zero: entry 32 is 23170.47 and becomes 23170. The peaks at 64 and
        // 192 come to +-32768 and are pulled in to +-32767, as +32768 does not fit 16 bits.
        double v = std::trunc(32768.0 * std::sin(2.0 * pi * k / 256.0));
        if (v > 32767) v = 32767;
        if (v < -32767) v = -32767;
        t[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(v);
    }
    for (int k = 256; k < 320; ++k) t[static_cast<std::size_t>(k)] = t[static_cast<std::size_t>(k - 256)];
    return t;
}

// F(v): the floor of v / 32768, its low 16 bits read as signed.
std::int16_t F(std::int64_t v) { return Wrap16(Sar32(Wrap32(v), 15)); }

// Returned as 64 bits so that the products and sums built from it are formed without overflow; F
// alone narrows them.
std::int64_t Sin(std::uint8_t a) { return Sine()[a]; }
// The index is not wrapped at 256: angle 255 reads entry 319, the last one, which is why the table
// repeats its first quarter.
std::int64_t Cos(std::uint8_t a) { return Sine()[static_cast<std::size_t>(a) + 64]; }

using Vec = std::array<std::int64_t, 3>;

// Widened to 64 bits because coordinate differences reach 65,535 and their products pass 32 bits.
// The index is not checked here; the checker calls Indices_Valid first.
Vec Point_Vec(const Model& m, std::uint16_t i) {
    const Model_Point& p = m.points[i];
    return {p.x, p.y, p.z};
}
Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
std::int64_t Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A triangle repeats its first vertex as the fourth, as in 5, 6, 7, 5. Any other repetition is
// handled as a quadrilateral.
bool Is_Triangle(const Model_Polygon& p) { return p.vertex[3] == p.vertex[0]; }

std::string Polygon_Name(std::size_t i) { return "polygon " + std::to_string(i); }

}  // namespace

const std::array<std::int16_t, 320>& Sine() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::array<std::int16_t, 320> table = Make_Sine();
    return table;
}

Rotated Rotate(std::int16_t x, std::int16_t y, std::int16_t z, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    // Each step works on values already floored, so merging or reordering the steps changes
    // results. Even zero angles lose a little, since the cosine is 32767: x = 100 becomes 99 and
    // then 98, while x = -100 floors back to -100 both times.
    const std::int16_t y1 = F(y * Cos(a) - z * Sin(a));
    const std::int16_t z1 = F(z * Cos(a) + y * Sin(a));
    const std::int16_t x2 = F(x * Cos(b) - z1 * Sin(b));
    const std::int16_t z2 = F(z1 * Cos(b) + x * Sin(b));
    Rotated r;
    r.x = F(x2 * Cos(c) - y1 * Sin(c));
    r.y = F(y1 * Cos(c) + x2 * Sin(c));
    r.z = z2;
    return r;
}

int Shade_Distance(const Model_Point& p, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    // A rotated z of -32768 has no positive counterpart in 16 bits and wraps back to -32768.
    return Wrap16(-static_cast<std::int64_t>(Rotate(p.x, p.y, p.z, a, b, c).z));
}

int Max_Shade_Distance(const Model_Point& p) {
    int best = -32768;
    for (int a = 0; a < 256; ++a) {
        const auto ua = static_cast<std::uint8_t>(a);
        // Depends on the first angle alone, so it is worked out once per outer turn. This line and
        // the one for z2 must match Rotate exactly, floors included, or the maximum no longer
        // describes Shade_Distance.
        const std::int16_t z1 = F(p.z * Cos(ua) + p.y * Sin(ua));
        for (int b = 0; b < 256; ++b) {
            const auto ub = static_cast<std::uint8_t>(b);
            const std::int16_t z2 = F(z1 * Cos(ub) + p.x * Sin(ub));
            const int d = Wrap16(-static_cast<std::int64_t>(z2));
            if (d > best) best = d;
        }
    }
    return best;
}

// Uses the first three vertices; a fourth has no influence. For (0,0,0), (1,0,0), (0,1,0) the
// result is (0,0,1). It is zero when the three lie on one line or two coincide. The indices must
// be valid.
std::array<std::int64_t, 3> Face_Cross(const Model& model, const Model_Polygon& polygon) {
    const Vec p0 = Point_Vec(model, polygon.vertex[0]);
    const Vec p1 = Point_Vec(model, polygon.vertex[1]);
    const Vec p2 = Point_Vec(model, polygon.vertex[2]);
    return Cross(Minus(p1, p0), Minus(p2, p0));
}

namespace {

// The checks of one model, rule by rule; each Check_* appends to the report.
class Model_Checker {
public:
    Model_Checker(const Model& model, bool exhaustive_shading, Model_Report* r)
        : model_(model), exhaustive_(exhaustive_shading), r_(r), n_(model.points.size()), parent_(n_) {
        // Every point starts as a part of its own; the polygon edges join them later.
        std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    }

    // The order matters: the polygon pass fills edges_, good_ and parent_, Check_Closed sets the
    // closed flag, and Check_Winding reads all but the edges.
    void Run() {
        Check_Budgets();
        for (std::size_t i = 0; i < model_.polygons.size(); ++i) Check_Polygon(i);
        Check_Closed();
        Check_Winding();
    }

private:
    // Each step links a point to its grandparent, which shortens later walks. The root is just a
    // representative and can change when parts are joined, so it serves as a key only after the
    // last polygon.
    std::size_t Find(std::size_t v) {
        while (parent_[v] != v) v = parent_[v] = parent_[parent_[v]];
        return v;
    }

    // Points within the renderer's budget and close enough to the origin
    // that rotated coordinates stay in 16 bits.
    void Check_Budgets() {
        if (n_ > static_cast<std::size_t>(Max_Points))
            r_->errors.push_back(std::to_string(n_) + " points: more than the renderer's budget of 7000");
        if (model_.polygons.size() > 0xFFFF) r_->errors.push_back("more than 65,535 polygons");
        for (std::size_t i = 0; i < n_; ++i) {
            const Model_Point& p = model_.points[i];
            // Worked out in double because three squares of 32,768 add up to 3,221,225,472, past a
            // signed 32-bit int. The unrounded length is compared, so (8192, 64, 0) at 8192.25
            // fails although the message shows 8192.
            const double length = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
            if (length > Max_Point_Length)
                r_->errors.push_back("point " + std::to_string(i) + " lies " + std::to_string(int(length)) +
                                     " units from the origin: rotated coordinates could leave 16 bits (limit " +
                                     std::to_string(Max_Point_Length) + ")");
        }
    }

    bool Indices_Valid(std::size_t i) {
        const Model_Polygon& poly = model_.polygons[i];
        // Goes through all five indices before answering, so one polygon can give several errors.
        bool ok = true;
        for (std::size_t k = 0; k < 4; ++k) {
            if (poly.vertex[k] >= n_) {
                r_->errors.push_back(Polygon_Name(i) + ": vertex " + std::to_string(k) + " is point " +
                                     std::to_string(poly.vertex[k]) + ", past the model's " + std::to_string(n_) + " points");
                ok = false;
            }
        }
        if (poly.shade_point >= n_) {
            r_->errors.push_back(Polygon_Name(i) + ": shading point " + std::to_string(poly.shade_point) +
                                 " is past the model's " + std::to_string(n_) + " points");
            ok = false;
        }
        return ok;
    }

    void Check_Polygon(std::size_t i) {
        // A polygon left out here or at the zero cross product below records no edges, so its
        // neighbours' edges may then show up as unmatched as well.
        if (!Indices_Valid(i)) return;
        good_.push_back(i);
        const Model_Polygon& poly = model_.polygons[i];
        const Vec cross = Face_Cross(model_, poly);
        if (cross == Vec{0, 0, 0}) {
            r_->errors.push_back(Polygon_Name(i) + ": its first three vertices lie on one line, so it is never drawn");
            return;
        }
        const int corners = Is_Triangle(poly) ? 3 : 4;
        if (corners == 4) Check_Quad(i, cross);
        for (int k = 0; k < corners; ++k) {
            const std::uint16_t a = poly.vertex[static_cast<std::size_t>(k)];
            // The remainder closes the ring: 5, 6, 7, 5 gives the edges 5-6, 6-7 and 7-5. Taking
            // four corners for a triangle would add a false edge from 5 to itself.
            const std::uint16_t b = poly.vertex[static_cast<std::size_t>((k + 1) % corners)];
            ++edges_[{a, b}];
            parent_[Find(a)] = Find(b);
        }
        Check_Shading(i, cross);
    }

    // A quadrilateral must be planar and convex in whole units.
    void Check_Quad(std::size_t i, const Vec& cross) {
        const Model_Polygon& poly = model_.polygons[i];
        const Vec p0 = Point_Vec(model_, poly.vertex[0]);
        const Vec p3 = Point_Vec(model_, poly.vertex[3]);
        // Exact, with no tolerance: for (0,0,0), (10,0,0), (10,10,0), (0,10,1) the normal is
        // (0,0,100) and the product 100, so one unit out of plane already fails.
        if (Dot(Minus(p3, p0), cross) != 0) {
            r_->errors.push_back(Polygon_Name(i) + ": a quadrilateral that is not planar");
            return;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const Vec a = Point_Vec(model_, poly.vertex[k]);
            const Vec b = Point_Vec(model_, poly.vertex[(k + 1) % 4]);
            const Vec c = Point_Vec(model_, poly.vertex[(k + 2) % 4]);
            // Compares the turn at each corner with the face's normal. A negative product means
            // the outline bends back; zero, a corner on a straight line, is allowed.
            if (Dot(Cross(Minus(b, a), Minus(c, b)), cross) < 0) {
                r_->errors.push_back(Polygon_Name(i) + ": a quadrilateral that is not convex");
                return;
            }
        }
    }

    // How far the shading point can come toward the viewer: searched over
    // every orientation, or bounded by its length.
    int Shade_Reach(std::uint16_t index) {
        // Several polygons can share a shading point, and the full search tries 65,536 angle
        // pairs, so each point's result is kept.
        auto cached = shade_cache_.find(index);
        if (cached != shade_cache_.end()) return cached->second;
        const Model_Point& s = model_.points[index];
        // Each rotation step shrinks a vector and floors each coordinate
        // once, so the depth comes at most two units past the length.
        const int reach = exhaustive_ ? Max_Shade_Distance(s)
                                      : static_cast<int>(std::floor(std::sqrt(double(s.x) * s.x + double(s.y) * s.y +
                                                                              double(s.z) * s.z))) + 2;
        shade_cache_[index] = reach;
        return reach;
    }

    // The point must never come more than 65 units forward, and it should
    // lie on the outer side of its face.
    void Check_Shading(std::size_t i, const Vec& cross) {
        const Model_Polygon& poly = model_.polygons[i];
        const int dmax = Shade_Reach(poly.shade_point);
        r_->max_shade_distance = std::max(r_->max_shade_distance, dmax);
        // A reach of 65 gives brightness 63 and passes; 66 gives 64 and fails.
        if (dmax >= Fatal_Shade_Distance)
            r_->errors.push_back(Polygon_Name(i) + ": shading point " + std::to_string(poly.shade_point) + " comes " +
                                 std::to_string(dmax) + " units toward the viewer at some angles (brightness " +
                                 std::to_string(dmax - 2) + " is fatal above 63)");
        // The point is taken as a direction from the model's origin: with the normal (0,0,1),
        // (0,0,60) passes and (0,0,-60) is noted, as is the origin itself.
        if (Dot(Point_Vec(model_, poly.shade_point), cross) <= 0)
            r_->notes.push_back(Polygon_Name(i) + ": its shading point lies on the inner side of the face, so the face "
                                "darkens as it turns toward the viewer");
    }

    // Every edge has a partner running the other way.
    void Check_Closed() {
        int unmatched = 0;
        for (const auto& [edge, count] : edges_) {
            auto back = edges_.find({edge.second, edge.first});
            const int reverse = back == edges_.end() ? 0 : back->second;
            // The two directions need equal counts, so an edge run twice each way also passes. A
            // cube without one face leaves four edges unmatched.
            if (count != reverse) ++unmatched;
        }
        // With no edges at all the model is not closed, but no error is added for it.
        r_->closed = unmatched == 0 && !edges_.empty();
        if (!edges_.empty() && unmatched > 0)
            r_->errors.push_back("not closed: " + std::to_string(unmatched) +
                                 " edges have no partner running the other way, so the winding cannot be proven");
    }

    // Signed volume per connected part: positive when every face winds
    // clockwise seen from outside (its cross product then points outward).
    void Check_Winding() {
        std::map<std::size_t, double> volume;
        for (std::size_t i : good_) {
            const Model_Polygon& poly = model_.polygons[i];
            const int corners = Is_Triangle(poly) ? 3 : 4;
            const Vec p0 = Point_Vec(model_, poly.vertex[0]);
            for (int k = 1; k + 1 < corners; ++k) {
                const Vec a = Point_Vec(model_, poly.vertex[static_cast<std::size_t>(k)]);
                const Vec b = Point_Vec(model_, poly.vertex[static_cast<std::size_t>(k + 1)]);
                // Each triangle of the fan from vertex 0 forms a tetrahedron with the origin:
                // (6,0,0), (0,6,0), (0,0,6) gives 216 / 6 = 36. A quadrilateral adds two. On a
                // closed part the signed pieces add up to its volume wherever the origin lies.
                volume[Find(poly.vertex[0])] += static_cast<double>(Dot(p0, Cross(a, b))) / 6.0;
            }
        }
        for (const auto& [part, v] : volume) {
            r_->signed_volume += v;
            // Judged part by part, since a part of -10 would vanish in a total beside one of 1000.
            // Without closure the sign proves nothing, so the total is still reported but no part
            // is blamed.
            if (r_->closed && v <= 0)
                r_->errors.push_back("a part of the model (with point " + std::to_string(part) +
                                     ") winds counter-clockwise seen from outside: its faces would be culled from the front");
        }
    }

    const Model& model_;
    const bool exhaustive_;
    Model_Report* r_;
    // Must stay declared before parent_, whose size is taken from it: members are initialised in
    // the order of declaration.
    const std::size_t n_;
    std::vector<std::size_t> parent_;  // connected parts, by union-find over the edges
    // The key is a directed edge, from first to second point; the value counts how often polygons
    // run it that way.
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> edges_;
    std::map<std::uint16_t, int> shade_cache_;
    std::vector<std::size_t> good_;  // polygons whose indices are all valid
};

}  // namespace

Model_Report Check_Model(const Model& model, bool exhaustive_shading) {
    Model_Report r;
    // The checker holds a reference to the model and a pointer to r, so it must not outlive
    // either; here it ends with this statement.
    Model_Checker(model, exhaustive_shading, &r).Run();
    return r;
}

}  // namespace zdemo::tools::assets
