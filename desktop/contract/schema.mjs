// Reads desktop/commands.json into one model both emitters share, refusing a manifest whose
// types do not resolve, so that a typo fails the build rather than a call.
//
// A TYPE is one of:
//   "string" | "boolean" | "null" | "number" (a double) | "u8" | "u16" | "u32" | "u64" | "i32" | "i64"
//   | "json" (any value) | "object" (any object)      the open shapes, only where nothing more is known
//   | "Name"                                           a shape of the top-level "types"
//   | "T[]" | "A | B"                                  a list, a union
//   | [A, B, ...]                                      a tuple
//   | {"enum": ["a", "b"]} | {"oneOf": [A, B]} | {"mapOf": T}
//   | {"field": T, "optionalField?": T}                a record; an optional field may be null or left out
import { readFileSync } from "node:fs";

export const INTEGERS = ["u8", "u16", "u32", "u64", "i32", "i64"];
export const PRIMITIVES = ["string", "boolean", "null", "number", "json", "object", ...INTEGERS];

const CONSTRUCTS = ["enum", "oneOf", "mapOf"];

function fail(where, text) {
  throw new Error(`desktop/commands.json: ${where}: ${text}`);
}

function splitUnion(text) {
  return text.split("|").map((part) => part.trim());
}

/** The parsed form of one TYPE; `names` are the shapes of "types". */
export function parseType(type, names, where) {
  if (typeof type === "string") {
    const alternatives = splitUnion(type);
    if (alternatives.length > 1) return { kind: "union", of: alternatives.map((t) => parseType(t, names, where)) };
    if (type.endsWith("[]")) return { kind: "array", of: parseType(type.slice(0, -2), names, where) };
    if (PRIMITIVES.includes(type)) return { kind: "primitive", name: type };
    if (names.has(type)) return { kind: "ref", name: type };
    fail(where, `unknown type "${type}"`);
  }
  if (Array.isArray(type)) return { kind: "tuple", items: type.map((t, i) => parseType(t, names, `${where}[${i}]`)) };
  if (type === null || typeof type !== "object") fail(where, `a type is a text, a list or an object, not ${JSON.stringify(type)}`);
  const keys = Object.keys(type);
  if (keys.length === 1 && CONSTRUCTS.includes(keys[0])) {
    const [key] = keys;
    if (key === "enum") {
      if (!Array.isArray(type.enum) || type.enum.some((v) => typeof v !== "string")) fail(where, "an enum lists texts");
      return { kind: "enum", values: type.enum };
    }
    if (key === "oneOf") return { kind: "union", of: type.oneOf.map((t, i) => parseType(t, names, `${where}.oneOf[${i}]`)) };
    return { kind: "map", of: parseType(type.mapOf, names, `${where}.mapOf`) };
  }
  return { kind: "record", fields: parseFields(type, names, where) };
}

function parseFields(fields, names, where) {
  return Object.entries(fields).map(([key, type]) => {
    const optional = key.endsWith("?");
    const name = optional ? key.slice(0, -1) : key;
    return { name, optional, type: parseType(type, names, `${where}.${name}`) };
  });
}

/**
 * The manifest as { types: [{name, type}], commands: [{name, mode, owner, lane, built, args, result}],
 * events: [{name, type}] }; args is a list of fields, result a TYPE.
 */
export function readManifest(path) {
  const document = JSON.parse(readFileSync(path, "utf8"));
  const names = new Set(Object.keys(document.types ?? {}));
  const types = Object.entries(document.types ?? {}).map(([name, type]) => ({ name, type: parseType(type, names, `types.${name}`) }));
  const commands = document.commands.map((c) => {
    const where = `command ${c.name}`;
    if (!("result" in c)) fail(where, "has no result type");
    if (c.feature !== undefined && !(c.feature in document.not_built_yet)) fail(where, `names the unknown feature ${c.feature}`);
    return {
      name: c.name,
      mode: c.mode,
      owner: c.owner,
      lane: c.lane ?? "subsystem",
      built: c.feature === undefined,
      args: parseFields(c.args ?? {}, names, `${where}.args`),
      result: parseType(c.result, names, `${where}.result`),
    };
  });
  const events = Object.entries(document.events ?? {}).map(([name, type]) => ({ name, type: parseType(type, names, `events.${name}`) }));
  return { types, commands, events };
}
