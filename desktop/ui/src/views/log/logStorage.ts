// The worked lists and the recent contacts in the page's storage, under the "qv." keys earlier
// versions wrote. The program keeps a copy of each in its own configuration file, so a cleared
// browser storage loses nothing.

export const STORED = {
  log: "qv.qsolog",
  dxccBands: "qv.dxccbands",
  workedGrids: "qv.workedgrids",
  confirmed: "qv.confirmed",
  confirmedStates: "qv.confirmedStates",
} as const;

export type StoredKey = (typeof STORED)[keyof typeof STORED];

/** Written by earlier versions; removed at every start and by the reset. */
export const LEGACY_WORKED_KEY = "qv.worked";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored value when it is valid JSON of the expected kind, else the fallback. */
export function readStored<T>(key: string, fallback: T): T {
  try {
    const text = storage()?.getItem(key);
    if (text == null) return fallback;
    const value: unknown = JSON.parse(text);
    return sameKind(value, fallback) ? (value as T) : fallback;
  } catch {
    return fallback;
  }
}

function sameKind(value: unknown, fallback: unknown): boolean {
  if (Array.isArray(fallback)) return Array.isArray(value);
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Whether the key holds anything at all. */
export function isStored(key: string): boolean {
  try {
    return storage()?.getItem(key) != null;
  } catch {
    return false;
  }
}

/** Writes the value; answers the failure's text, or null. */
export function writeStored(key: string, value: unknown): string | null {
  try {
    const s = storage();
    if (!s) return "the page has no storage";
    s.setItem(key, JSON.stringify(value));
    return null;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing stored to lose.
  }
}
