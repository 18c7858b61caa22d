// Who a callsign is: the lookup services that are switched on (WYRlog, the QRZ XML service) asked
// in the operator's order, their answers made one shape and remembered for the run. A service
// that fails does not stop the other; only when none answers is its failure the result.

import { errorText, type JsonObject } from "../../app/call";
import { CommandError, isNotBuilt } from "../../app/commandError";
import type { ServicesSettings } from "./settings";
import { QRZ_NAME, qrzPage } from "./links";

export interface LookupInfo {
  call: string;
  name: string | null;
  address: string | null;
  country: string | null;
  grid: string | null;
  lat: number | null;
  lon: number | null;
  image_url: string | null;
  source: string;
  page: string;
  extra: string[];
}

export interface LookupBridge {
  svcQrzLookup(username: string, password: string, call: string): Promise<JsonObject>;
  wyrlogLookup(call: string): Promise<JsonObject | null>;
  wyrlogStatus(): Promise<{ server: string }>;
}

/** The WYRlog server when its status cannot be read. */
export const WYRLOG_DEFAULT_SERVER = "https://wyrlog.com";

/** Calls remembered, so that a long evening cannot grow the page without end. */
export const LOOKUP_CACHE_CALLS = 1000;

const NOT_FOUND = Symbol("not found");

const textOr = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const numberOr = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
/** A text or a number as text; null for anything else or an empty text. */
const shownOr = (v: unknown): string | null => (typeof v === "number" && Number.isFinite(v) ? String(v) : textOr(v));

export const qrzLoginFilled = (sv: ServicesSettings) => sv.qrz_user.trim() !== "" && sv.qrz_pass !== "";
const qrzOn = (sv: ServicesSettings) => sv.qrz_lookup && qrzLoginFilled(sv);

/** Whether any lookup service is switched on and can be asked. */
export const lookupsOn = (sv: ServicesSettings) => sv.wyrlog_lookup || qrzOn(sv);

export function lookupCacheKey(call: string, sv: ServicesSettings): string {
  return [call, sv.wyrlog_lookup ? 1 : 0, qrzOn(sv) ? 1 : 0, sv.lookup_first].join("|");
}

function wyrlogExtra(r: JsonObject): string[] {
  const extra: string[] = [];
  const licence = textOr(r.licence_class);
  const year = shownOr(r.licence_year);
  if (licence) extra.push(`Licence ${licence}${year ? ` (${year})` : ""}`);
  const qsl = textOr(r.qsl);
  if (qsl) extra.push(`QSL ${qsl}`);
  const member = shownOr(r.member_no);
  if (member) {
    const since = textOr(r.member_since);
    extra.push(`WYRlog member ${member}${since ? ` since ${since}` : ""}`);
  }
  const awards = numberOr(r.awards);
  if (awards !== null) extra.push(`${awards} award${awards === 1 ? "" : "s"}`);
  return extra;
}

async function fromWyrlog(bridge: LookupBridge, call: string): Promise<LookupInfo | null> {
  const r = await bridge.wyrlogLookup(call);
  if (!r) return null;
  const server = await bridge.wyrlogStatus().then(
    (s) => s.server,
    () => WYRLOG_DEFAULT_SERVER,
  );
  const lines = Array.isArray(r.address) ? r.address.filter((l): l is string => typeof l === "string" && l !== "") : [];
  return {
    call: textOr(r.call) ?? call,
    name: textOr(r.name),
    address: lines.length > 0 ? lines.join(", ") : textOr(r.city),
    country: textOr(r.country),
    grid: textOr(r.grid),
    lat: null,
    lon: null,
    image_url: null,
    source: "WYRlog",
    page: textOr(r.profile) ?? `${server}/lookup/?cs=${encodeURIComponent(call)}`,
    extra: wyrlogExtra(r),
  };
}

// QRZ says "not found" as a failure of its own kind: that is no answer, not a failure.
async function fromQrz(bridge: LookupBridge, sv: ServicesSettings, call: string): Promise<LookupInfo | null> {
  const r = await bridge.svcQrzLookup(sv.qrz_user.trim(), sv.qrz_pass, call).catch((err: unknown) => {
    if (err instanceof CommandError && err.code === "not_found") return null;
    throw err;
  });
  if (!r) return null;
  const image = textOr(r.image_url);
  return {
    call: textOr(r.call) ?? call,
    name: textOr(r.name),
    address: textOr(r.address),
    country: textOr(r.country),
    grid: textOr(r.grid),
    lat: numberOr(r.lat),
    lon: numberOr(r.lon),
    // Only a photo served over https is shown: the page loads nothing in the clear.
    image_url: image && image.startsWith("https://") ? image : null,
    source: QRZ_NAME,
    page: qrzPage(call),
    extra: [],
  };
}

export type LookupCallsign = (call: string) => Promise<LookupInfo | null>;

/** The lookup with its cache for the run: a record, null when no service knows the call, or a
 *  rejection with the last failure when none answered. */
export function createLookup(bridge: LookupBridge, settings: () => ServicesSettings): LookupCallsign {
  const cache = new Map<string, LookupInfo | typeof NOT_FOUND>();
  const remember = (key: string, value: LookupInfo | typeof NOT_FOUND) => {
    if (cache.size >= LOOKUP_CACHE_CALLS) cache.delete(cache.keys().next().value as string);
    cache.set(key, value);
  };
  return async (call) => {
    const sv = settings();
    const key = lookupCacheKey(call, sv);
    const cached = cache.get(key);
    if (cached !== undefined) return cached === NOT_FOUND ? null : cached;
    const sources: (() => Promise<LookupInfo | null>)[] = [];
    if (sv.wyrlog_lookup) sources.push(() => fromWyrlog(bridge, call));
    if (qrzOn(sv)) sources.push(() => fromQrz(bridge, sv, call));
    if (sv.lookup_first === "qrz") sources.reverse();
    let failure: string | null = null;
    for (const ask of sources) {
      try {
        const found = await ask();
        if (found) {
          remember(key, found);
          return found;
        }
      } catch (err) {
        // A service this version does not have yet is passed over, as if switched off.
        if (!isNotBuilt(err)) failure = errorText(err);
      }
    }
    if (failure !== null) throw new Error(failure);
    remember(key, NOT_FOUND);
    return null;
  };
}
