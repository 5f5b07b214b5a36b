/*
 * Works out the pictures and flags of the sensor rows from bit masks. ShowSensors also stores each
 * present picture in m_changeImages, which MarkChanges reads later, so it has to run first for the
 * marks to match the current word.
 */
#include "alarms/sensorpanels.h"

#include "text/number.h"

namespace alarms {

// Rows already painted keep their pictures until the next ShowSensors.
void SensorPanels::SetPictBase(const QString& pictSetting) {
    // A negative setting ("-2" when no picture set was chosen) keeps its low
    // 8 bits as well, like any other number.
    m_pictBase = static_cast<quint8>(text::ReadDecimal(pictSetting).value_or(0));
}

void SensorPanels::ShowSensors(quint32 sensorWord, int exchange,
                               const config::ExchangeRegister& reg) {
    const auto at = static_cast<std::size_t>(exchange);
    ShowSensors(sensorWord, reg.ExchangeTable.at(at), reg.SensorEnableMask.at(at),
                reg.SensorSignalMask.at(at));
}

void SensorPanels::ShowSensors(quint32 sensorWord, const config::TPasport& passport,
                               quint32 enableMask, quint32 signalMask) {
    for (int k = 0; k < config::kSensorCount; ++k) {
        SensorRow& row = m_rows[k];
        const bool inUse = (enableMask >> k) & 1u;
        row.signalling = (signalMask >> k) & 1u;
        row.toolbarVisible = inUse;
        row.label = passport.SensorNames[k];
        row.labelEnabled = inUse;
        // With base 4, a clear bit gives 4 and a set bit 5. The row holds the full int while
        // m_changeImages keeps 8 bits: base 255 in alarm gives 256 here and 0 there.
        row.nowPicture = m_pictBase + int((sensorWord >> k) & 1u);
        m_changeImages[k] = static_cast<quint8>(row.nowPicture);
        row.maxPicture = m_pictBase + int((sensorWord >> (k + 16)) & 1u);
    }
}

void SensorPanels::MarkChanges(quint32 changeWord) {
    for (int k = 0; k < config::kSensorCount; ++k)
        m_rows[k].changedPicture = (changeWord >> k) & 1u ? m_changeImages[k] : kNoPicture;
}

void SensorPanels::ClearChanges() {
    for (SensorRow& row : m_rows)
        row.changedPicture = kNoPicture;
}

} // namespace alarms
