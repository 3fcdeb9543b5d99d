// The frame steps on their own: Draw_Objects's walk over Objreftable.
#include <gtest/gtest.h>

#include "pc/wrap.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Show;

// A heap with two slots whose records hold recognisable bytes, none of them
// visible, so that only the copy into Work_Record shows what was followed.
struct Two_Records {
    Show s;
    std::array<std::uint8_t, Object_Record_Bytes> first{}, second{};
    Two_Records() {
        Demo& d = s.d();
        d.heap.assign(4096, 0);
        for (std::size_t i = 0; i < Object_Record_Bytes; ++i) {
            first[i] = static_cast<std::uint8_t>(0x10 + i);
            second[i] = static_cast<std::uint8_t>(0x80 + i);
        }
        first[rec::Visible] = 0;
        second[rec::Visible] = 2;
        const std::uint32_t slots[2] = {100, 200};
        const std::uint32_t records[2] = {1000, 2000};
        for (int k = 0; k < 2; ++k) {
            Put_U32(&d.heap[slots[k] + slot::Record], records[k]);
            std::copy_n((k == 0 ? first : second).begin(), Object_Record_Bytes, d.heap.begin() + records[k]);
            d.data.Objreftable[static_cast<std::size_t>(k)].Slot = slots[k];
        }
        d.render.Point_Budget = 0;
    }
};

TEST(Draw_Objects, FollowsTheFirstEntryBeforeTestingTheEndOfTheTable) {
    struct Case {
        std::uint16_t count;
        bool second_is_last;
    };
    // An empty table still has its first entry read; a table of two ends
    // with the second copied.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.count);
        Two_Records r;
        Demo& d = r.s.d();
        d.data.object_count = c.count;
        Draw_Objects(d);
        EXPECT_EQ(d.render.Work_Record, c.second_is_last ? r.second : r.first);
        EXPECT_EQ(d.render.Point_Budget, Point_List_Entries);
    }
}

TEST(Draw_Objects, AnEntryLeadingPastTheHeapIsNotCopied) {
    Two_Records r;
    Demo& d = r.s.d();
    d.data.object_count = 0;
    Put_U32(&d.heap[100 + slot::Record], 4090);  // the record would end past the heap's 4,096 bytes
    Draw_Objects(d);
    EXPECT_EQ(d.render.Work_Record, (std::array<std::uint8_t, Object_Record_Bytes>{}));
    d.data.Objreftable[0].Slot = 0xFFFFFFF0u;  // and a slot past it
    Draw_Objects(d);
    EXPECT_EQ(d.render.Work_Record, (std::array<std::uint8_t, Object_Record_Bytes>{}));
}

}  // namespace
}  // namespace zdemo
