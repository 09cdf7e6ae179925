#pragma once

#include <QString>

// The keys of the sync store's sync_meta table, in one place: the engine, the
// clock, the settings adapter and the family exchange share several of them,
// and a key spelled twice can drift.
namespace velodia::sync_meta {

// The engine.
inline const QString kCursor = QStringLiteral("cursor");
inline const QString kLastSyncAt = QStringLiteral("last_sync_at");
inline const QString kOwnerUserId = QStringLiteral("owner_user_id");
// Where an older program kept the owner; moved to kOwnerUserId on reading.
inline const QString kOldUserId = QStringLiteral("user_id");
inline const QString kClearPending = QStringLiteral("clear_pending");
inline const QString kSnapshotPending = QStringLiteral("snapshot_pending");
inline const QString kFirstSyncDone = QStringLiteral("first_sync_done");

// The hybrid clock's persistence; kept when the rest is cleared.
inline const QString kHlcLast = QStringLiteral("hlc_last");
inline const QString kHlcOffsetMs = QStringLiteral("hlc_offset_ms");
inline const QString kHlcDevice = QStringLiteral("hlc_device");

// The settings adapter; the prefixes are followed by a settings key.
inline const QString kSettingsHlcPrefix = QStringLiteral("settings_hlc:");
inline const QString kSettingsSeenPrefix = QStringLiteral("settings_seen:");
inline const QString kSettingsAdopt = QStringLiteral("settings_adopt");
inline const QString kSettingsAdoptReceived = QStringLiteral("settings_adopt_received");
inline const QString kSettingsLeftByOwner = QStringLiteral("settings_left_by_owner");

// The family exchange.
inline const QString kFamilyCursor = QStringLiteral("family_cursor");
inline const QString kFamilySchema = QStringLiteral("family_schema");
inline const QString kFamilyHlcPrefix = QStringLiteral("family_hlc:");
inline const QString kFamilyDirtyPrefix = QStringLiteral("family_dirty:");

}  // namespace velodia::sync_meta
