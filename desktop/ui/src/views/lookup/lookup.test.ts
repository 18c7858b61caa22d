import { describe, expect, it } from "vitest";
import { CommandError } from "../../app/commandError";
import { createLookup, lookupCacheKey, LOOKUP_CACHE_CALLS, type LookupBridge } from "./lookup";
import { SERVICES_SETTINGS, type ServicesSettings } from "./settings";

const QRZ_G4ABC = { call: "G4ABC", name: "Ann O'Brien", address: "Leeds, England", country: "England", grid: "IO93", lat: 53.8, lon: -1.5, image_url: "https://cdn.example/a.jpg" };
const WYR_G4ABC = { call: "G4ABC", name: "Ann", address: ["1 Main St", "Leeds"], country: "England", grid: "IO93", licence_class: "Full", licence_year: 1990, qsl: "direct", member_no: 12, member_since: "2023-01-01", awards: 1 };

type Script = Partial<Record<"qrz" | "wyrlog", (call: string) => unknown>>;

function lookupWith(script: Script, over: Partial<ServicesSettings> = {}) {
  const asked: string[] = [];
  const answer = (name: "qrz" | "wyrlog", call: string) => {
    asked.push(`${name} ${call}`);
    const fallback = name === "qrz" ? new CommandError(`${call} was not found on QRZ`, "not_found") : null;
    const value = script[name] ? script[name](call) : fallback;
    return value instanceof Error ? Promise.reject(value) : Promise.resolve(value);
  };
  const bridge: LookupBridge = {
    svcQrzLookup: (_u, _p, call) => answer("qrz", call) as never,
    wyrlogLookup: (call) => answer("wyrlog", call) as never,
    wyrlogStatus: () => Promise.resolve({ server: "https://log.example" }),
  };
  let sv: ServicesSettings = { ...SERVICES_SETTINGS.services.defaults, qrz_user: " g4abc ", qrz_pass: "pw", ...over };
  const lookup = createLookup(bridge, () => sv);
  return { lookup, asked, change: (o: Partial<ServicesSettings>) => void (sv = { ...sv, ...o }) };
}

describe("lookup_callsign", () => {
  it.each([
    ["WYRlog first, it knows the call", {}, { wyrlog: () => WYR_G4ABC, qrz: () => QRZ_G4ABC }, ["wyrlog G4ABC"], "WYRlog"],
    ["QRZ first", { lookup_first: "qrz" }, { wyrlog: () => WYR_G4ABC, qrz: () => QRZ_G4ABC }, ["qrz G4ABC"], "QRZ.com"],
    ["WYRlog has nothing", {}, { qrz: () => QRZ_G4ABC }, ["wyrlog G4ABC", "qrz G4ABC"], "QRZ.com"],
    ["WYRlog fails, QRZ finds it", {}, { wyrlog: () => new Error("Error: down"), qrz: () => QRZ_G4ABC }, ["wyrlog G4ABC", "qrz G4ABC"], "QRZ.com"],
    ["QRZ first without a login asks only WYRlog", { lookup_first: "qrz", qrz_pass: "" }, { wyrlog: () => WYR_G4ABC }, ["wyrlog G4ABC"], "WYRlog"],
    ["QRZ lookup off", { qrz_lookup: false }, { qrz: () => QRZ_G4ABC }, ["wyrlog G4ABC"], null],
  ] as const)("%s", async (_name, over, script, asked, source) => {
    const t = lookupWith(script, over);
    const got = await t.lookup("G4ABC");
    expect(t.asked).toEqual(asked);
    expect(got?.source ?? null).toBe(source);
  });

  it("makes one shape of either answer", async () => {
    const wyr = await lookupWith({ wyrlog: () => WYR_G4ABC }).lookup("G4ABC");
    expect(wyr).toEqual({
      call: "G4ABC", name: "Ann", address: "1 Main St, Leeds", country: "England", grid: "IO93", lat: null, lon: null, image_url: null,
      source: "WYRlog", page: "https://log.example/lookup/?cs=G4ABC",
      extra: ["Licence Full (1990)", "QSL direct", "WYRlog member 12 since 2023-01-01", "1 award"],
    });
    const qrz = await lookupWith({ qrz: () => ({ ...QRZ_G4ABC, image_url: "http://cdn.example/a.jpg" }) }, { wyrlog_lookup: false }).lookup("G4ABC/P");
    expect(qrz).toMatchObject({ lat: 53.8, image_url: null, page: "https://www.qrz.com/db/G4ABC%2FP", extra: [] });
  });

  it("remembers answers and not-found until a lookup setting changes, never failures", async () => {
    let fail = true;
    const t = lookupWith({ wyrlog: () => (fail ? new Error("Error: down") : null) }, { qrz_lookup: false });
    await expect(t.lookup("K1AB")).rejects.toThrow("down");
    fail = false;
    expect(await t.lookup("K1AB")).toBeNull();
    expect(await t.lookup("K1AB")).toBeNull();
    expect(t.asked).toEqual(["wyrlog K1AB", "wyrlog K1AB"]);
    t.change({ lookup_first: "qrz" });
    await t.lookup("K1AB");
    expect(t.asked).toHaveLength(3);
    expect(lookupCacheKey("K1AB", { ...SERVICES_SETTINGS.services.defaults, qrz_user: "x", qrz_pass: "y" })).toBe("K1AB|1|1|wyrlog");
    expect(lookupCacheKey("K1AB", { ...SERVICES_SETTINGS.services.defaults, lookup_first: "qrz" })).toBe("K1AB|1|0|qrz");
  });

  it("passes over a service this version does not have", async () => {
    const notBuilt = () => new CommandError("The feature of wyrlog_lookup is not available yet in this version.", "not_built");
    expect(await lookupWith({ wyrlog: notBuilt }).lookup("K1AB")).toBeNull();
  });

  it("keeps at most its number of calls", async () => {
    const t = lookupWith({ wyrlog: (call) => ({ ...WYR_G4ABC, call }) }, { qrz_lookup: false });
    for (let i = 0; i <= LOOKUP_CACHE_CALLS; i++) await t.lookup(`K${i}`);
    await t.lookup(`K${LOOKUP_CACHE_CALLS}`);
    await t.lookup("K0");
    expect(t.asked).toHaveLength(LOOKUP_CACHE_CALLS + 2);
  });
});
