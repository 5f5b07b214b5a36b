#pragma once
// The base of the tests that start the station program as a process: each
// test gets a working directory and a private home (settings file, runtime
// folder) of its own, and the environment the station is started with.

#include "support/testsupport.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testsupport {

class StationFixture : public ::testing::Test {
  protected:
    // A fixture that overrides it calls it first, under
    // ASSERT_NO_FATAL_FAILURE.
    void SetUp() override {
        ASSERT_TRUE(m_work.isValid());
        ASSERT_TRUE(m_home.IsValid());
        m_env = m_home.Environment();
    }

    // The passport of exchange `folder` in the working directory.
    void Exchange(const QString& folder, const QString& site, int serial, const QString& password,
                  const QString& dial = QStringLiteral("ATDP1")) {
        ASSERT_TRUE(WritePassport(m_work.path(), folder, site, serial, password, dial))
            << folder.toStdString();
    }

    QTemporaryDir m_work;
    StationHome m_home;
    QProcessEnvironment m_env; // the home's, for the station processes
};

} // namespace testsupport
