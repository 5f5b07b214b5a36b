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

#include "text/reason.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace alarms {

// Why the record file `path` may not be written through: its last component
// is a link that another user owns, or (with `checkFolder`) the folder it is
// in is. Empty when it may. A look at the names as they are now (for a reader,
// or to tell why before writing): OpenRecord decides again on what it opens.
text::Reason LinkRefusal(const QByteArray& path, bool checkFolder);

// open(2) of the record file `path` with `flags` and `mode`, by the rule
// above, decided on what is opened rather than on what a name showed a moment
// before: the folder is opened first, the file relative to it, a link is
// judged (its owner, where it points) through a descriptor of the link
// itself, and the file is taken only when what was opened is a regular file
// (a pipe or a device in its place is refused, never waited on). Another
// user who renames entries in the folder meanwhile can make it fail, never
// write elsewhere. A link of the station's own user is followed to what it
// pointed to when it was looked at, its last entry by this same rule. -1
// with `why` set when it cannot be opened (errno is set too): the system's
// error text, or the station's own words for a refusal.
int OpenRecord(const QByteArray& path, int flags, mode_t mode, bool checkFolder, text::Reason& why);

} // namespace alarms
