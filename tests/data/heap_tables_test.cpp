// The heap allocator, the object slots, and the model and object tables.
#include <gtest/gtest.h>

#include "data_rig.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Make_Areas;
using testing::Seconds;
using testing::Show;
using testing::Text;

// Gives the text Print_Decimal shows for v, printed on a Show of its own. Expected transcripts
// thus use the program's own number format, and the Show under test gets no extra output.
std::string N(std::uint32_t v) {
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

// Heap offset of slot k: 100 slots of 28 bytes fill the last 2,800 bytes. In a heap of 10,000
// bytes slot 0 starts at 7,200 and slot 99 at 9,972, ending exactly at the top.
std::uint32_t Slot_Of(std::uint32_t heap_size, int k) { return heap_size - 2800 + 28 * static_cast<std::uint32_t>(k); }

// The heap opens with two region entries of 8 bytes, each an offset and a signed size. Region 0
// starts empty; region 1 gets what lies between the entries and the slot area: 10,000 - 16 - 2,800
// = 7,184 bytes from offset 16 on.
TEST(Heap, InitWritesTheTwoRegionsAndNothingElse) {
    Show s;
    Make_Areas(s.d(), 10000);
    const auto& h = s.d().heap;
    EXPECT_EQ(Get_U32(&h[0]), 16u);
    EXPECT_EQ(Get_S32(&h[4]), 0);
    EXPECT_EQ(Get_U32(&h[8]), 16u);
    EXPECT_EQ(Get_S32(&h[12]), 10000 - 2816);
    EXPECT_EQ(s.d().data.region_count, 2);
    // Init_Object_Slots writes the first name byte of each slot, no other.
    for (std::uint32_t i = 16; i < 10000; ++i) {
        // 7,200 is where slot 0 starts in this heap. A zero first name byte marks a slot as free,
        // so each 28th byte from there is 0 and the others still hold the untouched heap's 0xEE.
        const bool first_name_byte = i >= 7200 && (i - 7200) % 28 == 0;
        ASSERT_EQ(h[i], first_name_byte ? 0x00 : 0xEE) << i;
    }
}

// A block is the end of its region, at offset + size - n. The first is 16 + 97,184 - 16 = 97,184,
// and each later one lies 16 bytes lower.
TEST(Heap, BlocksAreCutFromTheTopBelowTheSlotArea) {
    Show s;
    Make_Areas(s.d(), 100000);
    for (std::uint32_t k = 0; k < 5; ++k) {
        const int entry = Heap_Best_Fit(s.d(), 16);
        EXPECT_EQ(entry, 1);
        EXPECT_EQ(Heap_Carve(s.d(), entry, 16), 100000 - 2816 - 16 * k);
    }
    // The cuts show in the region's size: five blocks of 16 bytes take 80 from 97,184.
    EXPECT_EQ(Get_S32(&s.d().heap[12]), 100000 - 2816 - 5 * 16);
}

// 2,848 - 2,816 leaves 32 bytes. The second block starts at 16, right behind the region entries,
// so carving uses the region to its first byte without running into them.
TEST(Heap, AnExactFitTakesTheWholeRegionAndTheNextRequestFails) {
    Show s({Seconds(1)});
    Make_Areas(s.d(), 2848);  // room for two blocks
    EXPECT_EQ(Heap_Carve(s.d(), Heap_Best_Fit(s.d(), 16), 16), 32u);
    EXPECT_EQ(Heap_Carve(s.d(), Heap_Best_Fit(s.d(), 16), 16), 16u);
    EXPECT_EQ(Get_S32(&s.d().heap[12]), 0);
    // The search ends the run, not the carve, so a caller that gets an entry back may carve from
    // it without checking the size again.
    EXPECT_TRUE(Exits([&] { Heap_Best_Fit(s.d(), 16); }));
    EXPECT_EQ(s.Transcript(), N(16) + Text(Message::Out_Of_Memory));
    EXPECT_EQ(s.clock->Now(), Seconds(1));  // the message waited for its key
}

// The four sizes leave 15, 0, -6 and -16 bytes free. The size has to be compared as a signed
// number: read as unsigned, -6 would look like almost 4 GB and the request would be granted.
TEST(Heap, AHeapTooSmallForTheFirstBlockPrintsTheSizeAndTheMessage) {
    // 2,831 bytes leave 15 free; below 2,816 the free size is negative.
    for (std::uint32_t heap_size : {2831u, 2816u, 2810u, 2800u}) {
        SCOPED_TRACE(heap_size);
        Show s;
        Make_Areas(s.d(), heap_size);
        EXPECT_TRUE(Exits([&] { Heap_Best_Fit(s.d(), 16); }));
        EXPECT_EQ(s.Transcript(), N(16) + Text(Message::Out_Of_Memory));
    }
}

TEST(Heap, BestFitPrefersTheSmallestRemainderThenTheHigherEntry) {
    struct Case {
        std::int32_t size0;
        std::int32_t size1;
        std::uint32_t n;
        int chosen;  // -1: no region fits
    };
    const Case cases[] = {
        {40, 40, 16, 1},   // a tie goes to the entry looked at first, the last
        {20, 40, 16, 0},   // the smaller remainder wins
        {40, 20, 16, 1},
        {16, 16, 16, 1},   // exact fits: the last entry first
        {16, 40, 16, 0},   // an exact fit is taken even when looked at later
        {-5, 40, 16, 1},   // a negative remainder is passed over
        {0, 0, 1, -1},     // an empty region never serves a byte
        {100, 15, 101, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size0) + " " + std::to_string(c.size1) + " " + std::to_string(c.n));
        Show s;
        Make_Areas(s.d(), 10000);
        // The region entries are written directly instead of being reached by carving, which makes
        // ties and negative sizes possible in both entries.
        Put_U32(&s.d().heap[0], 500);
        Put_S32(&s.d().heap[4], c.size0);
        Put_S32(&s.d().heap[12], c.size1);
        // No case expects -2, so a value left unset cannot pass for a chosen entry.
        int chosen = -2;
        const bool failed = Exits([&] { chosen = Heap_Best_Fit(s.d(), c.n); });
        EXPECT_EQ(failed ? -1 : chosen, c.chosen);
        if (failed) {
            EXPECT_EQ(s.Transcript(), N(c.n) + Text(Message::Out_Of_Memory));
        }
    }
}

