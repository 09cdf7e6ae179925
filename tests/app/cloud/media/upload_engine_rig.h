#pragma once

#include "app/cloud/media/upload_engine_pass.h"
#include "tests/app/cloud/media/catalog_net_rig.h"
#include "tests/app/cloud/media/upload_rig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

namespace velodia::testing {

inline constexpr qint64 kUploadTestMiB = 1024 * 1024;

// One device of the account with an upload engine over its library, song
// files in a folder, and thumbnails by artwork key.
struct UploadTestRig {
  CatalogNetAccount account;
  CatalogNetDevice device{account, QString(32, QLatin1Char('d'))};
  DeviceBackupCatalog catalog{device.catalog.get()};
  MediaHasher hasher{nullptr};
  FolderSongFiles files;
  QTemporaryDir folder;
  UploadEngine engine{{&device.library.db, &account.clock, &catalog, &hasher, &files}};
  std::unique_ptr<UploadPass> pass;

  UploadTestRig() {
    files.folder = folder.path();
    account.media.multipartAbove = kSinglePutLimit;
    account.media.assembleParts = true;
    account.media.partSize = 16 * kUploadTestMiB;
    pass = makeDeviceUploadPass(engine, device, folder.path());
  }

  QString prefix() const { return account.media.prefixOf(CatalogNetAccount::kUser); }

  struct Song {
    QString name;
    QByteArray bytes;
    std::optional<QByteArray> thumbnail;
    qint64 priority = 1;
  };
  // A local song with its file, content id and a waiting upload row.
  QString addSong(const Song& song) {
    QFile file(folder.path() + "/" + song.name);
    file.open(QIODevice::WriteOnly);
    file.write(song.bytes);
    file.close();
    const QString cid =
        QString::fromLatin1(QCryptographicHash::hash(song.bytes, QCryptographicHash::Sha256).toHex());
    const QString sha1 =
        QString::fromLatin1(QCryptographicHash::hash(song.bytes, QCryptographicHash::Sha1).toHex());
    std::optional<QString> art;
    if (song.thumbnail) {
      art = song.name + "-art";
      QFile thumb(folder.path() + "/" + *art + "_256.png");
      thumb.open(QIODevice::WriteOnly);
      thumb.write(*song.thumbnail);
    }
    insertBackupSong(device.library.db, {song.name, song.bytes.size(), sha1, cid, art});
    TransferRow row;
    row.contentId = cid;
    row.priority = song.priority;
    row.bytes = song.bytes.size();
    await(engine.queue().saveTransferRows({row}));
    return cid;
  }
  QList<TransferRow> rows() { return await(engine.queue().loadTransferRows(TransferDirection::up)); }
  std::optional<TransferRow> row(const QString& cid) {
    for (const TransferRow& r : rows())
      if (r.contentId == cid) return r;
    return std::nullopt;
  }
  UploadBatchOutcome runPass() { return await(pass->runUploadPass(), 60000); }
  // The stored song file, whole or assembled from its parts at completion.
  QByteArray storedOriginal(const QString& cid) const {
    return account.store.objects.value(prefix() + "o/" + cid);
  }
  int storePuts() { return account.store.server().requestCount("PUT", FakeObjectStore::objectRoute()); }
  void faultPut(FakeFault fault) {
    account.store.server().fault("PUT", FakeObjectStore::objectRoute(), fault);
  }
  QJsonObject lastCompletion() const {
    QJsonObject out;
    for (const velodia::testing::FakeRequest& r : account.cloud.server().requests())
      if (r.method == "POST" && r.path.endsWith("/complete")) out = r.json();
    return out;
  }
};

inline QByteArray uploadTestBytes(qint64 size, char seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Through the raw pointer: the songs are tens of MiB and this file is built unoptimised.
  char* out = bytes.data();
  for (qint64 i = 0; i < size; ++i) out[i] = char(seed + i * 7 + i / 4093);
  return bytes;
}

// PUTs the store received for each object key, the parts by their own keys.
inline QMap<QString, int> uploadTestPutsByKey(UploadTestRig& rig) {
  QMap<QString, int> puts;
  for (const FakeRequest& r : rig.account.store.server().requests())
    if (r.method == "PUT") ++puts[r.path];
  return puts;
}

}  // namespace velodia::testing
