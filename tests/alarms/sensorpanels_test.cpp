// What the sensor rows show: pictures from the sensor word and the picture
// pair, colour, pictures area and label from the exchange, the "Изм" column.
#include "alarms/sensorpanels.h"

#include <gtest/gtest.h>

#include <set>

using alarms::kNoPicture;
using alarms::SensorPanels;

namespace {

// Sensors are numbered from 1 in the tests and in their messages, while rows, names and mask bits
// start at 0: sensor n is row n - 1 and bit n - 1.
constexpr int kSensors = config::kSensorCount;

// Two exchanges with different names and masks, as the register holds them.
config::ExchangeRegister TwoExchanges() {
    // The two masks of the second exchange share no bit: 0x00F0 enables sensors 5 to 8, 0x0F0F
    // lets 1 to 4 and 9 to 12 signal. Swapping the masks, or taking them from the first exchange,
    // therefore changes the rows.
    config::ExchangeRegister reg;
    for (const char* site : {"АТС Северная", "АТС Южная"}) {
        config::TPasport p;
        p.Site = QString::fromUtf8(site);
        p.SensorNames = config::DefaultSensorNames();
        // Only the first and last names carry the site, so these two labels tell which exchange a
        // row was filled from.
        p.SensorNames[0] = p.Site + " вход";
        p.SensorNames[15] = p.Site + " крыша";
        reg.ExchangeTable.push_back(p);
    }
    reg.SensorEnableMask = {0xFFFF, 0x00F0};
    reg.SensorSignalMask = {0xFFFF, 0x0F0F};
    return reg;
}

// The low half of the word is the present state and the high half the "Макс" state, both with
// sensor 1 in the lowest bit. In 0x80000001, bit 0 puts sensor 1 in alarm now and bit 31 gives
// sensor 16 the maximum alarm.
TEST(SensorPanels, PicturesFromTheSensorWordAndThePictSetting) {
    struct Case {
        const char* what;
        // The setting is passed as text. Text that does not read strictly as a number gives 0,
        // even with just a leading blank; a number keeps its low 8 bits, so "260" becomes 260 -
        // 256 = 4.
        const char* pict;
        quint32 word;
        int normal; // picture of a sensor in normal state
        // One above the normal picture and not cut to 8 bits again: base 255 gives 256, not 0.
        int alarm;  // picture of a sensor in alarm
        std::set<int> nowAlarm;
        std::set<int> maxAlarm;
    };
    const Case cases[] = {
        {"present state of sensor 1", "2", 0x00000001, 2, 3, {1}, {}},
        {"Макс state of sensor 1", "2", 0x00010000, 2, 3, {}, {1}},
        {"no pairing check", "3", 0x80000001, 3, 4, {1}, {16}},
        {"last sensor, both bits", "18", 0x80008000, 18, 19, {16}, {16}},
        {"every bit",
         "0",
         0xFFFFFFFF,
         0,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"not a number", "zwei", 0x00000002, 0, 1, {2}, {}},
        {"blank before the number", " 2", 0x00000002, 0, 1, {2}, {}},
        {"empty text", "", 0x00020000, 0, 1, {}, {2}},
        {"low 8 bits of a big number", "260", 0x00000004, 4, 5, {3}, {}},
        {"low 8 bits of -2", "-2", 0x00000004, 254, 255, {3}, {}},
        {"alarm picture beyond 255", "255", 0x00040004, 255, 256, {3}, {3}},
    };
    const config::ExchangeRegister reg = TwoExchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SensorPanels panels;
        panels.SetPictBase(QString::fromUtf8(c.pict));
        EXPECT_EQ(panels.PictBase(), c.normal);
        panels.ShowSensors(c.word, 0, reg);
        for (int n = 1; n <= kSensors; ++n) {
            const alarms::SensorRow& row = panels.RowsShown()[n - 1];
            EXPECT_EQ(row.nowPicture, c.nowAlarm.count(n) ? c.alarm : c.normal) << "sensor " << n;
            EXPECT_EQ(row.maxPicture, c.maxAlarm.count(n) ? c.alarm : c.normal) << "sensor " << n;
            // The image list holds bytes while the row holds the full number, so picture 256
            // appears here as 0.
            EXPECT_EQ(panels.ChangeImages()[n - 1], row.nowPicture & 0xFF) << "sensor " << n;
            // MarkChanges has not run on this object, so drawing the sensors alone must leave the
            // column empty.
            EXPECT_EQ(row.changedPicture, kNoPicture) << "sensor " << n;
        }
    }
}

