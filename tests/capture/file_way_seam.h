// The capture's frame files made as on a system that refuses one of their
// ways, through the linker's --wrap of openat and linkat (the capture test
// program is linked so): while a Refuse_File_Way lives, a file without a
// name (O_TMPFILE) is refused as a file system without them refuses it
// (EOPNOTSUPP), or a link from a descriptor (AT_EMPTY_PATH) as a kernel that
// keeps those to privileged processes refuses it (ENOENT). The code under
// test is unchanged: it falls back as it would there.
#pragma once

namespace zdemo::capture_rig {

enum class Refused { Unnamed_Files, Links_From_Descriptors };

class Refuse_File_Way {
public:
    explicit Refuse_File_Way(Refused refused);
    ~Refuse_File_Way();
    Refuse_File_Way(const Refuse_File_Way&) = delete;
    Refuse_File_Way& operator=(const Refuse_File_Way&) = delete;

    // How many calls were refused, and how many files were opened under a
    // name ending ".part", since this began.
    int Refusals() const;
    int Parts_Opened() const;
};

}  // namespace zdemo::capture_rig
