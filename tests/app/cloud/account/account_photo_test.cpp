/*
 * Exercises the account photo from download to pixels: the cache that fetches and keeps the file,
 * the state that decides what to draw, and the view that paints it. A fake server supplies the
 * pictures, and its held replies let a test act in the middle of a download. Tests of the state
 * and the view first sign in through signInWithPhoto, which replaces the rig's session, so
 * anything that takes the session pointer is built after it. Work finishes on the event loop,
 * hence the waiting and draining before many of the checks.
 */
#include "app/cloud/account/account_photo_cache.h"
#include "app/cloud/account/account_photo_state.h"
#include "app/messages/localization_scope.h"
#include "app/ui/account/account_photo_view.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/account_rig.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <memory>

using namespace velodia;
using velodia::testing::AccountRig;
using velodia::testing::await;
using velodia::testing::FakeFault;
using velodia::testing::FakeReply;
using velodia::testing::FakeRequest;

namespace {

// Encodes a plain 64 by 64 picture in memory. One flat colour survives scaling, so a test can
// compare single pixels of the drawn tile with it.
QByteArray pngOf(QColor color) {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A photo host on the fake cloud's server: "/photos/<name>" answers `body`
// with `type`. The route holds the reply: the host goes before the rig, whose
// end may still answer a download.
struct PhotoHost {
  struct Reply {
    QByteArray body = pngOf(Qt::red);
    QByteArray type = "image/png";
  };
  explicit PhotoHost(AccountRig& rig) : rig(&rig) {
    // The route copies the shared pointer, not the reply, so a test that changes reply->type or
    // reply->body changes what the next request gets.
    rig.cloud.server().route("GET", "/photos/{name}", [reply = reply](const FakeRequest&) {
      return FakeReply::raw(200, reply->body, reply->type);
    });
  }
  QString url(const QString& name) const { return rig->cloud.origin() + "/photos/" + name; }
  // Counts requests for any photo name together, as the route is one pattern.
  int requests() const { return rig->cloud.server().requestCount("GET", "/photos/{name}"); }

  AccountRig* rig;
  std::shared_ptr<Reply> reply = std::make_shared<Reply>();
};

QStringList photoFiles(const AccountRig& rig) {
  // Hidden files are listed too, so a leftover with a dot name would also fail the checks on this
  // folder.
  return QDir(rig.photoFolder()).entryList(QDir::Files | QDir::Hidden);
}

// A signed-in session whose photo lives at `url`.
void signInWithPhoto(AccountRig& rig, const QString& url, const QString& displayName = "ada lovelace") {
  rig.signedIn("ada");
  StoredSession s = *rig.session->session();
  s.photoUrl = url;
  s.user.displayName = displayName;
  // Rewrites the stored record first and then builds a fresh session over the same store, so that
  // the restore below reads the photo address and the name from it.
  rig.secrets.values.insert(kSessionSecretKey, QString::fromUtf8(s.toJson()));
  rig.session = std::make_unique<AccountSession>(
      AccountSession::Parts{AccountApi(*rig.client), rig.store.get(), DeviceIdentity{}, &rig.google,
                            &rig.apple, rig.photos.get(), &rig.clock});
  await(rig.session->restoreSession());
}

}  // namespace

TEST(AccountPhoto, ClassifiesReplies) {
  const qint64 limit = kAccountPhotoMaxBytes;
  struct Case {
    int status;
    QByteArray type;
    qint64 bytes;
    // The expected refusal, or nullopt when the reply is acceptable. The first row has a good type
    // and size, so only its status can refuse it; the last two rows show that the limit itself is
    // still allowed.
    std::optional<QString> reason;
  } cases[] = {
      {404, "image/png", 10, "status_404"},
      {200, "IMAGE/PNG", 10, std::nullopt},
      {200, "text/plain", 10, "not_image"},
      {200, "", 10, "not_image"},
      {200, "image/jpeg", 0, "empty"},
      {200, "image/png", limit, std::nullopt},
      {200, "image/png", limit + 1, "too_large"},
  };
  for (const Case& c : cases) EXPECT_EQ(classifyPhotoResponse(c.status, c.type, c.bytes), c.reason);
}

TEST(AccountPhoto, AddressesThatAreNotHttpsGiveNoPhotoAndNoRequest) {
  AccountRig rig;
  PhotoHost host(rig);
  // In turn: plain http to another host, https without a host, another scheme on the loopback, a
  // local file, and text that is no address.
  for (const QString& url : {QStringLiteral("http://photos.example/a.png"), QStringLiteral("https:///a.png"),
                             QStringLiteral("ftp://127.0.0.1/a.png"), QStringLiteral("file:///etc/passwd"),
                             QStringLiteral("not an address")}) {
    EXPECT_FALSE(await(rig.photos->fetchAccountPhoto(url))) << url.toStdString();
  }
  EXPECT_TRUE(rig.cloud.server().requests().empty());
}

TEST(AccountPhoto, KeepsImagesOfAnyCaseAndRefusesOtherTypes) {
  AccountRig rig;
  PhotoHost host(rig);
  host.reply->type = "IMAGE/PNG";
  const auto file = await(rig.photos->fetchAccountPhoto(host.url("a.png")));
  ASSERT_TRUE(file);
  EXPECT_EQ(QFileInfo(*file).fileName(), accountPhotoFileName(host.url("a.png")));
  // The refused type is tried on a second address, because the first is on disk by now and would
  // be answered without a request.
  host.reply->type = "text/html";
  EXPECT_FALSE(await(rig.photos->fetchAccountPhoto(host.url("b.png"))));
}

TEST(AccountPhoto, FiveMebibytesAreKeptOneByteMoreIsNot) {
  AccountRig rig;
  PhotoHost host(rig);
  // The body is no real picture, yet it is kept: the cache goes by the declared type and the size,
  // not by decoding the bytes.
  host.reply->body = QByteArray(kAccountPhotoMaxBytes, 'x');
  const auto kept = await(rig.photos->fetchAccountPhoto(host.url("big.png")));
  ASSERT_TRUE(kept);
  EXPECT_EQ(QFileInfo(*kept).size(), kAccountPhotoMaxBytes);
  host.reply->body = QByteArray(kAccountPhotoMaxBytes + 1, 'x');
  EXPECT_FALSE(await(rig.photos->fetchAccountPhoto(host.url("bigger.png"))));
  // The refused download neither leaves a file of its own nor pushes out the one already kept.
  EXPECT_EQ(photoFiles(rig), QStringList{QFileInfo(*kept).fileName()});
}

TEST(AccountPhoto, OneDownloadPerAddressAndNoneOnceOnDisk) {
  AccountRig rig;
  PhotoHost host(rig);
  // Both are asked for before either is awaited, so the second call has to share the first one's
  // download.
  const Task<std::optional<QString>> a = rig.photos->fetchAccountPhoto(host.url("a.png"));
  const Task<std::optional<QString>> b = rig.photos->fetchAccountPhoto(host.url("a.png"));
  EXPECT_EQ(await(a), await(b));
  EXPECT_EQ(host.requests(), 1);

  AccountPhotoCacheOptions options;
  const QString folder = rig.photoFolder();
  options.folder = [folder] { return folder; };
  options.urlPolicy.allowLoopbackHttp = true;
  // A second cache over the same folder stands for the next start of the program. It has no memory
  // of the first, so the unchanged request count shows that the answer came from disk.
  AccountPhotoCache nextRun(options, rig.clock);
  EXPECT_EQ(await(nextRun.fetchAccountPhoto(host.url("a.png"))), await(a));
  EXPECT_EQ(host.requests(), 1);
}

TEST(AccountPhoto, ANewPhotoReplacesTheOldFile) {
  AccountRig rig;
  PhotoHost host(rig);
  await(rig.photos->fetchAccountPhoto(host.url("a.png")));
  const auto second = await(rig.photos->fetchAccountPhoto(host.url("b.png")));
  // The folder holds one photo at a time: storing b.png removes the file of a.png, and looking up
  // the old address then finds nothing.
  EXPECT_EQ(photoFiles(rig), QStringList{QFileInfo(*second).fileName()});
  EXPECT_FALSE(rig.photos->fileFor(host.url("a.png")));
}

TEST(AccountPhoto, ClearingDuringADownloadWritesNothing) {
  AccountRig rig;
  PhotoHost host(rig);
  rig.cloud.server().fault("GET", "/photos/{name}", FakeFault::hold());
  const Task<std::optional<QString>> download = rig.photos->fetchAccountPhoto(host.url("a.png"));
  // Waits until the server holds the request, so that the clearing really falls in the middle of
  // the download.
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return rig.cloud.server().heldCount() == 1; }));
  await(rig.photos->clearPhotoCache());
  rig.cloud.server().releaseHeld();
  EXPECT_FALSE(await(download));
  // Gives a late write its chance to happen before the folder is checked.
  velodia::testing::drainEvents();
  EXPECT_TRUE(photoFiles(rig).isEmpty());
}

