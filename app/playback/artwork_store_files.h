#pragma once

#include "app/library/artwork_store.h"
#include "app/playback/playback_ports.h"

namespace velodia {

// Now-playing artwork from the artwork store's folder.
class ArtworkStoreFiles : public ArtworkFiles {
 public:
  explicit ArtworkStoreFiles(const ArtworkStore& store) : store_(&store) {}
  Task<std::optional<QString>> nowPlayingArtworkPath(QString key, bool withoutLocalFile) override;

 private:
  const ArtworkStore* store_;
};

}  // namespace velodia
