#pragma once

#include "app/library/song_file_locator.h"
#include "app/storage/app_database.h"
#include "app/storage/row_reader.h"
#include "app/storage/song_model.h"

namespace velodia::testing {

// The locator's Trash services over a device's own database (`songs` reads
// it by key); the caller says how a file is checked.
inline SongFileTrashServices databaseTrashServices(AppDatabase* db, const SongLookup* songs,
                                                   LocalTrashClient* trash, Clock* clock) {
  SongFileTrashServices services;
  services.trash = trash;
  services.clock = clock;
  services.songsWithFileHashes = [db](QStringList hashes) {
    return db->run([hashes](SqliteConnection& c) {
      QList<SongModelData> out;
      for (const SongModelData& s : selectRows<SongModelData>(c, "SELECT * FROM song_model"))
        if (hashes.contains(s.fileHash)) out.append(s);
      return out;
    });
  };
  services.songs = songs;
  return services;
}

}  // namespace velodia::testing
