import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BUILT, testStore } from "../../app/testPage";
import { SERVICES_SETTINGS } from "./settings";
import { currentStatus, loginSig, serviceRowsAfterCluster, serviceRowsBeforeCluster, servicesPillText, testButtonState, type HealthInputs } from "./serviceStatus";

const T = Date.UTC(2024, 4, 6, 12, 0);
const services = (over: Partial<HealthInputs["services"]> = {}) => ({ ...SERVICES_SETTINGS.services.defaults, ...over });
const inputs = (over: Partial<HealthInputs> = {}): HealthInputs => ({ services: services(), statuses: {}, confirmSync: null, psk: null, solar: null, now: T, ...over });
const row = (rows: { label: string; tone: string; text: string }[], label: string) => rows.find((r) => r.label === label);

describe("a login test's answer", () => {
  it("belongs to the login it was made with: trimmed first value, second as typed", () => {
    const statuses = { qrzxml: { sig: loginSig(" g4abc ", "pw "), ok: true, msg: "Logged in", at: T } };
    expect(currentStatus(statuses, "qrzxml", "g4abc", "pw ")).toBeDefined();
    expect(currentStatus(statuses, "qrzxml", "g4abc", "pw")).toBeUndefined();
    expect(currentStatus(statuses, "qrzxml", "g4abd", "pw ")).toBeUndefined();
    expect(loginSig("a", "b")).not.toBe(loginSig("a\u0000b", ""));
  });

  it.each([
    [undefined, false, "idle"],
    [undefined, true, "testing"],
    [{ ok: true }, false, "ok"],
    [{ ok: false }, false, "failed"],
    [{ ok: false }, true, "testing"],
  ] as const)("status %o while testing %s shows the button %s", (status, testing, state) => {
    expect(testButtonState(status && { sig: "", msg: "", at: 0, ...status }, testing)).toBe(state);
  });
});

describe("the services' health rows", () => {
  it.each([
    [{}, "QRZ lookup", "neutral", "No login saved"],
    [{ qrz_user: "G4ABC", qrz_pass: "pw" }, "QRZ lookup", "ok", "On for G4ABC"],
    [{ qrz_user: "G4ABC", qrz_pass: "pw", qrz_lookup: false }, "QRZ lookup", "neutral", "Set up but switched off"],
    [{ qrz_user: "G4ABC", qrz_pass: "" }, "QRZ lookup", "neutral", "No login saved"],
    [{}, "QRZ Logbook", "neutral", "No API key"],
    [{ qrz_key: "K", qrz_upload: true }, "QRZ Logbook", "ok", "Uploading each QSO"],
    [{ qrz_key: "K" }, "QRZ Logbook", "neutral", "Key saved, auto upload off"],
    [{}, "QSL Master", "neutral", "No key"],
    [{ lotw_user: "u", lotw_pass: "p" }, "LoTW", "warn", "Not checked yet this session"],
    [{}, "eQSL", "neutral", "No login saved"],
  ] as const)("%o gives %s %s %s", (over, label, tone, text) => {
    expect(row(serviceRowsBeforeCluster(inputs({ services: services(over) })), label)).toEqual({ label, tone, text });
  });

  it("shows the confirmation sync and a matching test answer over the default", () => {
    const sv = services({ lotw_user: "u", lotw_pass: "p", eqsl_user: "E", eqsl_pass: "q", qrz_key: "K" });
    const sync = { at: T - 120_000, busy: false, counts: { lotw: 12 }, errors: { eqsl: "Bad password" } };
    const rows = serviceRowsBeforeCluster(inputs({ services: sv, confirmSync: sync, statuses: { qrz: { sig: loginSig("K", ""), ok: false, msg: "bad key", at: T } } }));
    expect(row(rows, "LoTW")).toMatchObject({ tone: "ok", text: "12 confirmations · 2 min ago" });
    expect(row(rows, "eQSL")).toMatchObject({ tone: "bad", text: "Bad password" });
    expect(row(rows, "QRZ Logbook")).toMatchObject({ tone: "bad", text: "bad key" });
    expect(row(serviceRowsBeforeCluster(inputs({ services: sv, confirmSync: { ...sync, busy: true } })), "LoTW")).toMatchObject({ tone: "warn", text: "Checking…" });
    // An edited key hides the old answer.
    const edited = serviceRowsBeforeCluster(inputs({ services: { ...sv, qrz_key: "K2" }, statuses: { qrz: { sig: loginSig("K", ""), ok: false, msg: "bad key", at: T } } }));
    expect(row(edited, "QRZ Logbook")).toMatchObject({ tone: "neutral", text: "Key saved, auto upload off" });
  });

  it("reads PSK Reporter and the solar data", () => {
    const solar = { updated: "", flux: 142, a_index: 5, k_index: 2, sunspots: 90, bands: [] };
    const psk = { at: T - 30_000, sinceS: 3600, reports: [{}, {}], error: null };
    expect(serviceRowsAfterCluster(inputs({ psk, solar }))).toEqual([
      { label: "PSK Reporter", tone: "ok", text: "2 reports · 30 s ago" },
      { label: "Solar data", tone: "ok", text: "SFI 142 · K 2" },
    ]);
    expect(serviceRowsAfterCluster(inputs({ services: services({ psk_on: false }), psk }))[0].text).toBe("Off");
    expect(serviceRowsAfterCluster(inputs())[0].text).toBe("Not asked yet");
    expect(serviceRowsAfterCluster(inputs({ psk: { ...psk, error: "Set your callsign in Settings first." } }))[0]).toMatchObject({ tone: "bad" });
    expect(serviceRowsAfterCluster(inputs({ solar: { ...solar, flux: null } }))[1]).toMatchObject({ tone: "warn", text: "No data yet" });
  });

  it("counts the bad rows on the pill", () => {
    expect(servicesPillText([{ tone: "ok" }])).toBe("Services");
    expect(servicesPillText([{ tone: "bad" }, { tone: "ok" }])).toBe("Services · 1 problem");
    expect(servicesPillText([{ tone: "bad" }, { tone: "bad" }])).toBe("Services · 2 problems");
  });
});

