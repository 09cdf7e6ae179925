/*
 * Checks the conversion between a volume from 0 to 1 and its stored percent text, and the object
 * that keeps volume and mute, sends the resulting level to an output and saves both as settings.
 * The recording output keeps the levels it is sent, so the tests can tell what was applied from
 * what was stored.
 */
#include "app/playback/volume_settings.h"
#include "app/core/log.h"

#include "tests/support/await.h"
#include "tests/support/playback/memory_stores.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::MemorySettings;

namespace {

class RecordingOutput : public VolumeOutput {
 public:
  QList<double> sent;
  Task<void> engineSetVolume(double volume) override {
    sent << volume;
    return readyTask();
  }
};

struct VolumeTest : ::testing::Test {
  MemorySettings settings;
  RecordingOutput output;
  VolumeSettings volume{settings.store, output};

  std::optional<QString> get(const char* key) { return await(settings.store.readSetting(key)); }
};

TEST(VolumeText, StoredFormsReadBackClamped) {
  struct Case {
    std::optional<QString> text;
    std::optional<double> expected;
  };
  // Text is a whole percent: "37" gives 0.37, while 250 and -5 are held to 1.0 and 0.0. Absent,
  // empty, fractional or other text gives no value, which is not the same as a stored 0.
  const Case cases[] = {
      {std::nullopt, std::nullopt},   {QString("250"), 1.0},       {QString("-5"), 0.0},
      {QString("abc"), std::nullopt}, {QString("37"), 0.37},       {QString("0"), 0.0},
      {QString("4.5"), std::nullopt}, {QString(""), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(volume_text::readVolume(c.text), c.expected) << c.text.value_or("<absent>").toStdString();

  struct Written {
    double volume;
    const char* text;
  };
  // Rounds to the nearest percent, halves upwards: 0.005 becomes 1 and 0.004 becomes 0.
  const Written written[] = {{0.955, "96"}, {0.005, "1"}, {0.004, "0"}, {1.0, "100"}, {0.37, "37"}};
  for (const Written& w : written) EXPECT_EQ(volume_text::volumeText(w.volume), w.text) << w.volume;
}

TEST_F(VolumeTest, RestoreReadsBothKeysAndApplies) {
  await(settings.store.writeSettingRaw("desktop_volume", "abc"));
  await(settings.store.writeSettingRaw("desktop_volume_muted", "true"));
  QSignalSpy changed(&volume, &VolumeSettings::changed);
  await(volume.restoreVolume());
  EXPECT_DOUBLE_EQ(volume.volume(), 1.0);  // a non-number keeps the volume
  EXPECT_TRUE(volume.muted());
  EXPECT_EQ(output.sent, QList<double>{0.0});
  // Both keys are restored under a single signal.
  EXPECT_EQ(changed.count(), 1);

  await(settings.store.writeSettingRaw("desktop_volume", "60"));
  await(settings.store.writeSettingRaw("desktop_volume_muted", "false"));
  await(volume.restoreVolume());
  EXPECT_DOUBLE_EQ(volume.volume(), 0.6);
  EXPECT_EQ(output.sent.last(), 0.6);
}

TEST_F(VolumeTest, MuteSendsZeroAndSettingTheVolumeUnmutes) {
  await(volume.setVolume(0.6));
  await(volume.toggleMuted());
  EXPECT_EQ(output.sent.last(), 0.0);
  EXPECT_EQ(get("desktop_volume_muted"), "true");
  // Muting leaves the stored volume alone, which is what the next toggle goes back to.
  EXPECT_EQ(get("desktop_volume"), "60");
  await(volume.toggleMuted());
  EXPECT_EQ(output.sent.last(), 0.6);

  await(volume.toggleMuted());
  // The sum is -0.05, held to 0. The toggle before it left the volume muted, so this also shows
  // the unmuting.
  await(volume.setVolume(0.05 - 0.1));  // a step down from 0.05
  EXPECT_FALSE(volume.muted());
  EXPECT_EQ(volume.volume(), 0.0);
  EXPECT_EQ(get("desktop_volume"), "0");
  EXPECT_EQ(get("desktop_volume_muted"), "false");
  await(volume.setVolume(1.05));
  EXPECT_EQ(volume.volume(), 1.0);

  volume.setVolumeLive(0.955);  // dragging: applied, not saved
  EXPECT_EQ(output.sent.last(), 0.955);
  EXPECT_EQ(get("desktop_volume"), "100");
  await(volume.saveVolume());
  EXPECT_EQ(get("desktop_volume"), "96");
}

TEST_F(VolumeTest, AFailedSaveIsLoggedByTypeOnly) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  settings.backend->failWrites = true;
  await(volume.setVolume(0.3));
  // Reset before the ASSERT, which can leave the test while the sink still refers to the local
  // list.
  setLogSink({});
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.first(), "volume: falha ao gravar (runtime_error)");
  // A failed save neither throws to the caller nor takes back the volume in memory.
  EXPECT_DOUBLE_EQ(volume.volume(), 0.3);
}

}  // namespace