TEST(AccountPhotoState, HidingKeepsTheFileAndShowingNeedsNoRequest) {
  AccountRig rig;
  PhotoHost host(rig);
  signInWithPhoto(rig, host.url("ada.png"));
  AccountPhotoState state(rig.session.get());
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return state.photoToDraw().has_value(); }));
  EXPECT_EQ(state.initial("en"), "A");

  // The state follows the switch at once, without a turn of the event loop. The drain below is for
  // the stored record, which is checked after it.
  rig.session->setPhotoHidden(true);
  EXPECT_FALSE(state.photoToDraw());
  velodia::testing::drainEvents();
  EXPECT_TRUE(rig.storedRecord()->photoHidden);
  EXPECT_EQ(photoFiles(rig).size(), 1);

  rig.session->setPhotoHidden(false);
  // The file was kept while hidden, so the photo is back immediately and the count stays at the
  // one request of the first download.
  EXPECT_TRUE(state.photoToDraw());
  EXPECT_EQ(host.requests(), 1);
}

TEST(AccountPhotoState, SigningOutDuringADownloadShowsNothing) {
  AccountRig rig;
  PhotoHost host(rig);
  // The hold is set before signing in, so the photo's first request cannot be answered too early.
  rig.cloud.server().fault("GET", "/photos/{name}", FakeFault::hold());
  signInWithPhoto(rig, host.url("ada.png"));
  AccountPhotoState state(rig.session.get());
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return rig.cloud.server().heldCount() == 1; }));
  await(rig.session->logout());
  rig.cloud.server().releaseHeld();
  velodia::testing::drainEvents();
  EXPECT_FALSE(state.ref());
  EXPECT_FALSE(state.photoToDraw());
  EXPECT_TRUE(photoFiles(rig).isEmpty());
}

