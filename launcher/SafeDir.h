#ifndef QEV_LAUNCHER_SAFEDIR_H
#define QEV_LAUNCHER_SAFEDIR_H

// Reaching directories as root without being led elsewhere. A path is walked
// from "/" one component at a time, each directory opened relative to the
// descriptor of the one before with O_NOFOLLOW, so what is created, changed
// or read is what the walk reached. A symbolic link on the way is followed
// only when root placed it where only root may: the link owned by root in a
// directory that root owns and that neither group nor others may write.
// Any other link stops the walk.
#include <string>
#include <vector>

// Walks path (absolute) as far as it exists. Returns a descriptor of the
// deepest directory reached (an O_PATH descriptor: it names the directory
// for the *at calls and fstat), with reached set to its path and missing to the
// components below it that do not exist (empty when path exists). On a
// component that is not a directory, or a link a user could have placed:
// -1 with errno ENOTDIR or ELOOP and reached naming that component; on any
// other failure -1 with errno set.
int WalkExistingDir(const std::string& path, std::string& reached, std::vector<std::string>& missing);
// A descriptor of the existing directory path, or -1 with errno (ENOENT when
// part of it is missing).
int OpenDirNoUserLinks(const std::string& path);

#endif
