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
        if (Dot(Cross(Minus(b, a), Minus(c, b)), n) < 0) return false;
    }
    return true;
}

bool Planar(const std::vector<Vec>& p, const Vec& n) {
    for (const Vec& q : p)
        if (Dot(Minus(q, p[0]), n) != 0) return false;
    return true;
}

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

Convert_Result Convert_Obj(const Obj_Mesh& mesh, const Convert_Options& options) {
    Convert_Result r;

    // The axes must be a turn, not a mirror: a mirror would flip every face.
    std::array<int, 3> axis_of{};
    std::array<int, 3> sign{};
    bool axes_ok = true;
    for (int i = 0; i < 3; ++i) {
        const int a = std::abs(options.axes[static_cast<std::size_t>(i)]);
        if (a < 1 || a > 3) axes_ok = false;
        axis_of[static_cast<std::size_t>(i)] = a - 1;
        sign[static_cast<std::size_t>(i)] = options.axes[static_cast<std::size_t>(i)] < 0 ? -1 : 1;
    }
    if (axes_ok) {
        std::array<int, 3> seen{};
        for (int a : axis_of) ++seen[static_cast<std::size_t>(a)];
        axes_ok = seen == std::array<int, 3>{1, 1, 1};
    }
    if (!axes_ok) {
        r.errors.push_back("the axes must name x, y and z once each");
        return r;
    }
    int inversions = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (axis_of[static_cast<std::size_t>(i)] > axis_of[static_cast<std::size_t>(j)]) ++inversions;
    const int det = (inversions % 2 ? -1 : 1) * sign[0] * sign[1] * sign[2];
    if (det < 0) {
        r.errors.push_back("the axes mirror the model, which would turn every face inside out");
        return r;
    }

    // Whole-unit points, merged where they round to the same place, numbered
    // in the order the faces first use them.
    std::vector<Vec> rounded(mesh.vertices.size());
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const auto& v = mesh.vertices[i];
        const std::array<double, 3> mirrored{v[0] * options.scale, v[1] * options.scale, -v[2] * options.scale};
        for (int k = 0; k < 3; ++k) {
            const double c = sign[static_cast<std::size_t>(k)] * mirrored[static_cast<std::size_t>(axis_of[static_cast<std::size_t>(k)])];
            if (!(std::fabs(c) < 32767.0)) {
                r.errors.push_back("vertex " + std::to_string(i + 1) + " leaves the 16-bit range after scaling");
                return r;
            }
            rounded[i][static_cast<std::size_t>(k)] = std::llround(c);
        }
    }
    std::map<Vec, std::uint16_t> index_of;
    std::vector<Vec> points;
    auto point_index = [&](int v) {
        const Vec& p = rounded[static_cast<std::size_t>(v)];
        auto it = index_of.find(p);
        if (it != index_of.end()) return it->second;
        const auto index = static_cast<std::uint16_t>(points.size());
        index_of[p] = index;
        points.push_back(p);
        return index;
    };

    struct Pending {
        std::array<std::uint16_t, 4> vertex{};
        Vec normal{};
        std::uint8_t colour = 0;
    };
    std::vector<Pending> pending;

    for (const Obj_Face& face : mesh.faces) {
        auto colour = options.materials.find(face.material);
        if (colour == options.materials.end()) {
            r.errors.push_back(At(face.line) + "material \"" + face.material + "\" has no colour");
            continue;
        }
        // Reversed: counter-clockwise in OBJ is clockwise here.
        std::vector<std::uint16_t> ids;
        for (auto it = face.vertices.rbegin(); it != face.vertices.rend(); ++it) {
            const std::uint16_t id = point_index(*it);
            if (ids.empty() || ids.back() != id) ids.push_back(id);
        }
        while (ids.size() > 1 && ids.front() == ids.back()) ids.pop_back();
        if (ids.size() < 3) {
            r.notes.push_back(At(face.line) + "the face shrinks to a line in whole units and is left out");
            continue;
        }
        std::vector<Vec> p;
        for (auto id : ids) p.push_back(points[id]);
        // On the reversed outline Newell's sum points the way the cross
        // product of a clockwise face does: outward.
        const Vec n = Newell(p);
        if (n == Vec{0, 0, 0}) {
            r.notes.push_back(At(face.line) + "the face has no area in whole units and is left out");
            continue;
        }
        const std::size_t before = pending.size();
        auto emit = [&](std::vector<std::size_t> corner) {
            // Start where the first three corners make a turn the right way,
            // which is what the renderer's facing test reads.
            for (std::size_t s = 0; s < corner.size(); ++s) {
                const Vec& a = p[corner[0]];
                const Vec& b = p[corner[1]];
                const Vec& c = p[corner[2]];
                if (Dot(Cross(Minus(b, a), Minus(c, a)), n) > 0) {
                    Pending q;
                    for (std::size_t k = 0; k < 4; ++k) q.vertex[k] = ids[corner[k < corner.size() ? k : 0]];
                    q.normal = n;
                    q.colour = colour->second;
                    pending.push_back(q);
                    if (corner.size() == 4) ++r.quads; else ++r.triangles;
                    return true;
                }
                std::rotate(corner.begin(), corner.begin() + 1, corner.end());
            }
            return false;
        };
        const std::size_t m = ids.size();
        bool ok = true;
        if (m == 3) {
            ok = emit({0, 1, 2});
        } else if (Planar(p, n) && Convex(p, n)) {
            // A fan of quads from corner 0, a triangle at the end if one is left.
            std::size_t k = 1;
            while (ok && k + 1 < m) {
                if (k + 2 < m) {
                    ok = emit({0, k, k + 1, k + 2});
                    k += 2;
                } else {
                    ok = emit({0, k, k + 1});
                    k += 1;
                }
            }
        } else if (m == 4) {
            // Two triangles along the diagonal that keeps both facing out;
            // the shorter one when both do.
            auto facing = [&](std::size_t a, std::size_t b, std::size_t c) {
                return Dot(Cross(Minus(p[b], p[a]), Minus(p[c], p[a])), n) > 0;
            };
            auto length = [&](std::size_t a, std::size_t b) { const Vec d = Minus(p[a], p[b]); return Dot(d, d); };
            const bool first = facing(0, 1, 2) && facing(0, 2, 3);
            const bool second = facing(1, 2, 3) && facing(1, 3, 0);
            if (first && (!second || length(0, 2) <= length(1, 3))) {
                ok = emit({0, 1, 2}) && emit({0, 2, 3});
            } else if (second) {
                ok = emit({1, 2, 3}) && emit({1, 3, 0});
            } else {
                ok = false;
            }
        } else {
            // Ear clipping around the face's normal.
            std::vector<std::size_t> left(m);
            for (std::size_t i = 0; i < m; ++i) left[i] = i;
            while (ok && left.size() > 3) {
                bool clipped = false;
                for (std::size_t i = 0; i < left.size() && !clipped; ++i) {
                    const std::size_t a = left[(i + left.size() - 1) % left.size()];
                    const std::size_t b = left[i];
                    const std::size_t c = left[(i + 1) % left.size()];
                    if (Dot(Cross(Minus(p[b], p[a]), Minus(p[c], p[b])), n) <= 0) continue;
                    bool empty = true;
                    for (std::size_t q : left)
                        if (q != a && q != b && q != c && Inside_Triangle(p[q], p[a], p[b], p[c], n)) empty = false;
                    if (!empty) continue;
                    ok = emit({a, b, c});
                    left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
                    clipped = true;
                }
                if (!clipped) ok = false;
            }
            if (ok) ok = emit({left[0], left[1], left[2]});
        }
        if (!ok) r.errors.push_back(At(face.line) + "the face could not be cut into polygons that face outward");
        if (pending.size() - before > 1) ++r.split_faces;
    }

    // One shading point per distinct normal, after the vertices.
    std::map<Vec, std::uint16_t> shade_of;
    std::vector<Vec> shade_points;
    for (Pending& q : pending) {
        const double length = std::sqrt(static_cast<double>(q.normal[0]) * q.normal[0] +
                                         static_cast<double>(q.normal[1]) * q.normal[1] +
                                         static_cast<double>(q.normal[2]) * q.normal[2]);
        Vec s{};
        for (std::size_t k = 0; k < 3; ++k)
            s[k] = std::llround(static_cast<double>(q.normal[k]) / length * options.shade_length);
        auto it = shade_of.find(s);
        std::uint16_t index = 0;
        if (it == shade_of.end()) {
            index = static_cast<std::uint16_t>(points.size() + shade_points.size());
            shade_of[s] = index;
            shade_points.push_back(s);
        } else {
            index = it->second;
        }
        Model_Polygon polygon;
        polygon.vertex = q.vertex;
        polygon.shade_point = index;
        polygon.base_colour = q.colour;
        r.model.polygons.push_back(polygon);
    }
    for (const Vec& v : points)
        r.model.points.push_back({static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2])});
    for (const Vec& v : shade_points)
        r.model.points.push_back({static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2])});
    if (r.model.points.size() > 0xFFFF) r.errors.push_back("more than 65,535 points");
    return r;
}

}  // namespace zdemo::tools::assets
