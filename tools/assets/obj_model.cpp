/*
 * Turns Wavefront OBJ text into polygons for the show's renderer. Parse_Obj fills an Obj_Mesh and
 * stops at the first bad line; Convert_Obj then checks the axes, rounds the vertices, cuts the
 * faces one by one and adds shading points. From the rounding on, flatness and turning are decided
 * on integers, without tolerances. Face_Cutter carries the state shared between faces, and its
 * points must be complete before Add_Shading numbers the shading points after them.
 */
#include "tools/assets/obj_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

using Vec = std::array<std::int64_t, 3>;

Vec Minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
std::int64_t Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Newell's normal: twice the area vector of the outline, exact in integers.
Vec Newell(const std::vector<Vec>& p) {
    // For the square (0,0,0), (0,1,0), (1,1,0), (1,0,0) only the second edge adds anything,
    // (0-1)*(1+1), giving (0,0,-2): twice the area, pointing at a viewer who sees the outline run
    // clockwise.
    Vec n{0, 0, 0};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec& a = p[i];
        const Vec& b = p[(i + 1) % p.size()];
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // For a convex outline this points the way the cross product of its
    // first two edges does.
    return n;
}

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// Takes the part before the first slash, so 7/2/3 reads as 7. With 8 vertices, 1 gives 0, -1 gives
// 7 and -8 gives 0, while 0, 9 and -9 are refused.
bool Parse_Index(const std::string& token, int count, int* out) {
    const std::string head = token.substr(0, token.find('/'));
    if (head.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(head.c_str(), &end, 10);
    if (*end != '\0' || v == 0) return false;
    const long index = v > 0 ? v - 1 : count + v;
    if (index < 0 || index >= count) return false;
    *out = static_cast<int>(index);
    return true;
}

// Where the turning at each corner of an outline goes, relative to its normal.
bool Convex(const std::vector<Vec>& p, const Vec& n) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec& a = p[i];
        const Vec& b = p[(i + 1) % p.size()];
        const Vec& c = p[(i + 2) % p.size()];
        // A negative value is a concave corner; zero, a corner on a straight edge, is let through,
        // which is why Emit may have to look for a starting corner.
        if (Dot(Cross(Minus(b, a), Minus(c, b)), n) < 0) return false;
    }
    return true;
}

bool Planar(const std::vector<Vec>& p, const Vec& n) {
    for (const Vec& q : p)
        if (Dot(Minus(q, p[0]), n) != 0) return false;
    return true;
}

// Expects a, b, c to turn the way n points, which Clip_Ears checks first. Points on an edge count
// as inside, so an ear that another corner merely touches is not cut.
bool Inside_Triangle(const Vec& q, const Vec& a, const Vec& b, const Vec& c, const Vec& n) {
    return Dot(Cross(Minus(b, a), Minus(q, a)), n) >= 0 && Dot(Cross(Minus(c, b), Minus(q, b)), n) >= 0 &&
           Dot(Cross(Minus(a, c), Minus(q, c)), n) >= 0;
}

}  // namespace

bool Parse_Obj(std::string_view text, Obj_Mesh* mesh, std::string* error) {
    *mesh = Obj_Mesh{};
    std::string material;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "v") {
            std::array<double, 3> v{};
            if (!(words >> v[0] >> v[1] >> v[2]) || !std::isfinite(v[0]) || !std::isfinite(v[1]) ||
                !std::isfinite(v[2])) {
                *error = At(number) + "a vertex needs three numbers";
                return false;
            }
            mesh->vertices.push_back(v);
        } else if (key == "f") {
            Obj_Face face;
            face.material = material;
            face.line = number;
            std::string token;
            while (words >> token) {
                int index = 0;
                // The count is that of the vertices read so far, so a face can only name vertices
                // above it, and -1 means the latest one at this point in the text.
                if (!Parse_Index(token, static_cast<int>(mesh->vertices.size()), &index)) {
                    *error = At(number) + "\"" + token + "\" is not a vertex defined above";
                    return false;
                }
                face.vertices.push_back(index);
            }
            if (face.vertices.size() < 3) {
                *error = At(number) + "a face needs at least three vertices";
                return false;
            }
            mesh->faces.push_back(face);
        } else if (key == "usemtl") {
            if (!(words >> material)) {
                *error = At(number) + "usemtl needs a name";
                return false;
            }
        } else if (key == "vt" || key == "vn" || key == "o" || key == "g" || key == "s" || key == "mtllib" ||
                   key == "l" || key == "vp") {
            continue;
        } else {
            *error = At(number) + "unknown statement \"" + key + "\"";
            return false;
        }
    }
    return true;
}

