-- A "contacts" table with a call column and a later "qso_log": the one named like QSO is read.
CREATE TABLE contacts (CallSign TEXT, Band TEXT);
INSERT INTO contacts VALUES ('WRONG', '80m');
CREATE TABLE qso_log (id INTEGER PRIMARY KEY, call TEXT, band TEXT, mode TEXT, qso_date TEXT, time_on TEXT, grid TEXT);
INSERT INTO qso_log (call, band, mode, qso_date, time_on, grid) VALUES
  ('  K1ABC ', '20m', 'FT8', '20240115', '0930', 'FN42'),
  ('   ', '20m', 'FT8', '20240115', '0930', 'FN42'),
  ('ÖH2ÄB', ' 40m ', NULL, '2024-01-15', '12:34:56', NULL);
