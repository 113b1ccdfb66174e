/*
 * Stands between SQLite and its default file layer: calls are forwarded to the real layer, and
 * those that change lasting files are logged after they succeed. vfsOpen builds a RecordingFile in
 * the memory SQLite provides, with the real layer's file object right behind it, and installs
 * kMethods, whose functions find the real object through that header. Files point back to their
 * RecordingVfs, so connections must be closed before it is destroyed.
 */
#include "recording_vfs.h"

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

namespace iw::durability {
namespace {

// Sits at the start of the block SQLite allocates for an open file. base must stay the first
// member, since SQLite's sqlite3_file pointer is cast to this type. The block is raw memory in
// which no constructor or destructor runs, so vfsOpen assigns each field and path is a plain
// pointer that xClose deletes.
struct RecordingFile {
  sqlite3_file base;
  RecordingVfs* owner;
  sqlite3_file* real;
  std::string* path;  // null for files that do not outlive the connection
  bool folderSyncAfterFirstSync;
};

// Rounds the header up to a multiple of 16 so that the real file object behind it is suitably
// aligned: a size of 40 gives (40 + 15) & ~15 = 48.
constexpr std::size_t kHeader = (sizeof(RecordingFile) + 15) & ~std::size_t{15};

RecordingFile* self(sqlite3_file* f) { return reinterpret_cast<RecordingFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }
std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

int xClose(sqlite3_file* f) {
  int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
  delete self(f)->path;
  self(f)->path = nullptr;
  return rc;
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  int rc = real(f)->pMethods->xWrite(real(f), data, amount, offset);
  // Logged only after success, so a failed write adds no bytes to the replay. A null path marks a
  // temporary file, which is forwarded but not recorded.
  if (rc == SQLITE_OK && self(f)->path)
    self(f)->owner->log().add(
        {FileOp::Write, *self(f)->path, offset, std::string(static_cast<const char*>(data), amount), {}});
  return rc;
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  int rc = real(f)->pMethods->xTruncate(real(f), size);
  // The new size travels in the event's offset field.
  if (rc == SQLITE_OK && self(f)->path) self(f)->owner->log().add({FileOp::Truncate, *self(f)->path, size, {}, {}});
  return rc;
}
int xSync(sqlite3_file* f, int flags) {
  int rc = real(f)->pMethods->xSync(real(f), flags);
  if (rc == SQLITE_OK && self(f)->path) {
    auto& log = self(f)->owner->log();
    log.add({FileOp::Sync, *self(f)->path, 0, {}, {}});
    // The real layer flushes the folder itself within the first sync of a journal or log and makes
    // no call that could be seen here. The event is therefore added by hand, after the file's own
    // sync, and the flag is cleared so that later syncs claim no folder flush.
    if (self(f)->folderSyncAfterFirstSync) {
      log.add({FileOp::SyncFolder, folderOf(*self(f)->path), 0, {}, {}});
      self(f)->folderSyncAfterFirstSync = false;
    }
  }
  return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// The shared-memory calls are forwarded without an event, so what SQLite keeps in the log's shared
// index is not part of the recorded run.
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return real(f)->pMethods->xUnfetch(real(f), offset, p); }

// The leading 3 is the interface version: it tells SQLite that the table goes on past the
// shared-memory calls to xFetch and xUnfetch. The entries must keep the order of
// sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,         xClose,       xRead,       xWrite,      xTruncate,   xSync,     xFileSize,
    xLock,     xUnlock,      xCheckReservedLock,        xFileControl, xSectorSize, xDeviceCharacteristics,
    xShmMap,   xShmLock,     xShmBarrier, xShmUnmap,   xFetch,      xUnfetch,
};

RecordingVfs* owner(sqlite3_vfs* vfs) { return static_cast<RecordingVfs*>(vfs->pAppData); }

int vfsOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  RecordingFile* f = self(file);
  // SQLite calls xClose after a failed open if pMethods is set. It stays null until the real open
  // has succeeded, so a failure leaves no half-built file to close.
  f->base.pMethods = nullptr;
  f->owner = owner(vfs);
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeader);
  f->path = nullptr;
  f->folderSyncAfterFirstSync = false;
  constexpr int kLasting = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL;
  // name is null for SQLite's unnamed temporary files. Only the database, its journals and its log
  // are recorded, as a restart reads nothing else.
  const bool lasting = name && (flags & kLasting) && !(flags & SQLITE_OPEN_DELETEONCLOSE);
  // Must be asked before the real xOpen, which may create the file.
  const bool existed = lasting && ::access(name, F_OK) == 0;
  int rc = f->owner->real()->xOpen(f->owner->real(), name, f->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // SQLite sees a null base.pMethods and will not close this file, so a real file that was left
    // closable has to be closed here.
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    return rc;
  }
  f->base.pMethods = &kMethods;
  if (lasting) {
    f->path = new std::string(name);
    const bool created = (flags & SQLITE_OPEN_CREATE) != 0;
    if (created && !existed) f->owner->log().add({FileOp::Create, name, 0, {}, {}});
    // Depends on the create flag and not on existed, so a journal or log opened with that flag
    // gets its folder event even if the file was there before. The database file gets none: its
    // name counts as flushed only through a folder sync logged for another file.
    f->folderSyncAfterFirstSync = created && (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL |
                                                       SQLITE_OPEN_WAL));
  }
  return SQLITE_OK;
}