namespace {

// The axes as a signed permutation: model axis k takes mirrored OBJ axis
// axis_of[k] times sign[k].
struct Axes {
    std::array<int, 3> axis_of{};
    std::array<int, 3> sign{};
};

// The axes must be a turn, not a mirror: a mirror would flip every face.
bool Read_Axes(const std::array<int, 3>& given, Axes* axes, std::string* error) {
    bool ok = true;
    for (std::size_t i = 0; i < 3; ++i) {
        const int a = std::abs(given[i]);
        if (a < 1 || a > 3) ok = false;
        axes->axis_of[i] = a - 1;
        axes->sign[i] = given[i] < 0 ? -1 : 1;
    }
    // An out-of-range axis would index outside seen, so the count waits until all three have
    // passed.
    if (ok) {
        std::array<int, 3> seen{};
        for (int a : axes->axis_of) ++seen[static_cast<std::size_t>(a)];
        ok = seen == std::array<int, 3>{1, 1, 1};
    }
    if (!ok) {
        *error = "the axes must name x, y and z once each";
        return false;
    }
    // The sign of the permutation times the three signs is the determinant: +1 for a turn, -1 for
    // a mirror. {2, 1, 3} has one inversion and is refused; {2, 1, -3} adds a minus and passes.
    int inversions = 0;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            if (axes->axis_of[i] > axes->axis_of[j]) ++inversions;
    if ((inversions % 2 ? -1 : 1) * axes->sign[0] * axes->sign[1] * axes->sign[2] < 0) {
        *error = "the axes mirror the model, which would turn every face inside out";
        return false;
    }
    return true;
}

// Every OBJ vertex mirrored, scaled, turned and rounded to whole units.
bool Round_Vertices(const Obj_Mesh& mesh, const Convert_Options& options, const Axes& axes, std::vector<Vec>* rounded,
                    std::string* error) {
    rounded->assign(mesh.vertices.size(), Vec{});
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const auto& v = mesh.vertices[i];
        // OBJ's z points toward the viewer and the show's away, so negating it changes the axes
        // while the object looks the same.
        const std::array<double, 3> mirrored{v[0] * options.scale, v[1] * options.scale, -v[2] * options.scale};
        for (std::size_t k = 0; k < 3; ++k) {
            const double c = axes.sign[k] * mirrored[static_cast<std::size_t>(axes.axis_of[k])];
            // Written as a negated comparison so that NaN fails too. The limit keeps the rounded
            // value within -32767..32767, which To_Point's narrowing relies on.
            if (!(std::fabs(c) < 32767.0)) {
                *error = "vertex " + std::to_string(i + 1) + " leaves the 16-bit range after scaling";
                return false;
            }
            (*rounded)[i][k] = std::llround(c);
        }
    }
    return true;
}

// A polygon cut from a face, before its shading point is known.
struct Pending {
    std::array<std::uint16_t, 4> vertex{};
    // The normal of the whole face, so all pieces of one face share a shading point.
    Vec normal{};
    std::uint8_t colour = 0;
};

// Cuts the faces into the renderer's polygons: points merged where they
// round to the same place and numbered in the order the faces first use
// them; each face reversed (counter-clockwise in OBJ is clockwise here) and
// kept whole, fanned into quads, split along a diagonal or ear-clipped.
class Face_Cutter {
public:
    Face_Cutter(const std::vector<Vec>& rounded, Convert_Result* r) : rounded_(rounded), r_(r) {}

