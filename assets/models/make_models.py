#!/usr/bin/env python3
"""Draws the show's models as Wavefront OBJ files.

The OBJ files beside this script are the build's sources; this script is how
they were first drawn, kept so that the letter outlines and the ship's parts
can be changed by their numbers. Run it from this directory; it rewrites
r.obj, p.obj, rp.obj and dship.obj.

Conventions (those of the OBJ format): right-handed, y up, +z toward the
viewer, faces counter-clockwise seen from outside. The asset builder mirrors z
and rescales as models.txt says.
"""
import math

ARC_STEPS = 7


def letter_pieces(letter):
    """Front pieces of a letter, convex polygons counter-clockwise, in letter
    units (height 10, stem at x 0..2.6). Pieces share every vertex that lies
    on a common edge, so the outline has no T-junctions."""
    cx, cy, r_out, r_in = 5.0, 7.0, 3.0, 1.0
    pieces = []
    # The stem, cut where the bowl meets it.
    cuts = [0.0, 4.0, 6.0, 8.0, 10.0]
    for y0, y1 in zip(cuts, cuts[1:]):
        pieces.append([(0.0, y0), (2.6, y0), (2.6, y1), (0.0, y1)])
    # The bowl: a straight top, a half ring, a straight bottom.
    pieces.append([(2.6, 8.0), (5.0, 8.0), (5.0, 10.0), (2.6, 10.0)])
    for i in range(ARC_STEPS):
        a0 = math.pi / 2 - math.pi * i / ARC_STEPS
        a1 = math.pi / 2 - math.pi * (i + 1) / ARC_STEPS
        i0 = (cx + r_in * math.cos(a0), cy + r_in * math.sin(a0))
        i1 = (cx + r_in * math.cos(a1), cy + r_in * math.sin(a1))
        o0 = (cx + r_out * math.cos(a0), cy + r_out * math.sin(a0))
        o1 = (cx + r_out * math.cos(a1), cy + r_out * math.sin(a1))
        pieces.append([i0, i1, o1, o0])
    if letter == "P":
        pieces.append([(2.6, 4.0), (5.0, 4.0), (5.0, 6.0), (2.6, 6.0)])
    else:
        # R: the bottom of the bowl is cut where the leg leaves it.
        pieces.append([(2.6, 4.0), (3.0, 4.0), (3.0, 6.0), (2.6, 6.0)])
        pieces.append([(3.0, 4.0), (5.0, 4.0), (5.0, 6.0), (3.0, 6.0)])
        pieces.append([(5.2, 0.0), (7.6, 0.0), (5.0, 4.0), (3.0, 4.0)])
    return pieces


class Obj:
    def __init__(self):
        self.verts = []
        self.index = {}
        self.lines = []

    def vert(self, p):
        key = tuple(round(c, 4) for c in p)
        if key not in self.index:
            self.verts.append(key)
            self.index[key] = len(self.verts)
        return self.index[key]

    def face(self, pts):
        self.lines.append("f " + " ".join(str(self.vert(p)) for p in pts))

    def material(self, name):
        self.lines.append("usemtl " + name)

    def group(self, name):
        self.lines.append("o " + name)

    def write(self, path, comment):
        with open(path, "w") as f:
            for c in comment:
                f.write("# " + c + "\n")
            for v in self.verts:
                f.write("v %g %g %g\n" % v)
            for line in self.lines:
                f.write(line + "\n")


def boundary_loops(pieces):
    """The letter's outline: every edge that only one piece uses, in that
    piece's direction, chained into closed loops (counter-clockwise around
    the solid, clockwise around a hole)."""
    used = set()
    for p in pieces:
        for a, b in zip(p, p[1:] + p[:1]):
            used.add((key2(a), key2(b)))
    nxt = {}
    for p in pieces:
        for a, b in zip(p, p[1:] + p[:1]):
            if (key2(b), key2(a)) not in used:
                nxt[key2(a)] = key2(b)
    loops = []
    while nxt:
        start = min(nxt)
        loop = [start]
        v = nxt.pop(start)
        while v != start:
            loop.append(v)
            v = nxt.pop(v)
        loops.append(loop)
    return loops


def key2(p):
    return (round(p[0], 4), round(p[1], 4))


