#pragma once
// The files one store occupies on disk: the database and the write-ahead log
// and shared-memory index SQLite keeps beside it.
#include <array>
#include <filesystem>
#include <system_error>

namespace db {

inline std::array<std::filesystem::path, 3> store_files(const std::filesystem::path& file) {
  return {file, file.string() + "-wal", file.string() + "-shm"};
}

// Deletes every file of the store at `file`; missing ones are no error.
inline void remove_store_files(const std::filesystem::path& file) {
  std::error_code ec;
  for (const auto& f : store_files(file)) std::filesystem::remove(f, ec);
}

}  // namespace db
