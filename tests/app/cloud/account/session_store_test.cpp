/*
 * Checks the JSON form of a stored session, the secure store that keeps it together with the
 * device id, and the name a device reports. SecureSessionStore works on two places that must
 * agree: the secret store with the record itself, and a note in the preferences saying whether a
 * record may exist. The note is consulted first, so a profile noted as holding none does not touch
 * the secret store. MemorySecretStore logs its operations and can be told to fail, which lets the
 * tests check both the order of steps and the state left after a failure.
 */
#include "app/cloud/account/session_store.h"
#include "app/cloud/account/device_identity.h"
#include "tests/support/await.h"
#include "tests/support/fakecloud/memory_secret_store.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::MemorySecretStore;

namespace {

// Leaves email empty and photoHidden at its default, so the written text shows how both appear.
StoredSession sampleSession() {
  StoredSession s;
  s.accessToken = "a1";
  s.accessExpiresAtMs = 1'700'000'000'123;
  s.refreshToken = "r1";
  s.user = AccountUser{"u1", "Ada", std::nullopt};
  s.provider = "google";
  s.photoUrl = "https://photos.example/ada";
  s.photoResolved = true;
  return s;
}

}  // namespace

TEST(StoredSession, WritesItsEightKeysInOrderAndReadsThemBack) {
  const StoredSession s = sampleSession();
  // Compares the whole text, so key order counts as well. A missing email is written as null, not
  // left out.
  EXPECT_EQ(s.toJson(),
            R"({"access_token":"a1","access_expires_at":1700000000123,"refresh_token":"r1",)"
            R"("user":{"id":"u1","display_name":"Ada","email":null},"provider":"google",)"
            R"("photo_url":"https://photos.example/ada","photo_resolved":true,"photo_hidden":false})");
  EXPECT_EQ(StoredSession::fromJson(QJsonDocument::fromJson(s.toJson()).object()), s);
}

TEST(StoredSession, ReadsLooseFieldsTheWayThePartSays) {
  QJsonObject o = QJsonDocument::fromJson(sampleSession().toJson()).object();
  // None of these four changes makes the record unreadable. An empty photo address reads as no
  // photo, the number 1 is not accepted as true, and a missing photo_hidden or email falls back to
  // false or none.
  o["photo_url"] = "";
  o["photo_resolved"] = 1;
  o.remove("photo_hidden");
  QJsonObject user = o["user"].toObject();
  user.remove("email");
  o["user"] = user;
  const auto read = StoredSession::fromJson(o);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->photoUrl);
  EXPECT_FALSE(read->photoResolved);
  EXPECT_FALSE(read->photoHidden);
  EXPECT_FALSE(read->user.email);

  // Without one of these five keys there is no usable session, so the whole record is refused.
  for (const char* broken : {"access_token", "refresh_token", "user", "provider", "access_expires_at"}) {
    QJsonObject missing = QJsonDocument::fromJson(sampleSession().toJson()).object();
    missing.remove(QLatin1String(broken));
    EXPECT_FALSE(StoredSession::fromJson(missing)) << broken;
  }
  QJsonObject fraction = QJsonDocument::fromJson(sampleSession().toJson()).object();
  // 1.5 is a valid JSON number but not a whole count of milliseconds, so it is refused and not
  // rounded.
  fraction["access_expires_at"] = 1.5;
  EXPECT_FALSE(StoredSession::fromJson(fraction));
}

TEST(SecureSessionStore, AnUnreadableRecordIsDeletedAndReadsAsSignedOut) {
  for (const char* text : {"{}", "not json", "[1]", R"({"access_token":5})"}) {
    MemorySecretStore secrets;
    SecureSessionStore store(secrets);
    secrets.values.insert(kSessionSecretKey, QString::fromLatin1(text));
    EXPECT_FALSE(await(store.readSession())) << text;
    // Reading has a side effect here: the bad record is removed, so it is not met again at the
    // next read.
    EXPECT_FALSE(secrets.values.contains(kSessionSecretKey)) << text;
  }
}