    void Cut(const Obj_Face& face, std::uint8_t colour) {
        ids_.clear();
        for (auto it = face.vertices.rbegin(); it != face.vertices.rend(); ++it) {
            const std::uint16_t id = Point_Index(*it);
            // Neighbouring corners that rounded to one point are merged: 4, 4, 7, 9, 4 becomes 4,
            // 7, 9, 4 here, and the loop below drops the closing 4.
            if (ids_.empty() || ids_.back() != id) ids_.push_back(id);
        }
        while (ids_.size() > 1 && ids_.front() == ids_.back()) ids_.pop_back();
        if (ids_.size() < 3) {
            r_->notes.push_back(At(face.line) + "the face shrinks to a line in whole units and is left out");
            return;
        }
        p_.clear();
        for (auto id : ids_) p_.push_back(points_[id]);
        // On the reversed outline Newell's sum points the way the cross
        // product of a clockwise face does: outward.
        n_ = Newell(p_);
        // Happens when the corners lie on one line or the areas of a crossed outline cancel.
        // Add_Shading divides by the normal's length, so a zero must not get through.
        if (n_ == Vec{0, 0, 0}) {
            r_->notes.push_back(At(face.line) + "the face has no area in whole units and is left out");
            return;
        }
        colour_ = colour;
        const std::size_t before = pending_.size();
        const std::size_t m = ids_.size();
        bool ok = false;
        // A flat convex quad passes through Fan as one piece; bent or concave quads try both
        // diagonals, and larger outlines that are not flat and convex are ear-clipped.
        if (m == 3) ok = Emit({0, 1, 2});
        else if (Planar(p_, n_) && Convex(p_, n_)) ok = Fan();
        else if (m == 4) ok = Split_Quad();
        else ok = Clip_Ears();
        if (!ok) r_->errors.push_back(At(face.line) + "the face could not be cut into polygons that face outward");
        if (pending_.size() - before > 1) ++r_->split_faces;
    }

    const std::vector<Vec>& Points() const { return points_; }
    const std::vector<Pending>& Polygons() const { return pending_; }

private:
    // Looks the point up by its rounded place, so OBJ vertices that coincide share one number. The
    // cast wraps past 16 bits; the count at the end of Add_Shading records an error in that case.
    std::uint16_t Point_Index(int v) {
        const Vec& p = rounded_[static_cast<std::size_t>(v)];
        auto it = index_of_.find(p);
        if (it != index_of_.end()) return it->second;
        const auto index = static_cast<std::uint16_t>(points_.size());
        index_of_[p] = index;
        points_.push_back(p);
        return index;
    }

    bool Facing(std::size_t a, std::size_t b, std::size_t c) const {
        return Dot(Cross(Minus(p_[b], p_[a]), Minus(p_[c], p_[a])), n_) > 0;
    }

    // Starts where the first three corners make a turn the right way, which
    // is what the renderer's facing test reads.
    bool Emit(std::vector<std::size_t> corner) {
        // Rotating only moves the start of the outline. In (0,0,0), (0,5,0), (0,10,0), (8,0,0) the
        // first three corners are in line, so the quad is stored starting from (0,5,0).
        for (std::size_t s = 0; s < corner.size(); ++s) {
            if (Facing(corner[0], corner[1], corner[2])) {
                Pending q;
                // Corners are positions in the current outline and become point numbers here. A
                // triangle repeats its first corner: 5, 9, 2 is stored as 5, 9, 2, 5.
                for (std::size_t k = 0; k < 4; ++k) q.vertex[k] = ids_[corner[k < corner.size() ? k : 0]];
                q.normal = n_;
                q.colour = colour_;
                pending_.push_back(q);
                if (corner.size() == 4) ++r_->quads; else ++r_->triangles;
                return true;
            }
            std::rotate(corner.begin(), corner.begin() + 1, corner.end());
        }
        return false;
    }

    // A fan of quads from corner 0, a triangle at the end if one is left.
    bool Fan() {
        bool ok = true;
        const std::size_t m = ids_.size();
        // Six corners give {0,1,2,3} and {0,3,4,5}; five give {0,1,2,3} and the triangle {0,3,4}.
        // This needs a convex outline, where corner 0 sees all the others.
        for (std::size_t k = 1; ok && k + 1 < m;) {
            if (k + 2 < m) {
                ok = Emit({0, k, k + 1, k + 2});
                k += 2;
            } else {
                ok = Emit({0, k, k + 1});
                k += 1;
            }
        }
        return ok;
    }

    // Two triangles along the diagonal that keeps both facing out; the
    // shorter one when both do.
    bool Split_Quad() {
        auto length = [&](std::size_t a, std::size_t b) { const Vec d = Minus(p_[a], p_[b]); return Dot(d, d); };
        // If corner 2 is concave, the triangle 1, 2, 3 faces the wrong way, so only the diagonal
        // from 0 to 2 remains. That diagonal also wins when the lengths are equal.
        const bool first = Facing(0, 1, 2) && Facing(0, 2, 3);
        const bool second = Facing(1, 2, 3) && Facing(1, 3, 0);
        if (first && (!second || length(0, 2) <= length(1, 3))) return Emit({0, 1, 2}) && Emit({0, 2, 3});
        if (second) return Emit({1, 2, 3}) && Emit({1, 3, 0});
        return false;
    }

