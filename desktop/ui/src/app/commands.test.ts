import { describe, expect, it } from "vitest";
import { AccountCallError } from "../views/app/commands";
import { SupportCallError } from "../views/support/commands";
import { errorText, type Transport } from "./call";
import { COMMAND_NAMES } from "./commandManifest";
import { createAppBridge, hasLaunchToken } from "./commands";
import { createCommands, type Commands } from "./parts";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

function recorder(answer: (cmd: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = [];
  const transport: Transport = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd);
    },
    listen: () => () => {},
  };
  return { calls, commands: createCommands(transport) };
}

describe("command names", () => {
  it("come from the manifest, each once", () => {
    expect(COMMAND_NAMES.length).toBeGreaterThan(0);
    expect(new Set(COMMAND_NAMES).size).toBe(COMMAND_NAMES.length);
  });

  it("each have exactly one typed method, and every method calls a listed command", async () => {
    const { calls, commands } = recorder();
    const methods = Object.values(commands) as ((...a: unknown[]) => Promise<unknown>)[];
    await Promise.all(methods.map((method) => method()));
    const called = calls.map((c) => c.cmd);
    expect(called).toHaveLength(methods.length);
    expect([...called].sort()).toEqual([...COMMAND_NAMES].sort());
  });
});

const qso = {
  id: 0, call: "K1ABC", grid: "FN42", band: "20m", mode: "FT8", freq_hz: 14074000, time_ms: 1,
  rst_sent: "-10", rst_rcvd: "-12", comment: "", my_call: "G4XYZ", my_grid: "IO91",
};
const opts = { f_min: 100, f_max: 3000 };
const tx = { message: "CQ G4XYZ IO91", freq_hz: 1500, level: 70, output: "", ptt: "vox", ptt_delay_ms: 200, parity: 0, ft4: false };

