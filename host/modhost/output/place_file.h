// Putting a finished file in place under its final name without replacing
// a file that is there: a render that took an hour must not silently
// destroy a file someone (or another render) made at that path meanwhile.
//
// The check and the move are one step, done by the file system, so there
// is no moment in which another file could slip in between:
//
//   Rename   renameat2(RENAME_NOREPLACE): atomic, the usual way
//   Link     link() then unlink() of the old name: for file systems that
//            do not support that flag of renameat2 (it says EINVAL); for
//            a moment the file has both names
//   Reserve  the final name is created empty with O_EXCL and the file
//            renamed over it: for file systems without hard links either
//            (FAT, some network shares); the empty file is visible for a
//            moment, but another writer that asks first finds it taken
//
// Each way falls back to the next when the file system refuses it.
#pragma once

#include <string>

enum class NoReplaceWay { Rename, Link, Reserve };

// Moves the file at `from` to `to` unless something (a file, a folder, a
// link, even a dangling one) exists at `to`. Returns 0 when moved, EEXIST
// when `to` exists (`from` is left as it was), another errno value when
// moving failed for another reason (`from` is left as it was). `first`
// is the way to try first; tests start further down the list to cover
// the fallbacks on any file system.
int moveWithoutReplacing(const std::string& from, const std::string& to, NoReplaceWay first = NoReplaceWay::Rename);