TEST(SensorPanels, ColourPicturesAreaAndLabelFromTheExchange) {
    struct Case {
        const char* what;
        quint32 enable;
        quint32 signal;
    };
    // The clear bit in 0xFFEF is bit 4, which is sensor 5. The third case sets the bits above the
    // sixteen sensors, which must not alter any row.
    const Case cases[] = {
        {"mask file missing", 0x0000, 0x0000},
        {"only sensor 5 raises no alarm", 0xFFFF, 0xFFEF},
        {"mixed, bits above 16 ignored", 0xFFFF00F0, 0xFFFF0F0F},
        {"all in use", 0xFFFF, 0xFFFF},
    };
    config::ExchangeRegister reg = TwoExchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg.SensorEnableMask[1] = c.enable;
        reg.SensorSignalMask[1] = c.signal;
        SensorPanels panels;
        panels.ShowSensors(0xFFFFFFFF, 0, reg); // something to repaint
        // The second call has to overwrite what the first left: every sensor in alarm, and the
        // labels and masks of exchange 0. A field that is not refreshed keeps its old value and
        // fails below.
        panels.ShowSensors(0x00000000, 1, reg);
        for (int n = 1; n <= kSensors; ++n) {
            const alarms::SensorRow& row = panels.RowsShown()[n - 1];
            const bool inUse = c.enable & (1u << (n - 1));
            EXPECT_EQ(row.signalling, bool(c.signal & (1u << (n - 1)))) << "sensor " << n;
            EXPECT_EQ(row.toolbarVisible, inUse) << "sensor " << n;
            EXPECT_EQ(row.labelEnabled, inUse) << "sensor " << n;
            EXPECT_EQ(row.label, reg.ExchangeTable[1].SensorNames[n - 1]) << "sensor " << n;
            // The picture base was never set and is 0, and the word is 0, so the normal picture 0
            // is expected even for a sensor that is not in use.
            EXPECT_EQ(row.nowPicture, 0) << "sensor " << n << ": pictures whatever the masks";
            EXPECT_EQ(row.maxPicture, 0) << "sensor " << n;
        }
    }
    SensorPanels panels;
    panels.ShowSensors(0, 1, reg);
    // The loop compares labels with the register they came from; this literal checks the text
    // itself for sensor 16.
    EXPECT_EQ(panels.RowsShown()[15].label, "АТС Южная крыша");
}

TEST(SensorPanels, TheSameRowsGivenByPassportAndMasks) {
    const config::ExchangeRegister reg = TwoExchanges();
    SensorPanels byIndex;
    SensorPanels byRecord;
    byIndex.ShowSensors(0x00A50F0F, 1, reg);
    // The passport and masks are those the register holds at index 1, so both overloads get equal
    // input. The word differs in its halves: 0x0F0F for now, 0x00A5 for the maximum.
    byRecord.ShowSensors(0x00A50F0F, reg.ExchangeTable[1], 0x00F0, 0x0F0F);
    for (int k = 0; k < kSensors; ++k) {
        const alarms::SensorRow& a = byIndex.RowsShown()[k];
        const alarms::SensorRow& b = byRecord.RowsShown()[k];
        EXPECT_EQ(std::tie(a.signalling, a.toolbarVisible, a.label, a.labelEnabled, a.nowPicture,
                           a.maxPicture),
                  std::tie(b.signalling, b.toolbarVisible, b.label, b.labelEnabled, b.nowPicture,
                           b.maxPicture))
            << "sensor " << k + 1;
    }
}

