// The passport reader fed arbitrary passport files. The same file lies in two
// exchange folders of a working directory; the scan must keep at most one of
// them (the second repeats the serial number), and an exchange it keeps must
// be one the station can work with: a site name, a serial number that is a
// non-negative decimal, a six-character password of digits and capitals, a
// modem dial string, the five fixed sensor names. A passport read on its own
// is accepted exactly when the scan keeps it.
#include "fuzzsupport.h"

#include "config/exchanges.h"
#include "text/number.h"

#include <QDir>

using fuzzsupport::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray passport = fuzzsupport::Bytes(data, size);
    // A folder of the scratch one, so that ".." (which the scan examines) is
    // the scratch folder, which holds no passport.
    const QDir work(fuzzsupport::ScratchDir() + QStringLiteral("/work"));
    const QString file = QString::fromUtf8(config::kPassportFile);
    for (const char* folder : {"first", "second"})
        fuzzsupport::WriteFile(work.filePath(QString::fromUtf8(folder) + u'/' + file), passport);

    int boxes = 0;
    const auto showError = [&boxes](const QString& text) {
        Require(!text.isEmpty(), "an empty refusal");
        ++boxes;
    };
    config::ExchangeRegister alone;
    const bool accepted = alone.ReadPassport(work, QStringLiteral("first"), showError);
    Require(accepted == (boxes == 0), "a passport both accepted and refused, or neither");

    config::ExchangeRegister reg;
    boxes = 0;
    reg.ScanExchanges(work, showError, [](const QString&) {});
    Require(reg.ExchangeCount() == (accepted ? 1 : 0),
            "the scan keeps other than exactly the acceptable passport, once");
    Require(boxes == 2 - reg.ExchangeCount(), "a refused passport without its message");
    Require(reg.SensorEnableMask.size() == reg.ExchangeTable.size() &&
                reg.SensorSignalMask.size() == reg.ExchangeTable.size(),
            "masks and exchanges of different counts");
    for (const config::TPasport& p : reg.ExchangeTable) {
        Require(!p.Site.isEmpty(), "an exchange without a site name");
        Require(p.Serial >= 0 && text::ReadDecimal(QString::number(p.Serial)) == p.Serial,
                "a negative serial number");
        Require(p.Password.size() == 6, "a password not six characters long");
        for (QChar c : p.Password)
            Require((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'),
                    "a password character other than a digit or capital");
        Require(p.Folder == QStringLiteral("first") || p.Folder == QStringLiteral("second"),
                "an exchange of another folder");
        for (int i = 0; i < 5; ++i)
            Require(p.SensorNames[static_cast<std::size_t>(i)] ==
                        config::DefaultSensorNames()[static_cast<std::size_t>(i)],
                    "a fixed sensor name changed");
        Require(reg.SensorEnableMask[0] == 0 && reg.SensorSignalMask[0] == 0,
                "masks without a mask file");
    }
    return 0;
}
