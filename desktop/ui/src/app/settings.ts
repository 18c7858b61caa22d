// The settings document: one JSON object that the front end owns. The back end stores it as
// "settings.json" without reading it. Each feature brings its members with their defaults and
// repairs of older documents; this joins them.

import type { Settings } from "./joined";
import { settingsSections } from "./parts";
import type { SettingsSection } from "./feature";
import type { KeyRule } from "./settingsKeys";
import { isObject, mergeMember, type JsonRecord } from "./settingsMerge";

export type { Settings };

const sections = () => Object.entries(settingsSections()) as [keyof Settings, SettingsSection<unknown>][];

/** A fresh copy of the defaults, free to change. */
export function defaultSettings(): Settings {
  const doc: JsonRecord = {};
  for (const [key, section] of sections()) doc[key] = structuredClone(section.defaults);
  return doc as unknown as Settings;
}

/** A group's field named in the key table's exceptions. */
export interface FieldRef {
  group: keyof Settings;
  field: string;
}

/** The group fields whose rule passes the test (members without exceptions are not listed). */
export function fieldsWhere(test: (rule: KeyRule) => boolean): FieldRef[] {
  const found: FieldRef[] = [];
  for (const [group, section] of sections()) {
    const fields = (section.keys.fields ?? {}) as Record<string, KeyRule>;
    for (const [field, rule] of Object.entries(fields)) if (test(rule)) found.push({ group, field });
  }
  return found;
}

/** A copy of the document with the text fields that fail the test emptied. */
export function blankFields(doc: Settings, keep: (rule: KeyRule) => boolean): Settings {
  const copy = structuredClone(doc);
  for (const { group, field } of fieldsWhere((rule) => !keep(rule))) {
    (copy[group] as unknown as JsonRecord)[field] = "";
  }
  return copy;
}

/** The store's one way to change settings: on a copy, with derived fields recomputed. */
export function updateSettings(doc: Settings, change: (draft: Settings) => void): Settings {
  const draft = structuredClone(doc);
  change(draft);
  for (const [key, section] of sections()) section.afterChange?.(draft[key]);
  return draft;
}

/** The complete document for whatever was loaded (a saved document, a backup's, or nothing). */
export function normalizeSettings(loaded: unknown): Settings {
  const source: JsonRecord = isObject(loaded) ? structuredClone(loaded) : {};
  const doc: JsonRecord = {};
  for (const [key, section] of sections()) {
    const defaults = structuredClone(section.defaults);
    const value = key in source ? mergeMember(defaults, source[key]) : defaults;
    section.repair?.(value, source[key]);
    doc[key] = value;
  }
  return doc as unknown as Settings;
}
