// The port list read from a tty class folder and a device folder: a small
// tree of real folders, files and links made like the kernel's.
#include "serial/portlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using serial::NaturalLess;
using serial::ScanSerialPorts;

enum class Kind {
    Folder,     // a folder of its own
    LinkFolder, // a link to a folder elsewhere, as the kernel makes them
    File,       // a plain file: no device entry at all
};

struct Entry {
    const char* name;
    Kind kind;
    bool deviceLink;  // the entry's "device" link
    const char* type; // the content of its "type" file, nullptr for none
    bool deviceFile;  // a file of that name in the device folder
    bool listed;
};

// In natural order: the listed ones must come out in this order.
const Entry kEntries[] = {
    {"tty1", Kind::LinkFolder, false, nullptr, true, false},    // a console: no driver behind it
    {"ttyACM0", Kind::LinkFolder, true, nullptr, false, false}, // gone from the device folder
    {"ttyS0", Kind::Folder, true, "4\n", true, true},           // a 16550A
    {"ttyS1", Kind::Folder, true, "0\n", true, false},          // no UART behind it
    {"ttyS2", Kind::Folder, true, nullptr, true, true},         // not a UART of the serial core
    {"ttyS3", Kind::File, false, nullptr, true, false},
    {"ttyS4", Kind::Folder, true, "4\n", false, false},
    {"ttyS7", Kind::Folder, true, "?\n", true, true}, // a type that tells nothing
    {"ttyS10", Kind::LinkFolder, true, "4\n", true, true},
    {"ttyS11", Kind::LinkFolder, true, "0\n", true, false},
    {"ttyUSB0", Kind::LinkFolder, true, nullptr, true, true},
};

void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

void Link(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0)
        << link.toStdString();
}

class PortListTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        const QDir root(m_root.path());
        ASSERT_TRUE(root.mkpath("sys/class/tty"));
        ASSERT_TRUE(root.mkpath("sys/devices/uart"));
        ASSERT_TRUE(root.mkpath("dev"));
    }

    // Makes `e` in the tty class folder and the device folder.
    void Make(const Entry& e) {
        const QDir root(m_root.path());
        const QString name = QString::fromLatin1(e.name);
        const QString entry = ClassDir() + u'/' + name;
        if (e.kind == Kind::File) {
            WriteFile(entry, "not a port\n");
        } else {
            QString folder = entry;
            if (e.kind == Kind::LinkFolder) {
                folder = root.filePath("sys/devices/uart/tty/" + name);
                Link("../../devices/uart/tty/" + name, entry);
            }
            ASSERT_TRUE(QDir().mkpath(folder));
            if (e.deviceLink)
                Link(e.kind == Kind::LinkFolder ? "../.." : "../../../devices/uart",
                     folder + "/device");
            if (e.type)
                WriteFile(folder + "/type", e.type);
        }
        if (e.deviceFile)
            WriteFile(DevDir() + u'/' + name, {});
    }

    QString ClassDir() const { return m_root.filePath("sys/class/tty"); }
    QString DevDir() const { return m_root.filePath("dev"); }

    QTemporaryDir m_root;
};

TEST_F(PortListTest, ListsTheDevicesWithADriverAndAUartInNaturalOrder) {
    QStringList expected;
    for (const Entry& e : kEntries) {
        Make(e);
        if (e.listed)
            expected.append(DevDir() + u'/' + QString::fromLatin1(e.name));
    }
    ASSERT_FALSE(HasFatalFailure());
    // The device links must lead somewhere, as the kernel's do.
    EXPECT_TRUE(QFileInfo::exists(ClassDir() + "/ttyS0/device"));
    EXPECT_TRUE(QFileInfo::exists(ClassDir() + "/ttyS10/device"));

    EXPECT_EQ(ScanSerialPorts(ClassDir(), DevDir()), expected);
}

TEST_F(PortListTest, NoClassFolderListsNothing) {
    EXPECT_EQ(ScanSerialPorts(m_root.filePath("sys/class/none"), DevDir()), QStringList());
}

TEST(NaturalOrder, NumbersCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"ttyS2", "ttyS10", true},   {"ttyS10", "ttyS2", false},  {"ttyS9", "ttyS9", false},
        {"ttyS31", "ttyUSB0", true}, {"ttyACM9", "ttyS0", true},  {"ttyS", "ttyS0", true},
        {"ttyS0", "ttyS", false},    {"ttyS007", "ttyS8", true},  {"ttyS01", "ttyS1", true},
        {"ttyS1", "ttyS01", false},  {"tty1a2", "tty1a10", true}, {"tty", "ttyS0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(NaturalLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.less);
    }
}

} // namespace
