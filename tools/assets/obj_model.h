// Wavefront OBJ models turned into the show's model format.
//
// OBJ is right-handed with y up and +z toward the viewer, and its outer faces
// run counter-clockwise seen from outside. The show's axes are x right, y up,
// z away from the viewer, and its outer faces run clockwise as the viewer
// sees them. So the converter mirrors z, reverses every face, scales,
// optionally turns the model (a signed permutation of the axes), and rounds
// to whole units. Quads are kept where they are exactly planar and convex in
// whole units; everything else becomes triangles. Each distinct face normal
// gets one shading point, appended after the vertices, at the given length
// along the normal.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace zdemo::tools::assets {

struct Obj_Face {
    std::vector<int> vertices;  // 0-based
    std::string material;
    int line = 0;
};

struct Obj_Mesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<Obj_Face> faces;
};

// Reads v, f, usemtl (and skips vt, vn, o, g, s, mtllib and comments). Face
// entries may be v, v/vt, v//vn or v/vt/vn, negative indices counting back.
// On failure returns false and sets error to "line N: what".
bool Parse_Obj(std::string_view text, Obj_Mesh* mesh, std::string* error);

struct Convert_Options {
    double scale = 1.0;
    // Model axis i = sign * (mirrored OBJ axis |axes[i]| - 1): {1, 2, 3} keeps
    // the axes, {-1, 2, -3} turns the model half round about y.
    std::array<int, 3> axes{1, 2, 3};
    std::map<std::string, std::uint8_t> materials;  // OBJ material -> Base_Colour
    int shade_length = 60;
};

struct Convert_Result {
    Model model;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    int quads = 0;
    int triangles = 0;
    int split_faces = 0;  // OBJ faces that became more than one polygon
};

Convert_Result Convert_Obj(const Obj_Mesh& mesh, const Convert_Options& options);

}  // namespace zdemo::tools::assets
