-- Neither table is named like QSO: the first one with a call column is read.
CREATE TABLE settings (key TEXT, value TEXT);
CREATE TABLE a (call TEXT);
INSERT INTO a VALUES ('FROM_A');
CREATE TABLE b (dx_call TEXT);
INSERT INTO b VALUES ('FROM_B');