// The deletion is logged before the folder's sync, since a folder sync covers the name changes
// that precede it. If the real layer reports an error, a missing file included, nothing is logged.
int vfsDelete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  int rc = owner(vfs)->real()->xDelete(owner(vfs)->real(), name, syncFolder);
  if (rc == SQLITE_OK) {
    owner(vfs)->log().add({FileOp::Delete, name, 0, {}, {}});
    if (syncFolder & 1) owner(vfs)->log().add({FileOp::SyncFolder, folderOf(name), 0, {}, {}});
  }
  return rc;
}

// This and the calls below pass the real layer its own sqlite3_vfs, not the one received, because
// pAppData in the received one points to the RecordingVfs.
int vfsAccess(sqlite3_vfs* v, const char* n, int f, int* out) { return owner(v)->real()->xAccess(owner(v)->real(), n, f, out); }
int vfsFullPathname(sqlite3_vfs* v, const char* n, int size, char* out) {
  return owner(v)->real()->xFullPathname(owner(v)->real(), n, size, out);
}
void* vfsDlOpen(sqlite3_vfs* v, const char* n) { return owner(v)->real()->xDlOpen(owner(v)->real(), n); }
void vfsDlError(sqlite3_vfs* v, int n, char* out) { owner(v)->real()->xDlError(owner(v)->real(), n, out); }
void (*vfsDlSym(sqlite3_vfs* v, void* h, const char* s))(void) { return owner(v)->real()->xDlSym(owner(v)->real(), h, s); }
void vfsDlClose(sqlite3_vfs* v, void* h) { owner(v)->real()->xDlClose(owner(v)->real(), h); }
int vfsRandomness(sqlite3_vfs* v, int n, char* out) { return owner(v)->real()->xRandomness(owner(v)->real(), n, out); }
int vfsSleep(sqlite3_vfs* v, int us) { return owner(v)->real()->xSleep(owner(v)->real(), us); }
int vfsCurrentTime(sqlite3_vfs* v, double* out) { return owner(v)->real()->xCurrentTime(owner(v)->real(), out); }
int vfsGetLastError(sqlite3_vfs* v, int n, char* out) { return owner(v)->real()->xGetLastError(owner(v)->real(), n, out); }
int vfsCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return owner(v)->real()->xCurrentTimeInt64(owner(v)->real(), out);
}

}  // namespace

// The default layer is looked up before this one is registered; afterwards the lookup would find
// this layer, and calls would forward to themselves. Version 2 is required because
// xCurrentTimeInt64, forwarded above, starts there.
RecordingVfs::RecordingVfs(FileEventLog& log) : log_(log), real_(sqlite3_vfs_find(nullptr)) {
  if (!real_ || real_->iVersion < 2) throw std::runtime_error("no usable default SQLite file layer");
  vfs_.iVersion = 2;
  // SQLite allocates this many bytes per open file: the header plus what the real layer needs.
  // With a header of 48 and a real size of 120 that makes 168.
  vfs_.szOsFile = static_cast<int>(kHeader) + real_->szOsFile;
  vfs_.mxPathname = real_->mxPathname;
  vfs_.zName = "iw-recording";
  vfs_.pAppData = this;
  vfs_.xOpen = vfsOpen;
  vfs_.xDelete = vfsDelete;
  vfs_.xAccess = vfsAccess;
  vfs_.xFullPathname = vfsFullPathname;
  vfs_.xDlOpen = vfsDlOpen;
  vfs_.xDlError = vfsDlError;
  vfs_.xDlSym = vfsDlSym;
  vfs_.xDlClose = vfsDlClose;
  vfs_.xRandomness = vfsRandomness;
  vfs_.xSleep = vfsSleep;
  vfs_.xCurrentTime = vfsCurrentTime;
  vfs_.xGetLastError = vfsGetLastError;
  vfs_.xCurrentTimeInt64 = vfsCurrentTimeInt64;
  // The 1 makes this layer the default, so connections opened without naming a layer pass through
  // it. It is the last step: a throw here or earlier leaves nothing registered.
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the recording layer");
}

RecordingVfs::~RecordingVfs() { sqlite3_vfs_unregister(&vfs_); }

}  // namespace iw::durability