// The start-up's heap with one model in Modeltable, and objects made by
// filling the staging buffer as the loader does.
class Tables : public ::testing::Test {
protected:
    // With this size the first record lies at 47,184, the second at 47,168, and slot 99 at 49,972.
    static constexpr std::uint32_t Heap = 50000;
    Tables() {
        Make_Areas(d(), Heap);
        // No model bytes are loaded for these entries. Creating an object only looks up the
        // model's offset and stores it in the record, so the two offsets need only differ.
        d().data.Modeltable[0] = {Make_Name("cube"), 56006};
        d().data.Modeltable[1] = {Make_Name("ball"), 57000};
        d().data.model_count = 2;
    }
    Demo& d() { return s.d(); }
    // Fills the staging buffer in its layout: bytes 0 to 15 the record, 16 to 23 the model's name,
    // 24 to 31 the object's name. Each record byte is fill plus its index, so a byte copied to the
    // wrong place shows. The object's name comes as raw bytes, which lets a test pass one that
    // starts with zero.
    void Stage(const Object_Name& object, const char* model, std::uint8_t fill) {
        auto& st = d().data.staging;
        for (std::size_t i = 0; i < 16; ++i) st[i] = static_cast<std::uint8_t>(fill + i);
        const Object_Name m = Make_Name(model);
        std::copy(m.begin(), m.end(), st.begin() + 16);
        std::copy(object.begin(), object.end(), st.begin() + 24);
    }
    void Create(const char* object, const char* model = "cube", std::uint8_t fill = 0x10) {
        Stage(Make_Name(object), model, fill);
        Create_Object(d());
    }
    const std::uint8_t* Slot(int k) const { return &s.demo->heap[Slot_Of(Heap, k)]; }

    Show s;
};