// Writing used to delete the record first: a failed write then left no session at all.
TEST(SecureSessionStore, WritesOverwriteInPlace) {
  MemorySecretStore secrets;
  SecureSessionStore store(secrets);
  const StoredSession first = sampleSession();
  await(store.writeSession(first));
  StoredSession second = first;
  second.accessToken = "a2";
  // Makes just the next write fail; the read below must then still find the first session.
  secrets.failWrites = 1;
  EXPECT_THROW(await(store.writeSession(second)), SecureStoreException);
  EXPECT_EQ(await(store.readSession()), first);
  EXPECT_FALSE(secrets.operations.contains("remove " + kSessionSecretKey));
}

TEST(SecureSessionStore, TheDeviceIdIsMadeOnceAndDamagedOnesAreReplaced) {
  MemorySecretStore secrets;
  SecureSessionStore store(secrets);
  // The first read creates the id and saves it; the second has to return the same one.
  const QString id = await(store.readDeviceId());
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
  EXPECT_EQ(await(store.readDeviceId()), id);

  // An id must be 32 lowercase hex digits. The first text has the right length but is in upper
  // case, and "1234" is too short.
  for (const char* damaged : {"0123456789ABCDEF0123456789ABCDEF", "1234", ""}) {
    secrets.values.insert(kDeviceIdSecretKey, QString::fromLatin1(damaged));
    const QString fresh = await(store.readDeviceId());
    // Compared without case, so turning the damaged id into lower case would not pass as a
    // replacement.
    EXPECT_NE(fresh.toLower(), QString::fromLatin1(damaged).toLower());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(fresh).hasMatch());
    EXPECT_EQ(secrets.values.value(kDeviceIdSecretKey), fresh);
  }
  // A damaged id is overwritten in place, without a remove first.
  EXPECT_FALSE(secrets.operations.contains("remove " + kDeviceIdSecretKey));
}

TEST(SecureSessionStore, StoreFailuresReachTheCaller) {
  MemorySecretStore secrets;
  secrets.unavailable = true;
  SecureSessionStore store(secrets);
  // An unavailable store is not the same as being signed out: the caller gets the exception, not
  // an empty session or a new id.
  EXPECT_THROW(await(store.readSession()), SecureStoreException);
  EXPECT_THROW(await(store.readDeviceId()), SecureStoreException);
}

