// The picture list ImL1 and the sensor grid, offscreen.
#include "alarms/sensorpanels.h"
#include "ui/pictures.h"
#include "ui/sensorgrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Checks the twenty pictures and the sensor grid by rendering them to images offscreen and reading
// pixels, sizes and widget properties back. The picture tests compare icons from the list with
// direct drawing into a transparent image, and a hue counter tells red from green whatever the
// exact shade. The grid tests share a fixture that builds a fresh grid and a one-entry exchange
// register for each test. State flows one way there: bit masks and the register go into a panels
// object, which computes picture numbers and colours, and ShowPanels then puts the result on the
// grid. The grid is looked at through its controls, found by name.
constexpr int kSensors = config::kSensorCount;

// The pixel ratio is fixed at 1.0 so the image has the picture's own size on any screen.
// Converting to one format matters because QImage equality also compares formats, and Drawn uses
// the same one.
QImage IconImage(const QIcon& icon) {
    return icon.pixmap(QSize(ui::kPictureSize, ui::kPictureSize), 1.0)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Drawn(int index, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without this fill, untouched pixels would be random
    // and neither the image comparisons nor the alpha checks would be repeatable.
    image.fill(Qt::transparent);
    QPainter p(&image);
    ui::DrawPicture(p, QRectF(0, 0, side, side), index);
    return image;
}

// How many pixels are clearly of this hue.
enum class Hue { Red, Green, Blue, Yellow };
// Each comparison adds 0 or 1, so the result is a number of pixels. The margins keep hues apart:
// pure yellow (255, 255, 0) is no red, since 255 is not above 255 + 80, while orange (255, 150, 0)
// counts as red and not as yellow, its red and green being 105 apart.
int Count(const QImage& image, Hue hue) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Mostly transparent pixels, such as softened edges, are left out, so a blended rim
            // cannot add a hue the picture does not have.
            if (c.alpha() < 200)
                continue;
            const int r = c.red(), g = c.green(), b = c.blue();
            switch (hue) {
            case Hue::Red:
                count += r > g + 80 && r > b + 80;
                break;
            case Hue::Green:
                count += g > r + 80 && g > b + 80;
                break;
            case Hue::Blue:
                count += b > r + 80 && b > g + 80;
                break;
            case Hue::Yellow:
                count += r > b + 120 && g > b + 120 && std::abs(r - g) < 60;
                break;
            }
        }
    return count;
}

TEST(Pictures, TwentyTransparentCorneredPicturesAllDifferent) {
    const QList<QIcon> list = ui::ImL1();
    ASSERT_EQ(list.size(), 20);
    QList<QImage> images;
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage image = IconImage(list[i]);
        // A fatal check, because the corner coordinates below reach 31 and are corners only in a
        // 32 x 32 image.
        ASSERT_EQ(image.size(), QSize(32, 32));
        EXPECT_TRUE(image.hasAlphaChannel());
        for (QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
        // Two points are summed so that a picture with a hole in the middle still passes if it
        // covers the point eight pixels higher.
        EXPECT_GT(qAlpha(image.pixel(16, 16)) + qAlpha(image.pixel(16, 8)), 0) << "something drawn";
        // Comparing with the earlier images only is enough: picture 19 is checked against 0 to 18,
        // and every pair is met once, 190 in all. The image is appended after the loop so it never
        // meets itself.
        for (int j = 0; j < images.size(); ++j)
            EXPECT_NE(image, images[j]) << "the same as picture " << j;
        images.append(image);
    }
}

