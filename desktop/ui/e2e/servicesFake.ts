// The online services as one local HTTPS server under a CA made for the test: QRZ's Logbook API
// that pages a book of records by log id and takes inserts, QRZ's XML service that logs in and
// knows a few calls, and PSK Reporter's query of who heard a call. It counts logins and keeps
// every insert and every PSK query.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

/** A reception report, its time counted back from when it is asked for. */
export interface PskReportRow {
  /** Left out: a report the reader must drop. */
  receiver?: string;
  locator: string;
  freqHz: number;
  ageS: number;
  mode: string;
  snr?: number;
}

export interface ServicesFakeOptions {
  /** The QRZ logbook's size. */
  records?: number;
  pskReports?: PskReportRow[];
}

export interface ServicesFake {
  port: number;
  caFile: string;
  /** Log ids of the book, oldest first. */
  book: number[];
  inserted: string[];
  logins: number;
  /** Each PSK query as "{senderCallsign} {flowStartSeconds}". */
  pskQueries: string[];
  close(): Promise<void>;
}

const PAGE = 250;
const KEY = "GOODKEY";

export const bookRecord = (id: number) => {
  const i = id - 5000;
  const call = `K${i % 10}Q${String.fromCharCode(65 + (i % 26))}${String.fromCharCode(65 + (Math.floor(i / 26) % 26))}`;
  const t = new Date(Date.UTC(2024, 0, 1) + i * 3_600_000).toISOString();
  const date = t.slice(0, 10).replace(/-/g, "");
  const time = t.slice(11, 16).replace(":", "");
  const logid = String(id);
  return `<call:${call.length}>${call}<band:3>20m<mode:3>FT8<qso_date:8>${date}<time_on:4>${time}<gridsquare:4>FN42<app_qrzlog_logid:${logid.length}>${logid}<eor>\n`;
};

const G4ABC =
  "<call>G4ABC</call><fname>Ann</fname><name>O'Brien</name><addr2>Leeds</addr2><country>England</country>" +
  "<grid>IO93fs</grid><lat>53.8</lat><lon>-1.55</lon>";

function form(body: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const pair of body.split("&")) {
    const eq = pair.indexOf("=");
    if (eq > 0) out.set(pair.slice(0, eq), decodeURIComponent(pair.slice(eq + 1).replace(/\+/g, " ")));
  }
  return out;
}