// What the preferences say about the secure store decides whether it is asked
// at all: a profile that never signed in must never meet the keyring.
TEST(SecureSessionStore, ReadsOnlyWhenTheProfileMayHoldASession) {
  struct Case {
    const char* name;
    std::optional<QString> noted;  // the preference's text
    bool signedInBefore;
    bool recordKept;
    bool read;  // the secure store was asked
    // The note is corrected by the read. With "1" noted and no record found, it becomes "0", and
    // the next read can skip the secure store.
    std::optional<QString> notedAfter;
  } cases[] = {
      {"a fresh profile", std::nullopt, false, false, false, "0"},
      {"noted as holding none", "0", true, true, false, "0"},
      {"noted as holding one", "1", false, true, true, "1"},
      {"noted, but the record went", "1", false, false, true, "0"},
      {"signed in before the note existed", std::nullopt, true, true, true, "1"},
      {"signed in once, signed out since", std::nullopt, true, false, true, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velodia::testing::MemorySettings settings;
    if (c.noted) await(settings.store.writeSettingRaw(PreferencesSessionPresence::kKey, *c.noted));
    PreferencesSessionPresence presence(settings.store);
    MemorySecretStore secrets;
    // Put straight into the map, past the store's own calls, so the operation log stays empty
    // until the code under test asks.
    if (c.recordKept) secrets.values.insert(kSessionSecretKey, QString::fromUtf8(sampleSession().toJson()));
    int asked = 0;
    SecureSessionStore store(secrets, &presence, [&] {
      ++asked;
      return readyTask(c.signedInBefore);
    });
    const std::optional<StoredSession> read = await(store.readSession());
    EXPECT_EQ(!secrets.operations.isEmpty(), c.read);
    EXPECT_EQ(read.has_value(), c.read && c.recordKept);
    // The question whether the user signed in before is a fallback for profiles without a note.
    // Its answer is then noted, so it is asked once at most.
    EXPECT_EQ(asked, c.noted ? 0 : 1);
    EXPECT_EQ(await(settings.store.readSetting(PreferencesSessionPresence::kKey)), c.notedAfter);
  }
}

TEST(SecureSessionStore, WritingAndDeletingKeepTheNoteTrue) {
  velodia::testing::MemorySettings settings;
  PreferencesSessionPresence presence(settings.store);
  MemorySecretStore secrets;
  SecureSessionStore store(secrets, &presence, [] { return readyTask(false); });
  const auto noted = [&] { return await(settings.store.readSetting(PreferencesSessionPresence::kKey)); };

  // Signed out and never signed in: deleting touches nothing.
  await(store.readSession());
  // The read before this has noted "0", and that is why the delete can return without asking the
  // secure store.
  await(store.deleteSession());
  EXPECT_TRUE(secrets.operations.isEmpty());

  // A first write that fails leaves the profile as it was.
  secrets.failWrites = 1;
  EXPECT_THROW(await(store.writeSession(sampleSession())), SecureStoreException);
  EXPECT_EQ(noted(), "0");

  // The note turns to "1" only with a write that succeeded; after the failed one above it was
  // still "0".
  await(store.writeSession(sampleSession()));
  EXPECT_EQ(noted(), "1");
  EXPECT_EQ(await(store.readSession()), sampleSession());

  // A later write that fails still leaves the earlier session to be found.
  secrets.failWrites = 1;
  EXPECT_THROW(await(store.writeSession(sampleSession())), SecureStoreException);
  EXPECT_EQ(noted(), "1");

  // A delete that fails keeps the note, so the session is not lost from view.
  secrets.unavailable = true;
  EXPECT_THROW(await(store.deleteSession()), SecureStoreException);
  EXPECT_EQ(noted(), "1");
  secrets.unavailable = false;
  // The note goes back to "0" once the record is really gone.
  await(store.deleteSession());
  EXPECT_EQ(noted(), "0");
  EXPECT_FALSE(secrets.values.contains(kSessionSecretKey));
}

TEST(DeviceIdentity, NamesTheComputer) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // two code units
  struct Case {
    std::optional<QString> computer;
    QString host;
    // A blank computer name gives way to the host name, which loses its ".LOCAL" ending and has
    // "-" and "_" turned into spaces. If nothing is left of that either, as with "--__", the name
    // is "Linux".
    QString expected;
  } cases[] = {
      {"  Ada's   studio machine ", "", "Ada's studio machine"},
      {std::nullopt, "studio-mac_2.LOCAL", "studio mac 2"},
      {"   ", "--__", "Linux"},
      {std::nullopt, "", "Linux"},
      {QString(100, u'x'), "", QString(80, u'x')},
      {QString(79, u'x') + emoji, "", QString(79, u'x')},
      {QString(78, u'x') + emoji + "y", "", QString(78, u'x') + emoji},
  };
  // The limit is 80 code units and a surrogate pair is not split. 79 x and the emoji make 81
  // units, so the whole emoji goes and 79 remain; 78 x and the emoji make exactly 80, so only the
  // "y" is cut.
  for (const Case& c : cases)
    EXPECT_EQ(normalizeComputerName(c.computer, c.host), c.expected) << c.host.toStdString();
  // The cut after 80 units leaves 70 x and 10 spaces, and the trailing spaces are then trimmed as
  // well.
  EXPECT_EQ(truncateDeviceName(QString(70, u'x') + QString(10, u' ') + "z"), QString(70, u'x'));
}

TEST(DeviceIdentity, DescribesTheDeviceInItsKeyOrder) {
  DeviceIdentity identity;
  identity.name = "Studio";
  EXPECT_EQ(identity.descriptor("0123").toJson(),
            R"({"id":"0123","app_id":"velodia","platform":"linux","name":"Studio","app_version":"0.1.1"})");
}
