// The system's file layer with its syncs counted, for tests of what waits for
// the disk: what reached the disk for certain is what a sync covered. While a
// `CountedSyncs` lives it is the default file layer, so connections opened
// meanwhile count their syncs; connections opened before keep the system's.
//
// Thread safety: the count is atomic; one `CountedSyncs` at a time.
#pragma once

#include <sqlite3.h>

#include <atomic>

namespace ombrel::testing {

class CountedSyncs {
 public:
  CountedSyncs() {
    system() = sqlite3_vfs_find(nullptr);
    vfs_ = *system();
    vfs_.zName = "counted-syncs";
    vfs_.szOsFile = static_cast<int>(sizeof(CountedFile)) + system()->szOsFile;
    vfs_.xOpen = open;
    vfs_.pNext = nullptr;
    sqlite3_vfs_register(&vfs_, 1);
  }
  // A connection keeps its pointer to the layer, which outlives the test.
  ~CountedSyncs() { sqlite3_vfs_register(system(), 1); }
  CountedSyncs(const CountedSyncs&) = delete;
  CountedSyncs& operator=(const CountedSyncs&) = delete;

  // Every sync of a file opened through the layer so far.
  static int count() { return syncs().load(); }

 private:
  struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;  // the system's own file, stored right after this one
  };
  static sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }
  static sqlite3_vfs*& system() {
    static sqlite3_vfs* vfs = nullptr;
    return vfs;
  }
  static std::atomic<int>& syncs() {
    static std::atomic<int> n{0};
    return n;
  }

  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* counted = reinterpret_cast<CountedFile*>(f);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    counted->base.pMethods = nullptr;
    const int rc = system()->xOpen(system(), name, counted->real, flags, out_flags);
    if (counted->real->pMethods) counted->base.pMethods = &kMethods;
    return rc;
  }

  static inline const sqlite3_io_methods kMethods = {
      3,
      [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); },
      [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
      },
      [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
      },
      [](sqlite3_file* f, sqlite3_int64 n) { return real_of(f)->pMethods->xTruncate(real_of(f), n); },
      [](sqlite3_file* f, int flags) {
        ++syncs();
        return real_of(f)->pMethods->xSync(real_of(f), flags);
      },
      [](sqlite3_file* f, sqlite3_int64* n) { return real_of(f)->pMethods->xFileSize(real_of(f), n); },
      [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); },
      [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xUnlock(real_of(f), l); },
      [](sqlite3_file* f, int* r) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), r); },
      [](sqlite3_file* f, int op, void* a) { return real_of(f)->pMethods->xFileControl(real_of(f), op, a); },
      [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
      [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
      [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
        return real_of(f)->pMethods->xShmMap(real_of(f), pg, sz, ext, p);
      },
      [](sqlite3_file* f, int o, int n, int flags) {
        return real_of(f)->pMethods->xShmLock(real_of(f), o, n, flags);
      },
      [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
      [](sqlite3_file* f, int del) { return real_of(f)->pMethods->xShmUnmap(real_of(f), del); },
      [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
        return real_of(f)->pMethods->xFetch(real_of(f), o, n, p);
      },
      [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
      },
  };
  static inline sqlite3_vfs vfs_{};
};

}  // namespace ombrel::testing