def inset(loops, width):
    """Where each outline vertex goes when every outline edge moves `width`
    into the solid: the meeting point of its two edges' moved lines."""
    moved = {}
    for loop in loops:
        n = len(loop)
        for i, v in enumerate(loop):
            p, q = loop[i - 1], loop[(i + 1) % n]
            d1 = unit((v[0] - p[0], v[1] - p[1]))
            d2 = unit((q[0] - v[0], q[1] - v[1]))
            n1, n2 = (-d1[1], d1[0]), (-d2[1], d2[0])
            cross_d = d1[0] * d2[1] - d1[1] * d2[0]
            if abs(cross_d) < 1e-9:
                moved[v] = (v[0] + width * n1[0], v[1] + width * n1[1])
                continue
            # v + width * n1 + t * d1 lies on the line v + width * n2 + s * d2.
            rx, ry = width * (n2[0] - n1[0]), width * (n2[1] - n1[1])
            t = (rx * d2[1] - ry * d2[0]) / cross_d
            moved[v] = (v[0] + width * n1[0] + t * d1[0], v[1] + width * n1[1] + t * d1[1])
    return moved


def unit(d):
    length = math.hypot(d[0], d[1])
    return (d[0] / length, d[1] / length)


def extrude_letter(obj, letter, dx, dy, depth, bevel):
    """The letter as a solid of `depth` whose front and back edges are cut
    at 45 degrees by `bevel`: the faces keep the pieces' shapes with their
    outline vertices moved inward, the bevels join the moved outline to the
    outline itself, and the walls run between the two bevels."""
    pieces = [[(x + dx, y + dy) for x, y in p] for p in letter_pieces(letter)]
    front, back = depth / 2, -depth / 2
    loops = boundary_loops(pieces)
    moved = inset(loops, bevel)

    def face_of(p):
        return [moved.get(key2(v), v) for v in p]

    obj.group(letter)
    obj.material("face")
    for p in pieces:
        obj.face([(x, y, front) for x, y in face_of(p)])
    for p in pieces:
        obj.face([(x, y, back) for x, y in reversed(face_of(p))])
    edges = [(a, b) for loop in loops for a, b in zip(loop, loop[1:] + loop[:1])]
    obj.material("bevel")
    for a, b in edges:
        ma, mb = moved[a], moved[b]
        obj.face([(mb[0], mb[1], front), (ma[0], ma[1], front), (a[0], a[1], front - bevel), (b[0], b[1], front - bevel)])
        obj.face([(b[0], b[1], back + bevel), (a[0], a[1], back + bevel), (ma[0], ma[1], back), (mb[0], mb[1], back)])
    obj.material("side")
    for a, b in edges:
        obj.face([(b[0], b[1], front - bevel), (a[0], a[1], front - bevel), (a[0], a[1], back + bevel),
                  (b[0], b[1], back + bevel)])


def letters():
    for letter, name in (("R", "r"), ("P", "p")):
        obj = Obj()
        extrude_letter(obj, letter, -3.8, -5.0, 2.4, 0.5)
        obj.write(name + ".obj", ["The letter %s, extruded and bevelled: height 10, depth 2.4, bevel 0.5," % letter,
                                  "centred on the origin.",
                                  "Materials: face (front and back), bevel (the cut edges), side (the walls)."])
    obj = Obj()
    extrude_letter(obj, "R", -8.4, -5.0, 2.4, 0.5)
    extrude_letter(obj, "P", 0.8, -5.0, 2.4, 0.5)
    obj.write("rp.obj", ["The logo: the letters R and P side by side, height 10, depth 2.4, bevel 0.5.",
                         "Materials: face (front and back), bevel (the cut edges), side (the walls)."])


def hexagon(w, t, b, z):
    # Counter-clockwise seen from +z: top left, bottom left, ... as x, y.
    return [(-0.6 * w, t, z), (-w, 0.0, z), (-0.6 * w, b, z), (0.6 * w, b, z), (w, 0.0, z), (0.6 * w, t, z)]


def loft(rings, nose):
    """The faces of a closed hull through rings of equal size, ordered from the
    tail (+z) to the nose (-z); the nose is an apex point, the tail a flat cap
    (the last face)."""
    n = len(rings[0])
    faces = []
    for r0, r1 in zip(rings, rings[1:]):
        for i in range(n):
            j = (i + 1) % n
            faces.append([r0[j], r0[i], r1[i], r1[j]])
    last = rings[-1]
    for i in range(n):
        j = (i + 1) % n
        faces.append([last[j], last[i], nose])
    faces.append(rings[0])
    return faces


