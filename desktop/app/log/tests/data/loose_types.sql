-- A log whose table another program made without type rules: a real frequency, NULL
-- reports and a comment, upper-case column names, and two rows that cannot be contacts.
CREATE TABLE qso_log (id INTEGER PRIMARY KEY, CALL, GRID, BAND, MODE, FREQ_HZ, TIME_MS, RST_SENT, RST_RCVD, COMMENT);
INSERT INTO qso_log VALUES
  (1, 'REAL', 'FN42', '20m', 'FT8', 14074000.0, 1000, NULL, NULL, NULL),
  (2, 'NOTIME', 'FN42', '20m', 'FT8', 14074000, NULL, '-1', '-2', ''),
  (3, X'4b31', 'FN42', '20m', 'FT8', 14074000, 2000, '-1', '-2', ''),
  (4, 'FINE', 'FN42', '20m', 'FT8', 14074000, 3000, '-1', '-2', 'ok');