TEST(Pictures, ColoursAsTheListNamesThem) {
    // Per picture, the hues it must show plenty of and the ones it must not.
    struct Case {
        int index;
        std::vector<Hue> shown;
        std::vector<Hue> absent;
    };
    // Apart from 4, 5, 10 and 11, even numbers are green without red and odd ones red without
    // green. The grid test relies on this when it takes picture 2 to be green.
    const std::vector<Case> cases = {
        {0, {Hue::Green}, {Hue::Red}},
        {1, {Hue::Red}, {Hue::Green}},
        {2, {Hue::Green}, {Hue::Red}},
        {3, {Hue::Red}, {Hue::Green}},
        {4, {Hue::Yellow}, {Hue::Red}},
        {5, {Hue::Red}, {Hue::Yellow, Hue::Green}},
        {6, {Hue::Green}, {Hue::Red}},
        {7, {Hue::Red}, {Hue::Green}},
        {8, {Hue::Green}, {Hue::Red}},
        {9, {Hue::Red}, {Hue::Green}},
        {10, {Hue::Red, Hue::Blue, Hue::Green}, {}},
        {11, {Hue::Red, Hue::Blue, Hue::Yellow}, {}},
        {12, {Hue::Green}, {Hue::Red}},
        {13, {Hue::Red}, {Hue::Green}},
        {14, {Hue::Green}, {Hue::Red}},
        {15, {Hue::Red}, {Hue::Green}},
        {16, {Hue::Green}, {Hue::Red}},
        {17, {Hue::Red}, {Hue::Green}},
        {18, {Hue::Green}, {Hue::Red}},
        {19, {Hue::Red}, {Hue::Green}},
    };
    for (const Case& c : cases) {
        const QImage image = Drawn(c.index, 32);
        // More than 20 of the 1024 pixels must show a wanted hue, so a few stray ones do not pass,
        // whereas an unwanted hue may not appear in a single counted pixel.
        for (Hue hue : c.shown)
            EXPECT_GT(Count(image, hue), 20) << "picture " << c.index << " hue " << int(hue);
        for (Hue hue : c.absent)
            EXPECT_EQ(Count(image, hue), 0) << "picture " << c.index << " hue " << int(hue);
    }
}

TEST(Pictures, NoPictureOutsideTheList) {
    // -1 and 20 lie just outside the valid range 0 to 19. 256 is the value that would turn into
    // picture 0 if the index were cut to one byte.
    for (int index : {-1, 20, 255, 256}) {
        EXPECT_TRUE(ui::PictureIcon(index).isNull()) << index;
        const QImage image = Drawn(index, 32);
        EXPECT_EQ(image, Drawn(-1, 32)) << index;
        // Equality with the drawing for -1 would also hold if every bad index drew the same thing,
        // so the centre is checked to be still transparent.
        EXPECT_EQ(qAlpha(image.pixel(16, 16)), 0) << index;
    }
}

