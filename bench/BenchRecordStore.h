// The record store in a benchmark's run: registered in a class registry of the benchmark's own
// folder, with a private runtime folder for the work folders its readers make.
#pragma once

#include "BenchSupport.h"

#include <sys/stat.h>

#include <cstdio>

namespace bench {

// Registers the record store in a class registry of the benchmark's folder.
inline bool RegisterRecordStore(const fs::path& dir) {
  setenv("KESTRA_COM_REGISTRY", (dir / "classes.ini").c_str(), 1);
  return Run(Quoted(KESTRA_REGSVR) + " " + Quoted(KESTRA_RECORDSTORE_MODULE) + " >/dev/null");
}

// dir/run (mode 0700) as XDG_RUNTIME_DIR and the record store registered in dir; false, with a
// message naming the benchmark, when the registration fails.
inline bool PrepareRecordStore(const char* name, const fs::path& dir) {
  fs::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  if (!RegisterRecordStore(dir)) {
    std::fprintf(stderr, "%s: cannot register the record store\n", name);
    return false;
  }
  return true;
}

}  // namespace bench
