/*
 * Tests the shared area that the reader and writer work through. After a reset, the texts it
 * checks are all blanks, the counts and flags are zero or false, the stamps equal a default
 * FrameStamp, and the arrays are unallocated. The fixture resets both before and after each test,
 * so values set in one test cannot reach another through the shared object. The second test
 * changes fields and allocates arrays, resets, and expects the starting state again.
 */
#include "common/area_kestravo.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kestravo {
namespace {

// Every character a blank: a NUL byte would corrupt the output r2c header.
void expectBlank(std::string_view text, std::string_view name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text, std::string(text.size(), ' '));
}

// area() hands out one shared object, so each test starts and ends with resetArea.
class AreaKestravoTest : public ::testing::Test {
protected:
    void SetUp() override { resetArea(); }
    void TearDown() override { resetArea(); }
};

TEST_F(AreaKestravoTest, StartsWithBlankTextsZeroValuesAndNoArrays) {
    const AreaKestravo& a = area();
    expectBlank(a.gridProjection.view(), "gridProjection");
    expectBlank(a.gridEllipsoid.view(), "gridEllipsoid");
    expectBlank(a.callerMode.view(), "callerMode");
    expectBlank(a.COORDSYS_TEMP.view(), "COORDSYS_TEMP");
    expectBlank(a.ellipsoid_temp.view(), "ellipsoid_temp");
    expectBlank(a.writtenBy.view(), "writtenBy");
    expectBlank(a.dataName.view(), "dataName");
    expectBlank(a.attributeName.view(), "attributeName");
    expectBlank(a.attributeUnits.view(), "attributeUnits");
    expectBlank(a.attributeTitle.view(), "attributeTitle");
    expectBlank(a.sourceFileName.view(), "sourceFileName");
    expectBlank(a.sampleDate.view(), "sampleDate");
    expectBlank(a.sampleTime.view(), "sampleTime");

    EXPECT_EQ(a.xcount, 0);
    EXPECT_EQ(a.ycount, 0);
    EXPECT_EQ(a.totalNumOfGrids, 0);
    EXPECT_EQ(a.numGridsInBasin, 0);
    EXPECT_EQ(a.classCount, 0);
    EXPECT_EQ(a.debugLevel, 0);
    EXPECT_EQ(a.runMode, 0);
    EXPECT_EQ(a.gridZone, 0);
    EXPECT_EQ(a.unitConversion, 0.0f);
    EXPECT_FALSE(a.classMapDump);
    EXPECT_EQ(a.readerStamp, FrameStamp{});
    EXPECT_EQ(a.readerStampLast, FrameStamp{});
    EXPECT_EQ(a.writerStamp, FrameStamp{});

    EXPECT_FALSE(a.FLN.allocated());
    EXPECT_FALSE(a.INARRAY.allocated());
    EXPECT_FALSE(a.OUTARRAY.allocated());
    EXPECT_FALSE(a.HDRCOMMENT.allocated());
    EXPECT_FALSE(a.S.allocated());
    EXPECT_FALSE(a.STORE_ERROR_FLAG.allocated());
}

TEST_F(AreaKestravoTest, ResetReturnsToTheInitialState) {
    AreaKestravo& a = area();
    a.xcount = 12;
    a.gridProjection = "LatLong";
    a.readerStamp = {2024, 4, 23, 6};
    // allocate returns 0 on success; ASSERT ends the test before any element is touched if it does
    // not.
    ASSERT_EQ(a.FLN.allocate(1000), 0);
    a.FLN(100) = "shd.r2c";
    ASSERT_EQ(a.INARRAY.allocate(3, 2), 0);
    // An element of an array of arrays, to show the reset also releases nested allocations.
    ASSERT_EQ(a.workGridClass5[6].allocate(4, 2), 0);

    resetArea();

    EXPECT_EQ(a.xcount, 0);
    expectBlank(a.gridProjection.view(), "gridProjection");
    EXPECT_EQ(a.readerStamp, FrameStamp{});
    EXPECT_FALSE(a.FLN.allocated());
    EXPECT_FALSE(a.INARRAY.allocated());
    EXPECT_FALSE(a.workGridClass5[6].allocated());
    // Allocated anew, the table starts blank again.
    ASSERT_EQ(a.FLN.allocate(1000), 0);
    expectBlank(a.FLN(100).view(), "FLN(100)");
}

}  // namespace
}  // namespace kestravo
