// CcdrRecord's filter and sort columns: one object of the column's field class per call.
#include <gtest/gtest.h>

#include "cdr/cdr_filters.h"
#include "cdr/cdr_record.h"
#include "framework/filter_field.h"
#include "framework/heap.h"

namespace {

// The cast is false for a null pointer as well as for another field class. Each instantiation is a
// plain function, so the table below can hold its address.
template <class T>
bool Is(CFilterFieldBase* f) {
    return dynamic_cast<CFilterField<T>*>(f) != nullptr;
}

TEST(CdrSortFilterItem, EachTypeCodeMakesItsFieldClass) {
    CcdrRecord r;
    struct Case {
        int type;
        bool (*is)(CFilterFieldBase*);
    };
    const Case cases[] = {
        {7, &Is<CIntelDigit<unsigned char> >},
        {8, &Is<CMPCDigit<unsigned short> >},
        {9, &Is<CMPCDigit<unsigned int> >},
        {10, &Is<CcdrBCDField>},
        {11, &Is<CcdrDateField>},
        {12, &Is<CcdrByteFlag>},
        {13, &Is<CcdrByteMask>},
    };
    // Serves both as the result due from the next call and as the position of the new column: the
    // first accepted type gives 0, the seventh 6.
    int expected = 0;
    for (const Case& c : cases) {
        CHeaderItem h;
        h.m_bType = static_cast<uint8_t>(c.type);
        // The column number differs in each case, 47 for type 7, so the m_nColumn check shows
        // which number was stored.
        ASSERT_EQ(r.CreateSortFilterItem(40 + c.type, h), expected) << c.type;
        CFilterFieldBase* f = r.m_FilterColumns.GetAt(static_cast<unsigned>(expected));
        EXPECT_TRUE(c.is(f)) << c.type;
        EXPECT_EQ(f->m_nColumn, 40 + c.type);
        ++expected;
    }
    for (int type : {0, 1, 4, 6, 14, 255}) {
        CHeaderItem h;
        h.m_bType = static_cast<uint8_t>(type);
        EXPECT_EQ(r.CreateSortFilterItem(3, h), -6) << type;
    }
    // The six refused codes added nothing, so the count is still that of the accepted types.
    EXPECT_EQ(r.m_FilterColumns.m_nCount, static_cast<unsigned>(expected));
}

void* FailingRealloc(void*, size_t) {
    return nullptr;
}

TEST(CdrSortFilterItem, AFailedGrowthLeavesTheListAsItWas) {
    CcdrRecord r;
    CHeaderItem h;
    r.Header2Sort(kCdrColDateTimeStart, h);
    ASSERT_EQ(r.CreateSortFilterItem(kCdrColDateTimeStart, h), 0);
    // The whole function table is put back before the expectations below run, because later
    // allocations go through it.
    const kvheap::Functions saved = kvheap::g_functions;
    kvheap::g_functions.Realloc = &FailingRealloc;
    int result = 0;
    // Grow until the storage must move (the new object is deleted: the sanitizer build checks).
    for (int i = 0; i < 64 && result >= 0; ++i) {
        result = r.CreateSortFilterItem(kCdrColDateTimeStart, h);
    }
    kvheap::g_functions = saved;
    EXPECT_EQ(result, -6);
    const unsigned count = r.m_FilterColumns.m_nCount;
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_NE(r.m_FilterColumns.GetAt(i), nullptr);
    }
    // With the allocator back, the next column takes position count: the failed call used up none.
    EXPECT_EQ(r.CreateSortFilterItem(kCdrColDateTimeStart, h), static_cast<int>(count));
}

}  // namespace
