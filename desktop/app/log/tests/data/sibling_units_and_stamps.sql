-- Frequencies in Hz, kHz and MHz, and times as Unix seconds and milliseconds in one column.
CREATE TABLE "my ""odd"" log" (Call TEXT, Freq_Hz, ts);
INSERT INTO "my ""odd"" log" VALUES
  ('HZ', 14074000, 1705321496),
  ('KHZ', 14074, 1705321496000),
  ('MHZ', '14.074', '2024-01-15 12:34'),
  ('NOFREQ', 'abc', '2024-01-15'),
  ('NOTIME', NULL, 'soon');
