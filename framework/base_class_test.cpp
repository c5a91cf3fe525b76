/*
 * Checks who owns a column header's name: copies and assignments get their own heap block, and
 * Free drops the name but keeps the type and parameters. Names are compared by address where
 * sharing matters and by text where content does.
 */
#include "framework/base_class.h"

#include <gtest/gtest.h>

namespace {

CHeaderItem Item(uint8_t type, uint8_t p1, uint8_t p2, const char* name) {
    CHeaderItem h;
    h.m_bType = type;
    h.m_bParam1 = p1;
    h.m_bParam2 = p2;
    if (name != nullptr) {
        // Must come from the malloc family, since the item releases its name with free().
        h.m_lpszName = strdup(name);
    }
    return h;
}

TEST(BaseClass, InitAndFreeReturnZero) {
    CBaseClass b;
    EXPECT_EQ(0, b.Init());
    EXPECT_EQ(0, b.Free());
    EXPECT_EQ(0, b.Free());
}

TEST(HeaderItem, DefaultIsEmpty) {
    CHeaderItem h;
    EXPECT_EQ(0, h.m_bType);
    EXPECT_EQ(0, h.m_bParam1);
    EXPECT_EQ(0, h.m_bParam2);
    EXPECT_EQ(nullptr, h.m_lpszName);
}

TEST(HeaderItem, SelfAssignmentKeepsName) {
    CHeaderItem h = Item(10, 1, 2, "DateTimeStart");
    char* before = h.m_lpszName;
    CHeaderItem& alias = h;
    // Without the identity check in operator=, FreeName would null the name before it could be
    // duplicated.
    h = alias;
    EXPECT_EQ(before, h.m_lpszName);
    EXPECT_STREQ("DateTimeStart", h.m_lpszName);
}

TEST(HeaderItem, NamelessSourceClearsTargetName) {
    CHeaderItem target = Item(9, 4, 0, "Counter1");
    CHeaderItem source = Item(12, 0x80, 3, nullptr);
    target = source;
    EXPECT_EQ(nullptr, target.m_lpszName);
    EXPECT_EQ(12, target.m_bType);
    EXPECT_EQ(0x80, target.m_bParam1);
    EXPECT_EQ(3, target.m_bParam2);
}

TEST(HeaderItem, CopiesOwnSeparateNames) {
    CHeaderItem a = Item(7, 1, 0, "Type");
    CHeaderItem b(a);
    CHeaderItem c;
    c = a;
    ASSERT_NE(nullptr, b.m_lpszName);
    ASSERT_NE(nullptr, c.m_lpszName);
    EXPECT_NE(a.m_lpszName, b.m_lpszName);
    EXPECT_NE(a.m_lpszName, c.m_lpszName);
    EXPECT_EQ(7, b.m_bType);
    EXPECT_EQ(1, b.m_bParam1);
    // Were the block shared, the reads below would touch freed memory and the destructors would
    // free it again.
    a.Free();
    EXPECT_STREQ("Type", b.m_lpszName);
    EXPECT_STREQ("Type", c.m_lpszName);
}

TEST(HeaderItem, FreeKeepsTypeAndParameters) {
    CHeaderItem h = Item(13, 0x0F, 4, "Mask");
    EXPECT_EQ(0, h.Free());
    EXPECT_EQ(nullptr, h.m_lpszName);
    EXPECT_EQ(13, h.m_bType);
    EXPECT_EQ(0x0F, h.m_bParam1);
    EXPECT_EQ(4, h.m_bParam2);
    EXPECT_EQ(0, h.Free());  // a second Free and the destructor release nothing more
    // The temporary frees its own "Again" when this statement ends; h keeps a duplicate.
    h = Item(8, 2, 0, "Again");
    EXPECT_STREQ("Again", h.m_lpszName);
}

TEST(HeaderItem, ReleasedThroughBasePointer) {
    CBaseClass* p = new CHeaderItem(Item(11, 0, 0, "Date"));
    EXPECT_EQ(0, p->Free());
    // The base Free also returns 0, so only the null name shows that the override ran.
    EXPECT_EQ(nullptr, static_cast<CHeaderItem*>(p)->m_lpszName);
    delete p;
}

}  // namespace