// PSK Reporter's answer: the reports inside the window asked for, as attributes of one element each.
function pskAnswer(rows: readonly PskReportRow[], call: string, sinceS: number): string {
  const now = Math.floor(Date.now() / 1000);
  const reports = rows
    .filter((r) => r.ageS <= sinceS)
    .map((r) => {
      const attrs: [string, string | number | undefined][] = [
        ["receiverCallsign", r.receiver], ["receiverLocator", r.locator], ["senderCallsign", call], ["frequency", r.freqHz],
        ["flowStartSeconds", now - r.ageS], ["mode", r.mode], ["isSender", 1], ["sNR", r.snr],
      ];
      return `<receptionReport ${attrs.filter(([, v]) => v !== undefined).map(([k, v]) => `${k}="${v}"`).join(" ")} />`;
    });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<receptionReports currentSeconds="${now}">\n<lastSequenceNumber value="1"/>\n${reports.join("\n")}\n</receptionReports>\n`;
}

/** A new folder with a CA made for the test ("ca.pem") and a loopback site it signed ("site.pem", "site.key"). */
export function testCertificates(prefix: string): string {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  writeFileSync(join(folder, "site.ext"), "subjectAltName=IP:127.0.0.1\n");
  const run = (...args: string[]) => execFileSync("openssl", args, { cwd: folder, stdio: "ignore" });
  run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=WYR e2e CA", "-keyout", "ca.key", "-out", "ca.pem");
  run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "site.key", "-out", "site.csr");
  run("x509", "-req", "-in", "site.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "1", "-extfile", "site.ext", "-out", "site.pem");
  return folder;
}

export async function startServicesFake({ records = 0, pskReports = [] }: ServicesFakeOptions): Promise<ServicesFake> {
  const folder = testCertificates("wyr-e2e-services-");

  const fake: ServicesFake = {
    port: 0,
    caFile: join(folder, "ca.pem"),
    book: Array.from({ length: records }, (_, i) => 5000 + i),
    inserted: [],
    logins: 0,
    pskQueries: [],
    close: () => new Promise<void>((done) => server.close(() => (rmSync(folder, { recursive: true, force: true }), done()))),
  };
  let session = "";

  const logbook = (f: Map<string, string>): string => {
    if (f.get("KEY") !== KEY) return "RESULT=AUTH&REASON=invalid api key";
    const action = f.get("ACTION");
    if (action === "STATUS") return `RESULT=OK&COUNT=${fake.book.length}`;
    if (action === "INSERT") {
      fake.inserted.push(f.get("ADIF") ?? "");
      fake.book.push(fake.book[fake.book.length - 1] + 1);
      return `RESULT=OK&LOGID=${fake.book[fake.book.length - 1]}&COUNT=1`;
    }
    if (action !== "FETCH") return "RESULT=FAIL&REASON=unknown action";
    const after = Number((f.get("OPTION") ?? "AFTERLOGID:0").split("AFTERLOGID:")[1]);
    const ids = fake.book.filter((id) => id > after).slice(0, f.has("OPTION") ? PAGE : undefined);
    if (ids.length === 0) return "RESULT=FAIL&REASON=no log entries found&COUNT=0";
    return `RESULT=OK&COUNT=${ids.length}&ADIF=<adif_ver:5>3.1.0<eoh>\n${ids.map(bookRecord).join("")}`;
  };

  const xml = (q: URLSearchParams): string => {
    const wrap = (inner: string) => `<?xml version="1.0" ?>\n<QRZDatabase version="1.34">${inner}</QRZDatabase>`;
    if (q.has("username")) {
      fake.logins++;
      if (q.get("username") !== "G4ABC" || q.get("password") !== "secret") return wrap("<Session><Error>Username/password incorrect</Error></Session>");
      session = `key${fake.logins}`;
      return wrap(`<Session><Key>${session}</Key></Session>`);
    }
    if (q.get("s") !== session) return wrap("<Session><Error>Session Timeout</Error></Session>");
    const call = q.get("callsign") ?? "";
    const image = `<image>https://127.0.0.1:${fake.port}/photo.svg</image>`;
    if (call === "G4ABC") return wrap(`<Callsign>${G4ABC}${image}</Callsign><Session><Key>${session}</Key></Session>`);
    if (call === "W1AW") return wrap("<Callsign><call>W1AW</call></Callsign>");
    return wrap(`<Session><Error>Not found: ${call}</Error></Session>`);
  };

  const server: Server = createServer({ cert: readFileSync(join(folder, "site.pem")), key: readFileSync(join(folder, "site.key")) }, (req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const url = new URL(req.url ?? "/", "https://127.0.0.1");
      let answer: string | null = null;
      if (url.pathname === "/api" && req.method === "POST") answer = logbook(form(body));
      else if (url.pathname === "/xml/current/") answer = xml(url.searchParams);
      else if (url.pathname === "/query" && req.method === "GET") {
        const call = url.searchParams.get("senderCallsign") ?? "";
        const since = url.searchParams.get("flowStartSeconds") ?? "";
        fake.pskQueries.push(`${call} ${since}`);
        answer = pskAnswer(pskReports, call, -Number(since));
      }
      if (answer === null) res.writeHead(404).end();
      else res.writeHead(200, { "Content-Type": "text/plain" }).end(answer);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  fake.port = (server.address() as { port: number }).port;
  return fake;
}
