-- The program's layout before the comment and own-station columns, rows out of time order.
CREATE TABLE qso_log (id INTEGER PRIMARY KEY AUTOINCREMENT, call TEXT NOT NULL, grid TEXT NOT NULL,
  band TEXT NOT NULL, mode TEXT NOT NULL, freq_hz INTEGER NOT NULL, time_ms INTEGER NOT NULL,
  rst_sent TEXT NOT NULL, rst_rcvd TEXT NOT NULL);
INSERT INTO qso_log (call, grid, band, mode, freq_hz, time_ms, rst_sent, rst_rcvd) VALUES
  ('LATE', 'FN42', '20m', 'FT8', 14074000, 3000, '-1', '-2'),
  ('FIRST', 'FN42', '20m', 'FT8', 14074000, 1000, '-1', '-2'),
  ('SAME_B', 'FN42', '20m', 'FT8', 14074000, 2000, '-1', '-2'),
  ('SAME_A', 'FN42', '20m', 'FT8', 14074000, 2000, '-1', '-2');
CREATE TABLE wyr_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO wyr_meta VALUES ('schema', '7');
