#pragma once
// A real station with the real main window as its view, in a working
// directory of its own with its own settings file; the window is created
// (FormCreate) and shown, offscreen, and is on the screen before a test
// begins.

#include "app/station.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>
#include <stdexcept>

struct StationWindow {
    StationWindow() {
        if (!m_work.isValid())
            throw std::runtime_error("no temporary working directory");
        m_form.Attach(m_station, m_status);
        m_station.FormCreate();
        // The window takes its sizes once it is on the screen, as it does
        // under a window manager.
        if (!QTest::qWaitForWindowExposed(&m_form))
            throw std::runtime_error("the main window was never exposed");
        QCoreApplication::processEvents();
    }
    ~StationWindow() { m_station.FormDestroy(); }
    StationWindow(const StationWindow&) = delete;
    StationWindow& operator=(const StationWindow&) = delete;

    // One exchange folder with its passport a site, numbered from 1, then
    // the scan of the working directory (the register is sorted by site).
    void Exchanges(std::initializer_list<QString> sites) {
        int serial = 0;
        for (const QString& site : sites) {
            const QString folder = QStringLiteral("ats%1").arg(++serial);
            if (!testsupport::WritePassport(m_work.path(), folder, site, serial, "AB12CD"))
                throw std::runtime_error("passport not written");
        }
        m_station.StartupScan();
        if (m_station.Register().ExchangeCount() != int(sites.size()))
            throw std::runtime_error("exchanges not registered");
    }

    // `count` lines, each on a simulated port of its own ("<1", "<2" ...),
    // confirmed as the settings dialog does.
    void Lines(int count) {
        std::vector<config::ConfigChoice> choices;
        for (int i = 0; i < count; ++i) {
            config::ConfigChoice c;
            c.Port = QStringLiteral("<%1").arg(i + 1);
            c.Speed = QStringLiteral("19200");
            for (const config::ModemEditRule& rule : config::ModemEditRules()) {
                const QString set = m_station.MainConfig().*rule.field;
                c.Text(rule.id) = set.size() >= rule.minLength ? set : QStringLiteral("ATZ");
            }
            c.PictItem = 1;
            choices.push_back(c);
        }
        if (m_station.ConfirmLines(choices) || m_station.LineCount() != count)
            throw std::runtime_error("lines not confirmed");
    }
    // Line `index` (0 for the first) as in a call.
    void InCall(int index) {
        const_cast<modem::RunState&>(m_station.Line(index).State()).RunMode = modem::Mode::Call;
    }

    QTemporaryDir m_work;
    ui::TVeltraForm m_form;
    ui::TMyStatusForm m_status;
    app::Station m_station{m_form, QDir(m_work.path()),
                           config::SettingsStore(m_work.path() + "/settings.conf")};
};
