-- A date column with too few digits falls back to the date-and-time column, then to itself.
CREATE TABLE qsos (call TEXT, date TEXT, time TEXT, datetime TEXT);
INSERT INTO qsos VALUES
  ('SHORT', '2024-1-5', '0930', '2024-01-15 12:34'),
  ('NEITHER', '2024-1-5', '0930', NULL),
  ('NOTIME', '20240115', '9', NULL);