TEST(SensorPanels, MarkChangesShowsTheLastPresentPictureOfChangedSensors) {
    struct Case {
        quint32 changeWord;
        std::set<int> marked;
    };
    // Only the low 16 bits mark a change: 0xFFFF0000 marks nothing, and 0xFFFF8001 marks sensors 1
    // and 16.
    const Case cases[] = {
        {0x00000000, {}},
        {0xFFFF0000, {}},
        {0x00000001, {1}},
        {0xFFFF8001, {1, 16}},
        {0x0000FFFF, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    const config::ExchangeRegister reg = TwoExchanges();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.changeWord);
        SensorPanels panels;
        panels.SetPictBase("2");
        // 0xA5A5 puts sensors 1, 3, 6, 8, 9, 11, 14 and 16 in alarm with picture 3 and leaves the
        // others at 2, so marking all sixteen has to copy both pictures to the right rows.
        panels.ShowSensors(0x0000A5A5, 0, reg);
        panels.MarkChanges(0x0000FFFF); // every picture set, so an empty one was emptied
        panels.MarkChanges(c.changeWord);
        for (int n = 1; n <= kSensors; ++n) {
            const alarms::SensorRow& row = panels.RowsShown()[n - 1];
            EXPECT_EQ(row.changedPicture, c.marked.count(n) ? row.nowPicture : kNoPicture)
                << "sensor " << n;
        }
    }
}

TEST(SensorPanels, ShowSensorsLeavesTheChangeColumnAlone) {
    const config::ExchangeRegister reg = TwoExchanges();
    SensorPanels panels;
    panels.SetPictBase("4");
    panels.ShowSensors(0x00000003, 0, reg);
    // 0x00000006 marks sensors 2 and 3. Sensor 2 is in alarm and gets 4 + 1 = 5, sensor 3 is
    // normal and gets 4; sensor 1 is in alarm but unmarked.
    panels.MarkChanges(0x00000006);
    panels.SetPictBase("12");
    panels.ShowSensors(0xFFFF0000, 1, reg);
    // Held by reference and read again after the later calls, so RowsShown must give the live rows
    // and not a copy.
    const SensorPanels::Rows& rows = panels.RowsShown();
    EXPECT_EQ(rows[0].changedPicture, kNoPicture);
    EXPECT_EQ(rows[1].changedPicture, 5) << "the picture marked before, not the new one";
    EXPECT_EQ(rows[2].changedPicture, 4);
    EXPECT_EQ(rows[1].nowPicture, 12);

    // The next marking takes the pictures of the latest ShowSensors.
    panels.MarkChanges(0x00000006);
    EXPECT_EQ(rows[1].changedPicture, 12);
    EXPECT_EQ(rows[2].changedPicture, 12);

    panels.ClearChanges();
    for (int k = 0; k < kSensors; ++k)
        EXPECT_EQ(rows[k].changedPicture, kNoPicture) << "sensor " << k + 1;
    EXPECT_EQ(rows[1].nowPicture, 12) << "clearing touches only the change column";
}

TEST(SensorPanels, ChangeImagesKeepTheLow8BitsOfThePresentPicture) {
    SensorPanels panels;
    panels.SetPictBase("255");
    panels.ShowSensors(0x00000001, 0, TwoExchanges());
    panels.MarkChanges(0x00000003);
    // With base 255, sensor 1 in alarm has picture 256. Marking takes the byte, 256 & 0xFF = 0,
    // while sensor 2 in normal state keeps 255.
    EXPECT_EQ(panels.RowsShown()[0].nowPicture, 256);
    EXPECT_EQ(panels.RowsShown()[0].changedPicture, 0);
    EXPECT_EQ(panels.RowsShown()[1].changedPicture, 255);
}

TEST(SensorPanels, BeforeTheFirstMessage) {
    // Being const, the object can only show what its constructor set: rows without pictures, but
    // image bytes of 0.
    const SensorPanels panels;
    EXPECT_EQ(panels.PictBase(), 0);
    for (const alarms::SensorRow& row : panels.RowsShown()) {
        EXPECT_EQ(row.nowPicture, kNoPicture);
        EXPECT_EQ(row.maxPicture, kNoPicture);
        EXPECT_EQ(row.changedPicture, kNoPicture);
    }
    for (quint8 image : panels.ChangeImages())
        EXPECT_EQ(image, 0);
}

} // namespace
