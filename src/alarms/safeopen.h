#pragma once
// Opening the station's record files for writing (the event log, the report
// file, the snapshots, the message journal) without being led astray by a
// link. Anyone who may write the working directory or an exchange folder
// could put a link there in place of a record file or of its folder; a station
// that wrote through it would overwrite whatever file the link names with the
// station's rights. So a link is followed only when it belongs to the
// station's own user (a site engineer's reports folder on another disk, say);
// any other link is refused, and the record fails as on a full disk, with a
// message that names the file. Nothing behind such a link is opened.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace alarms {

// Why the record file `path` may not be written through: its last component
// is a link that another user owns, or (with `checkFolder`) the folder it is
// in is. Empty when it may.
QString LinkRefusal(const QByteArray& path, bool checkFolder);

// open(2) of the record file `path` with `flags` and `mode`, after the check
// above: a file that is no link is opened with O_NOFOLLOW, so a link put there
// in the meantime is not followed either. -1 with `why` set when it cannot be
// opened (errno is set too).
int OpenRecord(const QByteArray& path, int flags, mode_t mode, bool checkFolder, QString& why);

} // namespace alarms
