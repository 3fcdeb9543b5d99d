// The data file loader on any bytes, then every object it created drawn at a
// spread of orientations and positions into a Mode-X back page: its own
// starting record, the axes' quarter turns, depths at and around 0 and the
// ends of the 16-bit range, so that projections divide by tiny depths and
// screen coordinates wrap.
//
// Whatever the file holds, the loader either refuses it through Common_Exit
// or leaves tables that stay inside their room, and the renderer draws from
// them without touching a byte outside the model, the point list, the back
// page or the Z_Buffer.
#include <algorithm>
#include <array>
#include <random>

#include "fuzz/fuzz_rig.h"
#include "pc/wrap.h"

namespace zdemo::fuzz {

namespace {

constexpr std::uint32_t Heap_Bytes = 65535;
// Enough drawing to reach every stage on every pose, few enough polygons
// that one input takes a few milliseconds: a polygon costs some 2 us under
// the sanitizers and the fuzzer's hooks.
constexpr std::uint32_t Polygon_Budget = 3000;

struct Pose {
    bool keep_angles;  // the object's own angles
    std::uint8_t angle_x, angle_y, angle_z;
    bool keep_position;  // the object's own position
    std::int16_t pos_x, pos_y, pos_z;
};

// In the order they are drawn, the extremes first, so that a large model,
// drawn in fewer poses, still meets them.
constexpr Pose Poses[] = {
    {true, 0, 0, 0, true, 0, 0, 0},
    {false, 128, 128, 128, false, 0, 0, 1},
    {true, 0, 0, 0, false, 32767, -32768, 300},
    {false, 37, 201, 93, false, 0, 0, 0},
    {false, 0, 0, 0, false, 0, 0, 256},
    {false, 255, 1, 127, false, 0, 0, -1},
    {true, 0, 0, 0, false, -32768, 32767, 32767},
    {false, 191, 63, 17, false, 0, 0, 2},
    {false, 64, 0, 0, false, 0, 0, 400},
    {false, 0, 64, 0, false, 0, 0, 400},
    {false, 0, 0, 64, false, 0, 0, 400},
    {false, 17, 99, 250, false, 160, -120, 5},
    {false, 200, 10, 90, false, 0, 0, -32768},
    {true, 0, 0, 0, false, 40, 30, 66},
};

std::uint16_t Polygon_Count(const Demo& d, std::uint32_t model_offset) {
    if (std::uint64_t{model_offset} + 4 > d.model_data.size()) return 0;
    return Get_U16(&d.model_data[model_offset + 2]);
}

// The loaded tables stay inside their room.
void Check_Tables(const Demo& d) {
    const Data_State& data = d.data;
    Require(data.model_count <= Modeltable_Entries, "Modeltable holds at most 5 models");
    Require(data.object_count <= Objreftable_Entries, "Objreftable holds at most 10 objects");
    Require(data.fill_position >= Model_Data_Start && data.fill_position <= Model_Data_Size,
            "the models lie inside the model-data area");
    for (std::uint16_t i = 0; i < data.model_count; ++i)
        Require(data.Modeltable[i].Offset >= Model_Data_Start && data.Modeltable[i].Offset < data.fill_position + 1,
                "each model starts inside the loaded models");
    for (std::uint16_t i = 0; i < data.object_count; ++i) {
        const std::uint32_t slot = data.Objreftable[i].Slot;
        Require(std::uint64_t{slot} + Object_Slot_Bytes <= d.heap.size(), "each object's slot is in the heap");
        const std::uint32_t record = Get_U32(&d.heap[slot + slot::Record]);
        Require(std::uint64_t{record} + Object_Record_Bytes <= d.heap.size(), "each object's record is in the heap");
    }
}

void Draw_Every_Object(Demo& d) {
    const Data_State& data = d.data;
    std::uint64_t polygons = 0;
    for (std::uint16_t i = 0; i < data.object_count; ++i) {
        const std::uint32_t record = Get_U32(&d.heap[data.Objreftable[i].Slot + slot::Record]);
        polygons += Polygon_Count(d, Get_U32(&d.heap[record + rec::Model_Offset]));
    }
    const std::size_t poses =
        std::clamp<std::size_t>(polygons == 0 ? std::size(Poses) : Polygon_Budget / polygons, 1, std::size(Poses));

    std::size_t page = 2;
    for (std::size_t p = 0; p < poses; ++p) {
        const Pose& pose = Poses[p];
        Clear_Z_Buffer_Fast(d);
        for (std::uint16_t i = 0; i < data.object_count; ++i) {
            const std::uint32_t record = Get_U32(&d.heap[data.Objreftable[i].Slot + slot::Record]);
            auto& work = d.render.Work_Record;
            std::copy_n(d.heap.begin() + record, Object_Record_Bytes, work.begin());
            if (!pose.keep_angles) {
                work[rec::Angle_X] = pose.angle_x;
                work[rec::Angle_Y] = pose.angle_y;
                work[rec::Angle_Z] = pose.angle_z;
            }
            if (!pose.keep_position) {
                Put_S16(&work[rec::Pos_X], pose.pos_x);
                Put_S16(&work[rec::Pos_Y], pose.pos_y);
                Put_S16(&work[rec::Pos_Z], pose.pos_z);
            }
            d.render.Point_Budget = Point_List_Entries;
            Render_Object(d);
        }
        // The next frame draws into the next page, as the flips would.
        page = (page + 1) % std::size(Page_Offsets);
        d.display.back_page = Page_Offsets[page];
    }
}

}  // namespace

}  // namespace zdemo::fuzz

// Two random bytes make a directory of some 30,000 entries, nearly all past
// the end of the file, and each costs a seek, a read and an EOF message on
// each pass: a tenth of a second for a file that the first entry would have
// told as much about. Most mutations therefore keep the count to what the
// file can hold (and the directory inside the file); one in 256 keeps the
// mutated header as it is, so huge counts and offsets are still tried, and
// libFuzzer is told to favour the inputs that run fast.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                              unsigned int random) {
    using namespace zdemo;
    size = LLVMFuzzerMutate(data, size, max_size);
    std::minstd_rand rng(random);
    if (size == 0 || rng() % 256 == 0) return size;
    if (size < 6) {
        // A file cut in its header takes the rest of it from the buffer of
        // the read before, which holds the file's first bytes: the count
        // becomes bytes 0 and 1 (or 4 and 1).
        data[0] &= 7;
        if (size > 1) data[1] = 0;
        return size;
    }
    std::uint32_t dir_offset = Get_U32(data);
    if (dir_offset >= size) {
        dir_offset = static_cast<std::uint32_t>(rng() % size);
        Put_U32(data, dir_offset);
    }
    const std::uint32_t room = static_cast<std::uint32_t>((size - dir_offset) / Dir_Entry_Bytes);
    const std::uint16_t count = Get_U16(data + 4);
    if (count > room + 2) Put_U16(data + 4, static_cast<std::uint16_t>(count % (room + 3)));
    return size;
}

// Files of up to 64 KiB: room for a model of more than 7,000 points.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=65536", "-entropic_scale_per_exec_time=1"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    In_Private_Dir here;
    Write_File("fuzz.dat", data, size);
    Open_File_Guard files;
    Fuzz_Show show;
    Demo& d = show.d();
    Take_Areas(d, Heap_Bytes);
    if (Exits([&] { Load_Data_File(d, "fuzz.dat"); })) return 0;
    Check_Tables(d);
    Set_Mode_X(d);
    d.display.back_page = Page_Offsets[2];
    Exits([&] { Draw_Every_Object(d); });
    return 0;
}
