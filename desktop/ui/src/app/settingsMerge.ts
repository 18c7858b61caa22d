// Merging a loaded settings member with its defaults.

export type JsonRecord = Record<string, unknown>;

export function isObject(v: unknown): v is JsonRecord {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function kind(v: unknown): string {
  if (v === null) return "null";
  return Array.isArray(v) ? "array" : typeof v;
}

// A loaded value of another JSON type than the default (a damaged or hand-edited file) keeps the
// default, so that no view meets a text where it counts on a list. Loaded keys the defaults lack
// stay inside a group.
export function overlay<T>(defaults: T, loaded: unknown): T {
  const out: JsonRecord = { ...(defaults as JsonRecord) };
  if (!isObject(loaded)) return out as T;
  for (const [key, value] of Object.entries(loaded)) {
    if (!(key in out) || kind(out[key]) === kind(value)) out[key] = value;
  }
  return out as T;
}

/** A member's loaded value over its defaults: a group key by key, a plain value when its type fits. */
export function mergeMember<T>(defaults: T, loaded: unknown): T {
  if (isObject(defaults)) return overlay(defaults, loaded);
  return kind(defaults) === kind(loaded) ? (loaded as T) : defaults;
}

export function oneOf<T extends string>(value: string, allowed: readonly string[], otherwise: T): T {
  return (allowed.includes(value) ? value : otherwise) as T;
}

export function deleteKeys(group: unknown, keys: readonly string[]): void {
  for (const key of keys) delete (group as JsonRecord)[key];
}
