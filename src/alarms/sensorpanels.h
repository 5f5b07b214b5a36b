#pragma once
// The 16 sensor rows of one exchange as the main window shows them: row
// colour, whether the row shows pictures, the label, and the pictures of the
// "Изм" (changed), "Сейчас" (now) and "Макс" (maximum) columns. This class
// only computes what the rows show; the sensor grid window draws it.
//
// Sensor word: bit n-1 is the present state of sensor n (1..16), bit n+15 its
// "Макс" state; a set bit is alarm. Picture index PictBase is the normal
// picture, PictBase + 1 the alarm picture of the chosen pair in ImL1. There
// is no range check: a picture index outside the list shows nothing.
//
// ShowSensors repaints every row (nothing is cached) but leaves the "Изм"
// column alone; MarkChanges or ClearChanges paint that column afterwards.

#include "config/exchanges.h"

#include <QString>

#include <array>

namespace alarms {

inline constexpr int kNoPicture = -1;

// What one row shows. A fresh row is the design state, seen before the first
// message: plain colour, pictures area shown but empty, no text.
struct SensorRow {
    bool signalling = true;     // clBtnFace when true, the darker clBtnShadow when not
    bool toolbarVisible = true; // the row's pictures are shown
    QString label;
    bool labelEnabled = true;        // false: the name is drawn greyed
    int changedPicture = kNoPicture; // "Изм", button T<n>
    int nowPicture = kNoPicture;     // "Сейчас", button Tt<n>
    int maxPicture = kNoPicture;     // "Макс", button ToolB<n>
};

class SensorPanels {
  public:
    using Rows = std::array<SensorRow, config::kSensorCount>;

    // The Pict setting: its text read as a decimal integer (0 when it is not
    // one), low 8 bits kept.
    void SetPictBase(const QString& pictSetting);
    quint8 PictBase() const { return m_pictBase; }

    // Paints every row from the sensor word and the exchange's sensor names
    // and masks. The exchange index must be one of the register's.
    void ShowSensors(quint32 sensorWord, int exchange, const config::ExchangeRegister& reg);
    void ShowSensors(quint32 sensorWord, const config::TPasport& passport, quint32 enableMask,
                     quint32 signalMask);

    // "Изм" of sensor n shows ChangeImages entry n-1 when bit n-1 of the
    // change word is set, no picture otherwise; bits 16..31 are not looked at.
    void MarkChanges(quint32 changeWord);
    // No picture in the whole "Изм" column.
    void ClearChanges();

    // Entry n-1: the picture last given to sensor n's "Сейчас" (low 8 bits).
    const std::array<quint8, config::kSensorCount>& ChangeImages() const { return m_changeImages; }
    // Entry n-1 is the row of sensor n.
    const Rows& RowsShown() const { return m_rows; }

  private:
    quint8 m_pictBase = 0;
    std::array<quint8, config::kSensorCount> m_changeImages{};
    Rows m_rows{};
};

} // namespace alarms
