#pragma once
// The embedded backend: one SQLite file in write-ahead-log mode. Writes go
// through one connection in turn (so seq order is commit order), reads through
// a small pool of their own connections and never wait for writers.
#include <filesystem>
#include <memory>

#include "storage/storage.h"

namespace iw::server {

// Opens or creates the database file and brings its schema up to date.
std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file);

}  // namespace iw::server