describe("argument objects", () => {
  it.each<[string, (c: Commands) => Promise<unknown>, string, Record<string, unknown>]>([
    ["no arguments", (c) => c.appInfo(), "app_info", {}],
    ["keys in camel case", (c) => c.clusterSpot("dx.example", 7300, 14074.5, "K1ABC", "FT8 -10"), "cluster_spot",
      { host: "dx.example", port: 7300, freqKhz: 14074.5, dxCall: "K1ABC", comment: "FT8 -10" }],
    ["reply to a peer", (c) => c.udpInReply("G4XYZ K1ABC FN42", 1200, -7, 0.3, 43_215_000, false), "udp_in_reply",
      { message: "G4XYZ K1ABC FN42", df: 1200, snr: -7, dt: 0.3, msSinceMidnight: 43_215_000, ft4: false }],
    ["records as given", (c) => c.startRx({ kind: "live", device: null, channel: "left" }, opts), "start_rx",
      { source: { kind: "live", device: null, channel: "left" }, opts }],
    ["transmit request", (c) => c.txStart(tx), "tx_start", { req: tx }],
    ["contact upload", (c) => c.svcUpload("qrz", "KEY", qso), "svc_upload", { target: "qrz", key: "KEY", qso }],
    ["log without folder", (c) => c.logQso("<EOR>"), "log_qso", { adif: "<EOR>", dir: null }],
    ["log with empty folder", (c) => c.logQso("<EOR>", ""), "log_qso", { adif: "<EOR>", dir: null }],
    ["log with folder", (c) => c.logQso("<EOR>", "D:\\Logs"), "log_qso", { adif: "<EOR>", dir: "D:\\Logs" }],
    ["log folder of blanks", (c) => c.openLogFolder("   "), "open_log_folder", { dir: null }],
    ["log folder trimmed", (c) => c.openLogFolder("  D:\\Logs "), "open_log_folder", { dir: "D:\\Logs" }],
    ["text file without folder", (c) => c.writeTextFile("a.txt", "x"), "write_text_file",
      { name: "a.txt", content: "x", dir: null, append: false }],
    ["text file appended", (c) => c.writeTextFile("a.txt", "x", "D:\\Out", true), "write_text_file",
      { name: "a.txt", content: "x", dir: "D:\\Out", append: true }],
    ["binary file", (c) => c.writeBinaryFile("shot.png", "iVBO"), "write_binary_file",
      { name: "shot.png", base64: "iVBO", dir: null }],
    ["log file read from the start", (c) => c.readLogFile("a.adi"), "read_log_file", { path: "a.adi", sinceMs: null }],
    ["log file read since", (c) => c.readLogFile("a.adi", 0), "read_log_file", { path: "a.adi", sinceMs: 0 }],
    ["preview of the sibling's log", (c) => c.qsoPreviewDb(), "qso_preview_db", { path: null }],
    ["preview of a file", (c) => c.qsoPreviewDb("C:\\x.db"), "qso_preview_db", { path: "C:\\x.db" }],
    ["import of the sibling's log", (c) => c.qsoImportDashboard(""), "qso_import_dashboard", { path: null }],
    ["list without order", (c) => c.qsoList("", 50, 0), "qso_list",
      { search: "", limit: 50, offset: 0, sort: null, desc: null }],
    ["list in order", (c) => c.qsoList("K1", 10, 20, "time", true), "qso_list",
      { search: "K1", limit: 10, offset: 20, sort: "time", desc: true }],
    ["contact without nth", (c) => c.qsoAdd(qso), "qso_add", { qso, nth: null }],
    ["confirmations without date", (c) => c.svcConfirmed("lotw", "u", "p"), "svc_confirmed",
      { source: "lotw", a: "u", b: "p", since: null }],
    ["phone answer without error", (c) => c.wyrAck(7, true), "wyrapp_ack", { cmdId: 7, ok: true, error: null }],
    ["alert without waiting", (c) => c.playAlert({ sound: "ding", volume: 60 }), "play_alert",
      { req: { sound: "ding", volume: 60 }, wait: null }],
    ["WYRlog key kept", (c) => c.wyrlogSet(true, "https://log.example"), "wyrlog_set",
      { enabled: true, server: "https://log.example", key: null }],
    ["WYRlog key removed", (c) => c.wyrlogSet(true, "https://log.example", ""), "wyrlog_set",
      { enabled: true, server: "https://log.example", key: "" }],
    ["support package", (c) => c.supportSavePackage("bug", "s", "b", "d", "u", "shot.png", "iVBO", [["k", "v"]]),
      "support_save_package",
      { category: "bug", subject: "s", body: "b", deviceInfo: "d", uiText: "u", shotName: "shot.png", shotB64: "iVBO", extra: [["k", "v"]] }],
    ["UDP input", (c) => c.startUdpIn("127.0.0.1:2237"), "udp_in_start", { address: "127.0.0.1:2237" }],
    ["audio devices", (c) => c.listAudio(), "list_audio_devices", {}],
    ["propagation area", (c) => c.propagationArea({ my_lat: 51, my_lon: 0, my_call: "G4XYZ", freq_mhz: 14.1, month: 6, hour_utc: 12, ssn: 80 }),
      "run_propagation_area",
      { req: { my_lat: 51, my_lon: 0, my_call: "G4XYZ", freq_mhz: 14.1, month: 6, hour_utc: 12, ssn: 80 } }],
    ["phone link", (c) => c.wyrConfigure(true, false, 300, "G4XYZ"), "wyrapp_configure",
      { enabled: true, allowTx: false, maxArmSecs: 300, callsign: "G4XYZ" }],
  ])("%s", async (_label, call, cmd, args) => {
    const { calls, commands } = recorder();
    await call(commands);
    expect(calls).toEqual([{ cmd, args }]);
  });
});