    // Ear clipping around the face's normal.
    bool Clip_Ears() {
        std::vector<std::size_t> left(ids_.size());
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
        bool ok = true;
        while (ok && left.size() > 3) {
            bool clipped = false;
            for (std::size_t i = 0; i < left.size() && !clipped; ++i) {
                const std::size_t a = left[(i + left.size() - 1) % left.size()];
                const std::size_t b = left[i];
                const std::size_t c = left[(i + 1) % left.size()];
                // Only a corner that turns with the normal can be an ear; concave and straight
                // ones wait until cutting their neighbours changes the turn.
                if (Dot(Cross(Minus(p_[b], p_[a]), Minus(p_[c], p_[b])), n_) <= 0) continue;
                bool empty = true;
                for (std::size_t q : left)
                    if (q != a && q != b && q != c && Inside_Triangle(p_[q], p_[a], p_[b], p_[c], n_)) empty = false;
                if (!empty) continue;
                ok = Emit({a, b, c});
                // Erasing shifts the positions after i, so the search stops here and starts again
                // from the front.
                left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
                clipped = true;
            }
            // A round without an ear would repeat forever, so it ends the cut as a failure.
            if (!clipped) ok = false;
        }
        return ok && Emit({left[0], left[1], left[2]});
    }

    const std::vector<Vec>& rounded_;
    Convert_Result* r_;
    std::map<Vec, std::uint16_t> index_of_;
    std::vector<Vec> points_;
    std::vector<Pending> pending_;
    // The face being cut: its point numbers, points and outward normal.
    std::vector<std::uint16_t> ids_;
    std::vector<Vec> p_;
    Vec n_{};
    std::uint8_t colour_ = 0;
};

// Narrows without checking: Round_Vertices has bounded the points, and shade_length has to fit 16
// bits for the shading points.
Model_Point To_Point(const Vec& v) {
    return {static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2])};
}

// The model: the points, then one shading point per distinct normal (at
// `shade_length` along it), and the polygons that use them.
void Add_Shading(const Face_Cutter& cut, int shade_length, Convert_Result* r) {
    // Keyed by the rounded shading point, not the raw normal, whose length grows with the face's
    // area: (0,0,-2) and (0,0,-200) both give (0,0,-60) at length 60 and share one entry.
    std::map<Vec, std::uint16_t> shade_of;
    std::vector<Vec> shade_points;
    const std::size_t points = cut.Points().size();
    for (const Pending& q : cut.Polygons()) {
        const double length = std::sqrt(static_cast<double>(q.normal[0]) * q.normal[0] +
                                         static_cast<double>(q.normal[1]) * q.normal[1] +
                                         static_cast<double>(q.normal[2]) * q.normal[2]);
        Vec s{};
        for (std::size_t k = 0; k < 3; ++k) s[k] = std::llround(static_cast<double>(q.normal[k]) / length * shade_length);
        // The number is offered for each polygon but used only if the point is new; it is the
        // index the point will have once the two lists are joined below.
        auto [it, added] = shade_of.try_emplace(s, static_cast<std::uint16_t>(points + shade_points.size()));
        if (added) shade_points.push_back(s);
        Model_Polygon polygon;
        polygon.vertex = q.vertex;
        polygon.shade_point = it->second;
        polygon.base_colour = q.colour;
        r->model.polygons.push_back(polygon);
    }
    for (const Vec& v : cut.Points()) r->model.points.push_back(To_Point(v));
    for (const Vec& v : shade_points) r->model.points.push_back(To_Point(v));
    if (r->model.points.size() > 0xFFFF) r->errors.push_back("more than 65,535 points");
}

}  // namespace

// Bad axes or an oversized vertex end the work with an empty model. Errors in single faces are
// collected instead, so a filled model can come back alongside them and callers need to look at
// errors first.
Convert_Result Convert_Obj(const Obj_Mesh& mesh, const Convert_Options& options) {
    Convert_Result r;
    Axes axes;
    std::vector<Vec> rounded;
    std::string error;
    if (!Read_Axes(options.axes, &axes, &error) || !Round_Vertices(mesh, options, axes, &rounded, &error)) {
        r.errors.push_back(error);
        return r;
    }
    Face_Cutter cut(rounded, &r);
    for (const Obj_Face& face : mesh.faces) {
        auto colour = options.materials.find(face.material);
        if (colour == options.materials.end()) {
            r.errors.push_back(At(face.line) + "material \"" + face.material + "\" has no colour");
            continue;
        }
        cut.Cut(face, colour->second);
    }
    Add_Shading(cut, options.shade_length, &r);
    return r;
}

}  // namespace zdemo::tools::assets
