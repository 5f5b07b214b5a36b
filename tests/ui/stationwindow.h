#pragma once
// A real station with the real main window as its view, in a working
// directory of its own with its own settings file; the window is created
// (FormCreate) and shown, offscreen.

#include "app/station.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/statusform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <stdexcept>

struct StationWindow {
    StationWindow() {
        if (!m_work.isValid())
            throw std::runtime_error("no temporary working directory");
        m_form.Attach(m_station, m_status);
        m_station.FormCreate();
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
            QDir(m_work.path()).mkdir(folder);
            QFile f(m_work.path() + "/" + folder + "/Паспорт.dat");
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("passport not written");
            f.write(testsupport::Cp1251Lines(
                QStringLiteral("Site=%1\nНомер=%2\nModemDial=ATDP1\nPassword=AB12CD\n")
                    .arg(site)
                    .arg(serial)));
        }
        m_station.ScanExchanges();
        if (m_station.ExchangeCount() != int(sites.size()))
            throw std::runtime_error("exchanges not registered");
    }

    QTemporaryDir m_work;
    ui::TVeltraForm m_form;
    ui::TMyStatusForm m_status;
    app::Station m_station{m_form, QDir(m_work.path()),
                           config::SettingsStore(m_work.path() + "/settings.conf")};
};
