#pragma once
// Counts the write calls of this program that reach files under one folder.
//
// The test program defines write, writev, pwrite and their kin itself: the
// station's code and the libraries it loads call these rather than the C
// library's, and each hands the call on to the next definition (the C
// library's, or a sanitizer's wrapper of it) after noting where it goes. A
// call counts while a FileWrites is alive when its descriptor stands for a
// file under that FileWrites' folder, so what a sanitizer's runtime, the test
// framework or anything else writes elsewhere never counts.

#include <QString>

namespace exlinktest {

class FileWrites {
  public:
    // Counts from now on the writes to files under `folder` (which must exist).
    explicit FileWrites(const QString& folder);
    ~FileWrites();
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    // Write calls so far that reached a file under the folder, the station's
    // database (LORKStation.db and its write-ahead log) left out.
    long Count() const;
    // Those that reached the database at the folder's top.
    long DatabaseCount() const;
};

} // namespace exlinktest