def hexahedron(obj, root, tip):
    """A closed six-sided solid from a root quad and a tip quad, each given as
    (leading top, leading bottom, trailing bottom, trailing top)."""
    a, b, c, d = root
    e, f, g, h = tip
    return [[a, b, c, d], [h, g, f, e], [a, e, f, b], [b, f, g, c], [c, g, h, d], [d, h, e, a]]


def ship():
    obj = Obj()
    obj.group("fuselage")
    obj.material("hull")
    rings = [hexagon(30, 22, -20, 150), hexagon(40, 30, -26, 40), hexagon(30, 22, -20, -80)]
    hull = orient(loft(rings, (0.0, -2.0, -200.0)))
    for face in hull[:-1]:
        obj.face(face)
    obj.material("glow")
    obj.face(hull[-1])

    def solid(faces, material, mirror=False):
        obj.material(material)
        for face in faces:
            if mirror:
                obj.face([(-x, y, z) for x, y, z in reversed(face)])
            else:
                obj.face(face)

    # Wings, swept back, thinner at the tips. Right wing, then its mirror.
    root = [(30, 6, -30), (30, -6, -30), (30, -6, 110), (30, 6, 110)]
    tip = [(170, 3, 80), (170, -3, 80), (170, -3, 130), (170, 3, 130)]
    wing = hexahedron(obj, root, tip)
    # The hexahedron's faces are listed with the root as seen from -x; make
    # them counter-clockwise from outside by checking the first face.
    wing = orient(wing)
    obj.group("wings")
    solid(wing, "wing")
    solid(wing, "wing", mirror=True)

    # Engine pods under the wings, with glowing nozzles.
    obj.group("pods")
    for sx in (1, -1):
        lo, hi = 62, 86
        pod = box((lo, -16, 60), (hi, -4, 160))
        pod = orient(pod)
        faces = pod
        obj.material("hull2")
        for face in faces:
            nz = normal(face)[2]
            if nz > 0.9:
                obj.material("glow")
            else:
                obj.material("hull2")
            if sx == 1:
                obj.face(face)
            else:
                obj.face([(-x, y, z) for x, y, z in reversed(face)])

    # The fin on the back.
    obj.group("fin")
    fin = hexahedron(obj, [(-4, 28, 60), (4, 28, 60), (4, 28, 150), (-4, 28, 150)],
                     [(-2, 80, 120), (2, 80, 120), (2, 80, 160), (-2, 80, 160)])
    solid(orient(fin), "accent")

    # The canopy, a wedge on the top near the front.
    obj.group("canopy")
    a, b = (-8, 21, -90), (8, 21, -90)
    c, d = (14, 29, -10), (-14, 29, -10)
    e, f = (-6, 42, -24), (6, 42, -24)
    canopy = [[a, b, c, d], [a, e, f, b], [f, e, d, c], [b, f, c], [a, d, e]]
    solid(orient(canopy), "glass")
    obj.write("dship.obj", ["The ship: nose toward -z, wings along x, fin up; about 350 long and 340 wide.",
                            "Materials: hull, hull2, wing, accent, glass, glow (engines)."])


def box(lo, hi):
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    return [
        [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)],
        [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)],
        [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)],
        [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)],
        [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)],
        [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)],
    ]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normal(face):
    n = (0.0, 0.0, 0.0)
    for i in range(len(face)):
        a, b = face[i], face[(i + 1) % len(face)]
        n = (n[0] + (a[1] - b[1]) * (a[2] + b[2]), n[1] + (a[2] - b[2]) * (a[0] + b[0]),
             n[2] + (a[0] - b[0]) * (a[1] + b[1]))
    length = math.sqrt(sum(c * c for c in n))
    return tuple(c / length for c in n)


def orient(faces):
    """Turns every face of a convex solid counter-clockwise seen from outside."""
    pts = [p for f in faces for p in f]
    centre = tuple(sum(p[i] for p in pts) / len(pts) for i in range(3))
    out = []
    for f in faces:
        n = normal(f)
        fc = tuple(sum(p[i] for p in f) / len(f) for i in range(3))
        if sum(n[i] * (fc[i] - centre[i]) for i in range(3)) < 0:
            f = list(reversed(f))
        out.append(f)
    return out


if __name__ == "__main__":
    letters()
    ship()
