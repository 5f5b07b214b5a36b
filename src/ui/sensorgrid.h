#pragma once
// The sensor grid of the main window: the frame GroupBox1 with two columns,
// sensors 1 to 8 on the left and 9 to 16 on the right, each column a header
// strip ("Изм", "Сейчас", "Макс") above eight sensor rows. The row of sensor n
// is made of named controls, for sensor 1:
//   P1      the row panel, coloured by whether the sensor raises an alarm
//   L1      the sensor's name
//   TB1     the toolbar holding the row's three picture buttons
//   T1      "Изм":    the picture when the sensor changed since the last report
//   Tt1     "Сейчас": the picture of its present state
//   ToolB1  "Макс":   the picture of its "Макс" state
// Sensor 16's "Сейчас" button is named TT16, so controls are looked up by
// name ignoring letter case.
//
// Nothing in the grid takes mouse or keyboard input. The frame is not
// disabled for that (a disabled widget draws its children greyed); every
// control is transparent for the mouse and takes no focus instead, so the
// pictures and the names of sensors in use look normal, and only the name of
// a sensor not in use is drawn greyed.
//
// The grid only draws what alarms::SensorPanels computed.

#include "alarms/sensorpanels.h"

#include <QGroupBox>
#include <QWidget>

#include <array>

class QFrame;
class QHeaderView;
class QLabel;
class QToolButton;

namespace ui {

class SensorGrid : public QWidget {
    Q_OBJECT
  public:
    // The whole grid, frame included; the main window reserves this much
    // (the grid panel Panel2 inside the sensor display).
    static constexpr int kGridWidth = 610;
    static constexpr int kGridHeight = 348;

    explicit SensorGrid(QWidget* parent = nullptr);

    // The control called `name`, letter case ignored; nullptr when none is.
    QWidget* Control(const QString& name) const;

    // Draws every row as `panels` holds it.
    void ShowPanels(const alarms::SensorPanels& panels);

    QGroupBox* GroupBox1() const { return m_groupBox; }

  private:
    struct Row {
        QFrame* panel = nullptr;
        QLabel* label = nullptr;
        QWidget* toolbar = nullptr;
        QToolButton* changed = nullptr;
        QToolButton* now = nullptr;
        QToolButton* max = nullptr;
    };

    QWidget* MakeColumn(int first, int x);
    QHeaderView* MakeHeader(QWidget* column, int number);
    void MakeRow(QWidget* column, int sensor, int y);
    void ShowPicture(QToolButton* button, int index);

    QGroupBox* m_groupBox;
    std::array<Row, config::kSensorCount> m_rows;
    QList<QIcon> m_pictures; // ImL1
};

} // namespace ui