TEST(Pictures, SharpAtTwiceTheDevicePixelRatio) {
    const QList<QIcon> list = ui::ImL1();
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // At ratio 2.0 a 32 x 32 request must give 64 x 64 real pixels.
        const QPixmap pix = list[i].pixmap(QSize(32, 32), 2.0);
        EXPECT_EQ(pix.size(), QSize(64, 64));
        EXPECT_EQ(pix.devicePixelRatio(), 2.0);
        const QImage big = pix.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(big, Drawn(i, 64)) << "drawn at 64 x 64";
        const QImage small = Drawn(i, 32);
        // Neither a nearest-pixel nor a smoothed enlargement of the small drawing may equal the
        // big one, which shows that the picture is drawn anew for the larger size.
        EXPECT_NE(big, small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        EXPECT_NE(big, small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}

class SensorGridTest : public ::testing::Test {
  protected:
    SensorGridTest() {
        config::TPasport p;
        p.Site = "АТС Северная";
        p.SensorNames = config::DefaultSensorNames();
        // The names are indexed from 0, so sensor n has index n - 1: 0, 4 and 15 are sensors 1, 5
        // and 16. Sensors 5 and 16 are also the ones switched off below, so the tests can see
        // their names kept.
        p.SensorNames[0] = "Вход";
        p.SensorNames[4] = "Дверь";
        p.SensorNames[15] = "Крыша";
        m_reg.ExchangeTable.push_back(p);
        // Bit n - 1 stands for sensor n in both masks. 0x7FEF lacks bits 4 and 15, and 0xFFFB
        // lacks bit 2. One entry goes into each of the three lists, keeping them the same length.
        m_reg.SensorEnableMask.push_back(0x7FEF); // sensors 5 and 16 not in use
        m_reg.SensorSignalMask.push_back(0xFFFB); // sensor 3 raises no alarm
    }

    // Records which name was missing but still returns the null, as the failure is not fatal.
    // Lookups that are meant to find nothing therefore call m_grid.Control directly.
    QWidget* Control(const QString& name) {
        QWidget* w = m_grid.Control(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // Gives null as well when the control exists but is not a tool button.
    QToolButton* Button(const QString& name) { return qobject_cast<QToolButton*>(Control(name)); }

    config::ExchangeRegister m_reg;
    ui::SensorGrid m_grid;
};

TEST_F(SensorGridTest, ControlsByNameIgnoringLetterCase) {
    for (int n = 1; n <= kSensors; ++n) {
        const QString s = QString::number(n);
        for (const QString& name : {"P" + s, "L" + s, "TB" + s, "T" + s, "ToolB" + s}) {
            SCOPED_TRACE(name.toStdString());
            QWidget* w = Control(name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->objectName(), name);
            EXPECT_EQ(m_grid.Control(name.toLower()), w);
            EXPECT_EQ(m_grid.Control(name.toUpper()), w);
        }
        // Sensor 16 spells this name with two capitals, TT16, the others as in Tt1. Lookup ignores
        // case, so the difference shows only in objectName.
        const QString now = (n == 16 ? "TT" : "Tt") + s;
        ASSERT_NE(Control(now), nullptr);
        EXPECT_EQ(Control(now)->objectName(), now);
        EXPECT_EQ(m_grid.Control("tT" + s), Control(now));
        EXPECT_NE(qobject_cast<QLabel*>(Control("L" + s)), nullptr);
        EXPECT_EQ(Button("T" + s)->parentWidget(), Control("TB" + s));
        EXPECT_EQ(Button(now)->parentWidget(), Control("TB" + s));
        EXPECT_EQ(Button("ToolB" + s)->parentWidget(), Control("TB" + s));
        EXPECT_TRUE(Control("P" + s)->isAncestorOf(Control("TB" + s)));
        EXPECT_TRUE(Control("P" + s)->isAncestorOf(Control("L" + s)));
    }
    EXPECT_EQ(m_grid.Control("groupbox1"), m_grid.GroupBox1());
    // One past the last sensor, and a prefix with no number, must find nothing rather than a near
    // match.
    EXPECT_EQ(m_grid.Control("P17"), nullptr);
    EXPECT_EQ(m_grid.Control("P"), nullptr);
    EXPECT_EQ(m_grid.Control(""), nullptr);
}

TEST_F(SensorGridTest, LayoutOfColumnsRowsAndButtons) {
    EXPECT_EQ(m_grid.size(), QSize(ui::SensorGrid::kGridWidth, ui::SensorGrid::kGridHeight));
    QWidget* frame = m_grid.GroupBox1();
    // The controls are nested at different depths and pos() is relative to the direct parent, so
    // everything is mapped into the group box before positions are compared.
    const auto at = [&](const QString& name) {
        QWidget* w = Control(name);
        return QRect(w->mapTo(frame, QPoint(0, 0)), w->size());
    };
    for (int n = 1; n <= kSensors; ++n) {
        SCOPED_TRACE(n);
        const QString s = QString::number(n);
        const QRect row = at("P" + s);
        // Rows are stacked without gaps at 38 pixels. For sensor 12, (12 - 1) % 8 = 3, so its row
        // starts 3 x 38 = 114 pixels below P9.
        EXPECT_EQ(row.size(), QSize(286, 38));
        // Sensors 1-8 down the left column, 9-16 down the right one, 302 apart.
        EXPECT_EQ(row.topLeft(),
                  at(n <= 8 ? "P1" : "P9").topLeft() + QPoint(0, 38 * ((n - 1) % 8)));
        EXPECT_EQ(Control("L" + s)->size(), QSize(140, 13));
        EXPECT_EQ(Control("TB" + s)->size(), QSize(160, 38));
        EXPECT_TRUE(qobject_cast<QLabel*>(Control("L" + s))->wordWrap());
        EXPECT_EQ(Control("L" + s)->font().pixelSize(), 11);
        EXPECT_TRUE(Control("L" + s)->font().bold());
    }
    // With rows 286 wide, an offset of 302 leaves 16 pixels between the columns.
    EXPECT_EQ(at("P9").topLeft(), at("P1").topLeft() + QPoint(302, 0));
    EXPECT_TRUE(frame->rect().contains(at("P16"))) << "the grid holds both columns";

    // Each button stands under its header section.
    const QList<QHeaderView*> headers = frame->findChildren<QHeaderView*>();
    ASSERT_EQ(headers.size(), 2);
    for (QHeaderView* header : headers) {
        EXPECT_EQ(header->size(), QSize(286, 17));
        EXPECT_TRUE(header->font().bold());
        const QString titles[] = {"", "Изм", "Сейчас", "Макс"};
        const int widths[] = {132, 48, 56, 48};
        ASSERT_EQ(header->count(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(header->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
            EXPECT_EQ(header->sectionSize(i), widths[i]);
        }
        // The order in which findChildren returns the two headers is not relied on. The side is
        // told from the position, and the first row of that column supplies the buttons.
        const bool left = header->mapTo(frame, QPoint(0, 0)).x() < at("P9").x();
        const QString s = left ? "1" : "9";
        const QString names[] = {"T" + s, "Tt" + s, "ToolB" + s};
        // Section 0 has no button, hence the start at 1 and names[i - 1]. The section middles are
        // 132 + 24 = 156, 180 + 28 = 208 and 236 + 24 = 260. They lie 52 apart, exactly a button's
        // width, so the buttons touch although the sections differ in width.
        for (int i = 1; i < 4; ++i) {
            const int sectionMiddle = header->mapTo(frame, QPoint(0, 0)).x() +
                                      header->sectionPosition(i) + header->sectionSize(i) / 2;
            const QRect button = at(names[i - 1]);
            EXPECT_EQ(button.x() + button.width() / 2, sectionMiddle) << names[i - 1].toStdString();
            EXPECT_EQ(at(names[i - 1]).size(), QSize(52, 38));
        }
    }
}

TEST_F(SensorGridTest, PaintsTheRowsAsComputed) {
    alarms::SensorPanels panels;
    panels.SetPictBase("2");
    // The low 16 bits are the present state and the high 16 the "Макс" column. With base 2, a
    // quiet sensor gets picture 2 and one in alarm picture 3.
    panels.ShowSensors(0x00030001, 0, m_reg); // sensor 1 alarm now, 1 and 2 in "Макс"
    panels.MarkChanges(0x00000003);
    m_grid.ShowPanels(panels);

    const QList<QIcon> pictures = ui::ImL1();
    // QIcon has no equality operator, so the rendered images are compared. The no-picture value is
    // handled first because it must not be used as an index into the list.
    const auto shows = [&](const QString& name, int index) {
        const QIcon icon = Button(name)->icon();
        if (index == alarms::kNoPicture)
            EXPECT_TRUE(icon.isNull()) << name.toStdString();
        else
            EXPECT_EQ(IconImage(icon), IconImage(pictures[index])) << name.toStdString();
    };
    struct Row {
        int sensor;
        int changed, now, max;
        bool toolbar, labelEnabled;
        QPalette::ColorRole colour;
        QString label;
    };
    const int none = alarms::kNoPicture;
    // Sensor 2 is the telling row: it is marked as changed but quiet now, so it shows 2, 2 and
    // then 3 for its stored maximum. Sensor 3 gets the darker colour for its cleared signal bit.
    // Sensors 5 and 16 still have pictures computed, but their toolbars are hidden.
    const Row rows[] = {
        {1, 3, 3, 3, true, true, QPalette::Button, "Вход"},
        {2, 2, 2, 3, true, true, QPalette::Button, config::DefaultSensorNames()[1]},
        {3, none, 2, 2, true, true, QPalette::Dark, config::DefaultSensorNames()[2]},
        {5, none, 2, 2, false, false, QPalette::Button, "Дверь"},
        {15, none, 2, 2, true, true, QPalette::Button, config::DefaultSensorNames()[14]},
        {16, none, 2, 2, false, false, QPalette::Button, "Крыша"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sensor);
        const QString s = QString::number(r.sensor);
        shows("T" + s, r.changed);
        shows("Tt" + s, r.now);
        shows("ToolB" + s, r.max);
        // The grid is not shown in this test, so isVisible() would be false for every control.
        // isHidden() and isVisibleTo() answer without the window being on screen.
        EXPECT_EQ(!Control("TB" + s)->isHidden(), r.toolbar);
        auto* label = qobject_cast<QLabel*>(Control("L" + s));
        EXPECT_EQ(label->text(), r.label);
        EXPECT_EQ(label->isEnabled(), r.labelEnabled);
        EXPECT_TRUE(label->isVisibleTo(&m_grid)) << "a sensor not in use keeps its name";
        EXPECT_EQ(Control("P" + s)->backgroundRole(), r.colour);
        EXPECT_TRUE(Control("P" + s)->autoFillBackground());
    }

    // A stored message without a snapshot time: the change column empties.
    panels.ClearChanges();
    m_grid.ShowPanels(panels);
    shows("T1", none);
    shows("T2", none);
    // Only the change column empties; the present state stays as it was.
    shows("Tt1", 3);

    // A picture index beyond the list shows nothing.
    panels.SetPictBase("19");
    panels.ShowSensors(0x00000001, 0, m_reg);
    m_grid.ShowPanels(panels);
    shows("Tt1", none);
    shows("Tt2", 19);
}

TEST_F(SensorGridTest, TakesNoInputYetLooksEnabled) {
    alarms::SensorPanels panels;
    panels.SetPictBase("2");
    panels.ShowSensors(0, 0, m_reg);
    m_grid.ShowPanels(panels);
    m_grid.show();

    for (QWidget* w : m_grid.findChildren<QWidget*>()) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Labels are exempt since those of sensors not in use are disabled on purpose. Any other
        // disabled widget would have its picture greyed by Qt.
        if (!qobject_cast<QLabel*>(w)) {
            EXPECT_TRUE(w->isEnabled());
        }
    }
    // childAt passes over widgets that are transparent for the mouse. Null therefore also proves
    // that the containers around each control let the click through, as one that did not would be
    // returned.
    for (const char* name : {"T1", "Tt1", "ToolB9", "L1", "P16"}) {
        QWidget* w = Control(name);
        EXPECT_EQ(m_grid.childAt(w->mapTo(&m_grid, w->rect().center())), nullptr) << name;
    }

    // The picture is drawn in its own colours, not greyed: picture 2 is green.
    const QImage button = Control("Tt1")->grab().toImage();
    // A greyed picture has nearly equal red, green and blue, so it would fail the margin of 80 in
    // Count.
    EXPECT_GT(Count(button, Hue::Green), 100);

    // The name of a sensor not in use is greyed: its darkest pixel is lighter
    // than that of a sensor in use on the same colour.
    const auto darkest = [](QWidget* w) {
        const QImage image = w->grab().toImage();
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(Control("L1")) + 40, darkest(Control("L5")));
    EXPECT_LT(darkest(Control("L3")), 60) << "black on the darker row as well";

    // Row colours as drawn: sensor 3 in the darker shade, the others not.
    const QPalette palette = m_grid.palette();
    // If the theme gave both roles one colour, the loop below could not tell the rows apart, so
    // the test stops here instead.
    ASSERT_NE(palette.color(QPalette::Button), palette.color(QPalette::Dark));
    for (int n : {1, 3, 5}) {
        const QImage row = Control("P" + QString::number(n))->grab().toImage();
        // The point lies near the left edge and low in the 38-pixel row, where the background is
        // expected to show.
        EXPECT_EQ(row.pixel(3, 30), palette.color(n == 3 ? QPalette::Dark : QPalette::Button).rgb())
            << n;
    }
}

} // namespace
