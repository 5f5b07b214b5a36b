// The sensor mask reader fed arbitrary settings images ("Настройки.zlk") of
// an exchange, under its UTF-8 or its Windows-1251 file name (the first input
// byte chooses). The enable and signal masks are the little-endian words at
// bytes 320 and 322 of the image; bytes a short file does not hold count as
// zero; only the first 8192 bytes of the image are read.
#include "fuzzsupport.h"

#include "config/exchanges.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using fuzzsupport::Require;

namespace {

quint32 Word(const QByteArray& image, int at) {
    const auto byte = [&image](int i) {
        return i < image.size() ? static_cast<quint32>(static_cast<quint8>(image[i])) : 0u;
    };
    return byte(at) | byte(at + 1) << 8;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool windowsName = data[0] & 1;
    const QByteArray image = fuzzsupport::Bytes(data + 1, size - 1);

    const QDir work(fuzzsupport::ScratchDir() + QStringLiteral("/masks"));
    const QString name = QString::fromUtf8(config::kMaskFile);
    const QByteArray folder = QFile::encodeName(work.filePath(QStringLiteral("exchange")));
    const QByteArray utf8Path = folder + '/' + name.toUtf8();
    const QByteArray windowsPath = folder + '/' + text::ToCp1251(name);
    QFile::remove(QFile::decodeName(utf8Path));
    ::unlink(windowsPath.constData());
    if (windowsName) {
        QDir().mkpath(QFile::decodeName(folder));
        const int fd = ::open(windowsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Require(fd >= 0, "scratch file not made");
        Require(::write(fd, image.constData(), std::size_t(image.size())) == image.size(),
                "scratch file not written");
        ::close(fd);
    } else {
        fuzzsupport::WriteFile(QFile::decodeName(utf8Path), image);
    }

    config::ExchangeRegister reg;
    config::TPasport p;
    p.Site = QStringLiteral("Станция");
    p.Folder = QStringLiteral("exchange");
    reg.ExchangeTable.push_back(p);
    reg.SensorEnableMask.push_back(0xDEAD);
    reg.SensorSignalMask.push_back(0xBEEF);
    QStringList logged;
    reg.ReadSensorMasks(work, [&logged](const QString& line) { logged << line; });

    const QByteArray read = image.left(config::kMaskFileSize);
    Require(logged.isEmpty(), "a readable mask file reported as unread");
    Require(reg.SensorEnableMask[0] == Word(read, config::kEnableMaskOffset),
            "the enable mask is not the word at byte 320");
    Require(reg.SensorSignalMask[0] == Word(read, config::kSignalMaskOffset),
            "the signal mask is not the word at byte 322");
    return 0;
}