// Slots are handed out from the highest index down, and records are cut from the top of the free
// region. Objreftable itself fills upwards, so object i has entry i, slot 99 - i and the record at
// 47,184 - 16 * i.
TEST_F(Tables, ObjectsTakeSlots99And98AndRecordsBelowTheSlotArea) {
    Create("first", "cube", 0x10);
    Create("second", "ball", 0x40);
    ASSERT_EQ(d().data.object_count, 2);
    const std::uint32_t records[2] = {Heap - 2816, Heap - 2832};
    const char* names[2] = {"first", "second"};
    const std::uint32_t models[2] = {56006, 57000};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* slot = Slot(99 - i);
        EXPECT_EQ(d().data.Objreftable[static_cast<std::size_t>(i)].Slot, Slot_Of(Heap, 99 - i));
        EXPECT_EQ(d().data.Objreftable[static_cast<std::size_t>(i)].Name, Make_Name(names[i]));
        EXPECT_TRUE(std::equal(slot, slot + 8, Make_Name(names[i]).begin()));
        EXPECT_EQ(slot[slot::State], 2);
        EXPECT_EQ(Get_U32(slot + slot::Size), 16u);
        EXPECT_EQ(Get_U32(slot + slot::Record), records[i]);
        // Type, Handle, File_Offset and Spare are never written.
        EXPECT_EQ(slot[slot::Type], 0xEE);
        EXPECT_EQ(Get_U16(slot + slot::Handle), 0xEEEE);
        EXPECT_EQ(Get_U32(slot + slot::File_Offset), 0xEEEEEEEEu);
        EXPECT_EQ(Get_U32(slot + slot::Spare), 0xEEEEEEEEu);
        // The record: the staging buffer's 16 bytes with the model's offset
        // in place of the first four.
        const std::uint8_t* record = &d().heap[records[i]];
        // The first four staged bytes (0x10 to 0x13 for the first object) must be gone from the
        // record; from byte 4 on the staged values stand unchanged.
        EXPECT_EQ(Get_U32(record + rec::Model_Offset), models[i]);
        for (std::size_t b = 4; b < 16; ++b) EXPECT_EQ(record[b], (i == 0 ? 0x10 : 0x40) + b);
        // The lookup returns the heap offset of the record, not of the slot.
        EXPECT_EQ(Objreftable_Find_Object(d(), Make_Name(names[i])), records[i]);
    }
    EXPECT_EQ(Slot(97)[0], 0);  // still free
}

// A slot counts as free while its first name byte is 0. Storing a name that starts with 0
// therefore leaves the slot looking free, and the next object takes it again.
TEST_F(Tables, ANameStartingWithAZeroByteLeavesItsSlotFree) {
    Object_Name zero = Make_Name("xghost");
    zero[0] = 0;
    Stage(zero, "cube", 0x10);
    Create_Object(d());
    Create("after", "ball", 0x40);
    ASSERT_EQ(d().data.object_count, 2);
    // Both took slot 99; it now names the later object and its record.
    EXPECT_EQ(d().data.Objreftable[0].Slot, Slot_Of(Heap, 99));
    EXPECT_EQ(d().data.Objreftable[1].Slot, Slot_Of(Heap, 99));
    EXPECT_EQ(Slot(98)[0], 0);
    // The table entry still matches the zero name, but it leads through slot 99, whose Record
    // field now holds the second object's 47,168.
    EXPECT_EQ(Objreftable_Find_Object(d(), zero), Heap - 2832);
    EXPECT_EQ(Objreftable_Find_Object(d(), Make_Name("after")), Heap - 2832);
    EXPECT_EQ(Get_U32(&d().heap[Heap - 2816] + rec::Model_Offset), 56006u);  // the first record stays
}

// Names are compared as eight raw bytes, blanks included. The first "dship" has its record at
// 47,184 and the second at 47,152; the lookup must return the first.
TEST_F(Tables, LookupsMatchAllEightBytesAndFindTheFirstOfTwo) {
    Create("dship", "cube", 0x10);
    Create("rp", "cube", 0x20);
    Create("dship", "ball", 0x30);
    EXPECT_EQ(Objreftable_Find_Object(d(), Make_Name("dship")), Heap - 2816);
    EXPECT_EQ(Objreftable_Find_Object(d(), Make_Name("rp")), Heap - 2832);
    Object_Name zero_padded = Make_Name("dship");
    zero_padded[7] = 0;
    Object_Name no_padding{'d', 's', 'h', 'i', 'p', 'd', 's', 'h'};
    // Case, a trailing blank, and a difference in either half all count.
    for (const Object_Name& name : {Make_Name("DSHIP"), Make_Name("Dship"), Make_Name("dshi"), Make_Name("dship x"),
                                    Make_Name("dshiq"), Make_Name("eship"), zero_padded, no_padding}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        // The transcript keeps growing over the loop, so each round compares only what its own
        // lookup added.
        const std::size_t before = s.Transcript().size();
        EXPECT_TRUE(Exits([&] { Objreftable_Find_Object(d(), name); }));
        EXPECT_EQ(s.Transcript().substr(before), Text(Message::Object_Not_Found));
    }
}