describe("the services' actions", () => {
  beforeEach(() => vi.useFakeTimers({ now: T }));
  afterEach(() => vi.useRealTimers());

  it("keep a test's answer with its login, and trim only the first value sent", async () => {
    const t = testStore({ ...BUILT, svc_test: (a: Record<string, unknown>) => (a.b === "right" ? "Logged in as G4ABC" : new Error("Error: QRZ login failed: wrong")) });
    expect(await t.actions.testService("qrzxml", " G4ABC ", "right")).toBe(true);
    expect(t.fake.calls.at(-1)).toEqual(["svc_test", { service: "qrzxml", a: "G4ABC", b: "right" }]);
    expect(t.store.get().svcStatus.qrzxml).toMatchObject({ sig: loginSig("G4ABC", "right"), ok: true, msg: "Logged in as G4ABC" });
    expect(await t.actions.testService("qrzxml", "G4ABC", "wrong")).toBe(false);
    expect(t.store.get().svcStatus.qrzxml).toMatchObject({ ok: false, msg: "QRZ login failed: wrong" });
  });

  it("ask PSK Reporter at most every 4 minutes for a window, again at once after a failure or for a wider window", async () => {
    let fail = false;
    const t = testStore({ ...BUILT, svc_psk: () => (fail ? new Error("Error: busy") : [{ receiver: "K1AB" }]) });
    t.actions.changeSettings((d) => void (d.station.call = " G4ABC "));
    const asked = () => t.fake.calls.filter(([c]) => c === "svc_psk").map(([, a]) => a.sinceS);
    await t.actions.fetchPsk(15);
    await t.actions.fetchPsk(60);
    expect(asked()).toEqual([3600]);
    expect(t.fake.calls.find(([c]) => c === "svc_psk")![1].call).toBe("G4ABC");
    await t.actions.fetchPsk(1440);
    expect(asked()).toEqual([3600, 86400]);
    await t.actions.fetchPsk(60);
    expect(asked()).toEqual([3600, 86400]);
    vi.setSystemTime(T + 4 * 60_000);
    fail = true;
    await t.actions.fetchPsk(1440);
    expect(t.store.get().psk).toMatchObject({ error: "busy", reports: [{ receiver: "K1AB" }] });
    await t.actions.fetchPsk(1440);
    expect(asked()).toEqual([3600, 86400, 86400, 86400]);
    t.actions.changeSettings((d) => void (d.services.psk_on = false));
    await t.actions.fetchPsk(1440);
    expect(asked()).toHaveLength(4);
  });

  it("check every service that is set up, then PSK Reporter afresh", async () => {
    const t = testStore({ ...BUILT, svc_test: "ok", svc_psk: [], cluster_connect: null });
    t.actions.changeSettings((d) => {
      d.services.qrz_key = "K";
      d.services.lotw_user = "u";
      d.services.lotw_pass = "p";
      d.services.eqsl_user = "E";
    });
    t.store.set({ psk: { at: T, sinceS: 3600, reports: [], error: null } });
    await t.actions.checkServices();
    expect(t.fake.calls.filter(([c]) => c === "svc_test").map(([, a]) => a.service)).toEqual(["qrz", "lotw"]);
    expect(t.fake.names()).toContain("svc_psk");
  });
});
