-- A machine hive as the single-hive release left it (every value in the one
-- file, readable by every user): an adapter with its settings, a WEP key and
-- a profile, its run-time stamps, ShowIcon, and what only root may change
-- (a service's image path, the utility's path, the adapter's binding).
-- A second profile was deleted by a SQLite built without SECURE_DELETE
-- (upstream's default): its bytes, and its key, are still in the file.
--   sqlite3 HKEY_LOCAL_MACHINE.db < HKEY_LOCAL_MACHINE.sql
-- The keys' bytes, found by the tests: "Pr0file-key-1" (Profile1),
-- "Adapter-key-0" (WEPKey0), "Deleted-key-2" (the deleted Profile2).
PRAGMA secure_delete = OFF;
PRAGMA application_id = 1330795079;
BEGIN;
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, name));
INSERT INTO keys(id, parent, name) VALUES
    (1, 0, 'SYSTEM'), (2, 1, 'CurrentControlSet'), (3, 2, 'Control'), (4, 3, 'Class'),
    (5, 4, '{4D36E972-E325-11CE-BFC1-08002BE10318}'), (6, 5, '0000'), (7, 6, 'OrvRuntime'),
    (8, 2, 'Services'), (9, 8, 'Lanvox'), (10, 0, 'Software'), (11, 10, 'OrvWake');
-- type 1 REG_SZ (with its terminator), 3 REG_BINARY, 4 REG_DWORD
INSERT INTO vals(key, name, type, data) VALUES
    (6, 'DriverDesc', 1, CAST('Orventa Wireless LAN Adapter' || char(0) AS BLOB)),
    (6, 'NetCfgInstanceId', 1, CAST('{7C3F1A52-0B7E-4B8C-9E21-5A0F3D8E6B10}' || char(0) AS BLOB)),
    (6, 'SSID', 1, CAST('Office' || char(0) AS BLOB)),
    (6, 'WEPKey0', 3, X'416461707465722D6B65792D30'),
    (6, 'Profile1', 3, X'4F6666696365000000000000000000000000000000000000000000000000000000000000090000000D0000000000000050723066696C652D6B65792D31000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000'),
    (6, 'Profile2', 3, X'4B696F736B00000000000000000000000000000000000000000000000000000000000000090000000D0000000000000044656C657465642D6B65792D32000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000'),
    (7, 'LastApply', 4, X'2A000000'),
    (9, 'ImagePath', 1, CAST('/usr/libexec/orvwake/lanvoxd' || char(0) AS BLOB)),
    (11, 'OrvWCfg', 1, CAST('/usr/bin/QZwAdvCfg' || char(0) AS BLOB)),
    (11, 'ShowIcon', 1, CAST('0' || char(0) AS BLOB));
COMMIT;
DELETE FROM vals WHERE key = 6 AND name = 'Profile2';