TEST_F(Tables, ModelLookupsMatchAllEightBytes) {
    EXPECT_EQ(Refer_Model(d(), Make_Name("ball")), 57000u);
    EXPECT_TRUE(Exits([&] { Refer_Model(d(), Make_Name("Ball")); }));
    // The difference is in the last byte alone, so a comparison that stopped at the end of the
    // word would wrongly accept this name.
    EXPECT_TRUE(Exits([&] { Refer_Model(d(), Make_Name("ball   x")); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Model_Not_Found) + Text(Message::Model_Not_Found));
}

TEST_F(Tables, OfTwoModelsOfTheSameNameTheEarlierIsAlwaysFound) {
    struct Case {
        int first, second;  // the entries that share the name "twin"
    };
    for (const Case c : {Case{0, 1}, Case{0, 4}, Case{2, 3}, Case{1, 4}}) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        for (int i = 0; i < 5; ++i) {
            std::string name = "m";  // built in two steps: GCC 12 warns falsely of "m" + a string
            name += std::to_string(i);
            d().data.Modeltable[static_cast<std::size_t>(i)] = {Make_Name(name.c_str()), 60000u + 100u * static_cast<std::uint32_t>(i)};
        }
        d().data.Modeltable[static_cast<std::size_t>(c.first)].Name = Make_Name("twin");
        d().data.Modeltable[static_cast<std::size_t>(c.second)].Name = Make_Name("twin");
        d().data.model_count = 5;
        const std::uint32_t earlier = 60000u + 100u * static_cast<std::uint32_t>(c.first);
        EXPECT_EQ(Refer_Model(d(), Make_Name("twin")), earlier);
        // And an object made with that model's name gets the earlier one.
        d().data.object_count = 0;
        Make_Areas(d(), Heap);
        Create("obj", "twin");
        EXPECT_EQ(Get_U32(&d().heap[Objreftable_Find_Object(d(), Make_Name("obj"))] + rec::Model_Offset), earlier);
    }
    EXPECT_EQ(s.Transcript(), "");
}

TEST_F(Tables, OfTwoObjectsOfTheSameNameTheEarlierIsAlwaysFound) {
    // The twins at every pair of places among four objects.
    for (int first = 0; first < 4; ++first)
        for (int second = first + 1; second < 4; ++second) {
            SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second));
            d().data.object_count = 0;
            Make_Areas(d(), Heap);
            for (int i = 0; i < 4; ++i) {
                const bool twin = i == first || i == second;
                std::string name = "o";  // built in two steps: GCC 12 warns falsely of "o" + a string
                name += std::to_string(i);
                Create(twin ? "twin" : name.c_str(), "cube", static_cast<std::uint8_t>(0x10 * i));
            }
            // Records are cut from the top, 16 bytes apart, in creation order.
            const std::uint32_t earlier = Heap - 2816 - 16 * static_cast<std::uint32_t>(first);
            EXPECT_EQ(Objreftable_Find_Object(d(), Make_Name("twin")), earlier);
        }
    EXPECT_EQ(s.Transcript(), "");
}

TEST_F(Tables, EmptyTablesFailTheirLookups) {
    // The names stay in Modeltable; only the count is cleared. A lookup must stop at the count, or
    // it would still find "cube" in entry 0.
    d().data.model_count = 0;
    EXPECT_TRUE(Exits([&] { Refer_Model(d(), Make_Name("cube")); }));
    EXPECT_TRUE(Exits([&] { Objreftable_Find_Object(d(), Make_Name("cube")); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Model_Not_Found) + Text(Message::Object_Not_Found));
}

// An object is counted only once its model is found, so a failed creation leaves no entry in
// Objreftable.
TEST_F(Tables, AnObjectWithAnUnknownModelEndsTheRun) {
    Stage(Make_Name("lost"), "nothing", 0x10);
    EXPECT_TRUE(Exits([&] { Create_Object(d()); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Model_Not_Found));
    EXPECT_EQ(d().data.object_count, 0);
}

TEST_F(Tables, AllSlotsInUseEndTheRun) {
    // Any first byte other than 0 marks a slot as used; the rest of the slot plays no part in the
    // search.
    for (int k = 0; k < 100; ++k) d().heap[Slot_Of(Heap, k)] = 'x';
    EXPECT_TRUE(Exits([&] { Find_Free_Slot(d()); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Out_Of_Slots));
    // Slot 0 is the farthest from slot 99, where the first object goes, so finding it shows that
    // the search covers the whole slot area.
    d().heap[Slot_Of(Heap, 0)] = 0;
    EXPECT_EQ(Find_Free_Slot(d()), Slot_Of(Heap, 0));
}

// The limit is ten objects although there are 100 slots, and it has to be checked before a slot or
// a block is taken. The whole heap is compared, so even a changed region size would show. The
// staging buffer is not compared, since Create has already filled it.
TEST_F(Tables, AnEleventhObjectIsRefusedBeforeAnythingIsWritten) {
    for (int i = 0; i < 10; ++i) {
        std::string name = "o";
        name += std::to_string(i);
        Create(name.c_str());
    }
    const auto heap_before = d().heap;
    EXPECT_TRUE(Exits([&] { Create("o10"); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Too_Many_Objects));
    EXPECT_EQ(d().data.object_count, 10);
    EXPECT_EQ(d().heap, heap_before);
}

}  // namespace
}  // namespace zdemo