TEST(AccountPhotoView, TheInitialIsInTheInterfaceLanguagesCapitals) {
  AccountRig rig;
  PhotoHost host(rig);
  signInWithPhoto(rig, host.url("ilke.png"), "ilke");
  // With the photo hidden the tile paints the initial, which is what the pictures below compare.
  rig.session->setPhotoHidden(true);
  velodia::testing::drainEvents();
  AccountPhotoState state(rig.session.get());
  EXPECT_EQ(state.initial("en"), "I");
  // Turkish capitalises i to the dotted İ, U+0130, where English gives a plain I.
  EXPECT_EQ(state.initial("tr"), QString(QChar(0x0130)));
  // The tile draws the initial of the language its window speaks.
  const auto drawn = [&](const char* language) {
    QWidget host;
    // The locale goes onto the parent before the view is created, so the view finds it from the
    // start.
    LocalizationScope::install(&host, Locale{language, {}, {}});
    auto* view = new AccountPhotoView(rig.session.get(), 28, &host);
    velodia::testing::drainEvents();
    QImage image(28, 28, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill, two equal tiles could compare as
    // different.
    image.fill(Qt::transparent);
    view->render(&image);
    return image;
  };
  const QImage english = drawn("en");
  // German and English share the capital I, so equal pictures here show that the Turkish
  // difference comes from the letter and not from the mere change of language.
  EXPECT_EQ(drawn("de"), english);
  EXPECT_NE(drawn("tr"), english) << "the dot of İ";
}

TEST(AccountPhotoView, DrawsThePhotoOrTheInitial) {
  AccountRig rig;
  PhotoHost host(rig);
  host.reply->body = pngOf(QColor(0, 200, 0));
  signInWithPhoto(rig, host.url("ada.png"));
  AccountPhotoView view(rig.session.get(), 28);
  ASSERT_TRUE(velodia::testing::waitUntil([&] { return view.showsPhoto(); }));
  QImage withPhoto(28, 28, QImage::Format_ARGB32_Premultiplied);
  withPhoto.fill(Qt::transparent);
  view.render(&withPhoto);
  EXPECT_EQ(withPhoto.pixelColor(14, 14), QColor(0, 200, 0));
  EXPECT_EQ(withPhoto.pixelColor(0, 0).alpha(), 0);  // the corner is rounded off

  rig.session->setPhotoHidden(true);
  velodia::testing::drainEvents();
  EXPECT_FALSE(view.showsPhoto());
  QImage withInitial(28, 28, QImage::Format_ARGB32_Premultiplied);
  withInitial.fill(Qt::transparent);
  view.render(&withInitial);
  // Three pixels in from the left edge at half height is inside the tile but beside the letter, so
  // the background colour shows there.
  EXPECT_EQ(withInitial.pixelColor(3, 14), quillon::kitThemeOf(&view).accent.toQColor());
  // VELODIA_SHOTS=<folder>: the tile in the light, dark and high-contrast
  // schemes, photo and initial, eight times enlarged, to look at.
  const QString shots = qEnvironmentVariable("VELODIA_SHOTS");
  if (!shots.isEmpty()) {
    const std::pair<const char*, const quillon::QlColorScheme*> schemes[] = {
        {"light", &quillon::standardLightScheme()},
        {"dark", &quillon::standardDarkScheme()},
        {"contrast", &quillon::highContrastScheme()}};
    for (const auto& [name, scheme] : schemes) {
      quillon::setSchemeOf(&view, std::make_shared<const quillon::QlColorScheme>(*scheme));
      // Room for two tiles of 28 * 8 = 224 pixels with 8 pixel gaps: 8 + 224 + 8 + 224 + 8 = 472
      // wide and 8 + 224 + 8 = 240 high. The second tile therefore starts at x = 240.
      QImage sheet(2 * 28 * 8 + 24, 28 * 8 + 16, QImage::Format_ARGB32_Premultiplied);
      sheet.fill(scheme->background.toQColor());
      QPainter painter(&sheet);
      for (bool hidden : {false, true}) {
        rig.session->setPhotoHidden(hidden);
        // The view follows the session on a later turn, so rendering waits until it shows what
        // this tile is meant to show.
        velodia::testing::waitUntil([&] { return view.showsPhoto() != hidden; });
        QImage tile(28 * 8, 28 * 8, QImage::Format_ARGB32_Premultiplied);
        // At ratio 8 the view paints its 28 units across 224 real pixels, which gives sharp detail
        // instead of a blown-up small picture. The ratio goes back to 1 before drawing, or the
        // tile would land on the sheet at 28 pixels.
        tile.setDevicePixelRatio(8);
        tile.fill(Qt::transparent);
        view.render(&tile);
        tile.setDevicePixelRatio(1);
        painter.drawImage(QPoint(hidden ? 28 * 8 + 16 : 8, 8), tile);
      }
      // The painter must let go of the sheet before it is saved.
      painter.end();
      sheet.save(shots + "/account_photo_" + name + ".png");
    }
  }
}