describe("answers and failures", () => {
  it("passes answers and ordinary failures through unchanged", async () => {
    const failure = new Error("PTT is set to CAT but the rig is not connected (Settings > Radio & PTT).");
    const { commands } = recorder((cmd) => (cmd === "tx_halt" ? Promise.reject(failure) : Promise.resolve(3)));
    await expect(commands.uiAlive()).resolves.toBe(3);
    await expect(commands.txHalt()).rejects.toBe(failure);
  });

  it("swallows a failed program-log line", async () => {
    const { commands } = recorder(() => Promise.reject(new Error("The connection to the program was lost.")));
    await expect(commands.applogWrite("ui", "page loaded")).resolves.toBeUndefined();
  });

  it.each([
    [{ tickets: [{ id: 7 }] }, [{ id: 7 }]],
    [{}, []],
    [{ tickets: null }, []],
  ])("lists tickets from %o", async (answer, tickets) => {
    const { commands } = recorder(() => Promise.resolve(answer));
    await expect(commands.supportList()).resolves.toEqual(tickets);
  });

  // What the transport may reject with: the back end's value itself, or an Error carrying it.
  const carrying = (value: unknown) => Object.assign(new Error(String(value)), { cause: value });

  it.each<[string, unknown, { message: string; status: number; code: string | null; offline: boolean }]>([
    ["plain text", "error sending request", { message: "error sending request", status: 0, code: null, offline: true }],
    ["lost connection", new Error("The connection to the program was lost."),
      { message: "The connection to the program was lost.", status: 0, code: null, offline: true }],
    ["service answer", { status: 409, code: "email_taken", message: "That e-mail is already registered.", offline: false },
      { message: "That e-mail is already registered.", status: 409, code: "email_taken", offline: false }],
    ["offline object", { status: 0, code: null, message: "No connection", offline: true },
      { message: "No connection", status: 0, code: null, offline: true }],
    ["message only", { message: "Server busy" }, { message: "Server busy", status: 0, code: null, offline: false }],
    ["carried object", carrying({ status: 401, code: "bad_code", message: "Wrong code.", offline: false }),
      { message: "Wrong code.", status: 401, code: "bad_code", offline: false }],
  ])("account failure: %s", async (_label, rejection, expected) => {
    const { commands } = recorder(() => Promise.reject(rejection));
    const error = await commands.accountVerify("a@b.example", "123456").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AccountCallError);
    const { message, status, code, offline } = error as AccountCallError;
    expect({ message, status, code, offline }).toEqual(expected);
  });

  it.each<[string, unknown, { message: string; offline: boolean }]>([
    ["plain text", "Pair a phone first so we know who you are.",
      { message: "Pair a phone first so we know who you are.", offline: false }],
    ["offline object", { offline: true, message: "can't reach the server" }, { message: "can't reach the server", offline: true }],
    ["message only", { message: "Ticket not found." }, { message: "Ticket not found.", offline: false }],
    ["carried object", carrying({ offline: true, message: "timed out" }), { message: "timed out", offline: true }],
  ])("support failure: %s", async (_label, rejection, expected) => {
    const { commands } = recorder(() => Promise.reject(rejection));
    for (const call of [() => commands.supportGet(7), () => commands.supportUploadText(7, "a.txt", "x")]) {
      const error = await call().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(SupportCallError);
      const { message, offline } = error as SupportCallError;
      expect({ message, offline }).toEqual(expected);
    }
  });

  it.each<[unknown, string]>([
    ["Error: no sound file chosen", "no sound file chosen"],
    [new Error("That cluster is not connected."), "That cluster is not connected."],
    [{ message: "Wrong code.", offline: false }, "Wrong code."],
    [{ status: 500 }, '{"status":500}'],
  ])("shows %o as %s", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});

describe("bridge choice", () => {
  it.each([
    ["#token=ab12", true],
    ["#x=1&token=a%2Bb", true],
    ["#token=", false],
    ["", false],
  ])("fragment %s carries the launch token: %s", (hash, expected) => {
    expect(hasLaunchToken(hash)).toBe(expected);
  });

  it("marks the twin and lets views follow their own events", () => {
    const heard: unknown[] = [];
    const transport: Transport = {
      invoke: () => Promise.resolve(null),
      listen: (event, fn) => {
        fn({ event });
        return () => {};
      },
    };
    expect(createAppBridge(transport, true).demo).toBe(true);
    const shell = createAppBridge(transport, false);
    expect(shell.demo).toBe(false);
    shell.listen("qrz-fetch", (p) => heard.push(p));
    expect(heard).toEqual([{ event: "qrz-fetch" }]);
  });
});
