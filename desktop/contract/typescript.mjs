// The front end's half of the contract: the shared shapes, each command's arguments and result
// and each event's payload, as types that tsc checks every call against.
import { INTEGERS } from "./schema.mjs";

function tsType(type) {
  switch (type.kind) {
    case "primitive":
      if (INTEGERS.includes(type.name)) return "number";
      if (type.name === "json") return "Json";
      if (type.name === "object") return "JsonObject";
      return type.name;
    case "ref":
      return type.name;
    case "array": {
      const item = tsType(type.of);
      return type.of.kind === "union" || type.of.kind === "enum" ? `(${item})[]` : `${item}[]`;
    }
    case "tuple":
      return `[${type.items.map(tsType).join(", ")}]`;
    case "enum":
      return type.values.map((v) => JSON.stringify(v)).join(" | ");
    case "union":
      return type.of.map(tsType).join(" | ");
    case "map":
      return `Record<string, ${tsType(type.of)}>`;
    case "record":
      return tsRecord(type.fields);
  }
  throw new Error(`no TypeScript form for ${type.kind}`);
}

function key(name) {
  return /^[A-Za-z_$][A-Za-z0-9_$]*$/.test(name) ? name : JSON.stringify(name);
}

function tsRecord(fields) {
  if (fields.length === 0) return "Record<string, never>";
  const members = fields.map((f) => (f.optional ? `${key(f.name)}?: ${tsType(f.type)} | null` : `${key(f.name)}: ${tsType(f.type)}`));
  return `{ ${members.join("; ")} }`;
}

export function emitTypeScript(manifest, header) {
  const lines = [header, ""];
  lines.push("export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };");
  lines.push("export type JsonObject = { [key: string]: Json };");
  lines.push("");
  for (const { name, type } of manifest.types) lines.push(`export type ${name} = ${tsType(type)};`);
  lines.push("");
  lines.push("export interface CommandArgsMap {");
  for (const c of manifest.commands) lines.push(`  ${c.name}: ${tsRecord(c.args)};`);
  lines.push("}");
  lines.push("");
  lines.push("export interface CommandResultMap {");
  for (const c of manifest.commands) lines.push(`  ${c.name}: ${tsType(c.result)};`);
  lines.push("}");
  lines.push("");
  lines.push("export interface EventPayloadMap {");
  for (const e of manifest.events) lines.push(`  ${key(e.name)}: ${tsType(e.type)};`);
  lines.push("}");
  lines.push("");
  lines.push("export type CommandName = keyof CommandArgsMap;");
  lines.push("export type CommandArgs<K extends CommandName> = CommandArgsMap[K];");
  lines.push("export type CommandResult<K extends CommandName> = CommandResultMap[K];");
  lines.push("export type EventName = keyof EventPayloadMap;");
  lines.push("export type EventPayload<E extends EventName> = EventPayloadMap[E];");
  lines.push("");
  lines.push("/** A command without required arguments may be called without an argument object. */");
  lines.push("export type ArgsParameter<K extends CommandName> = Record<string, never> extends CommandArgs<K>");
  lines.push("  ? [args?: CommandArgs<K>]");
  lines.push("  : [args: CommandArgs<K>];");
  lines.push("");
  lines.push("/** What sends one call: the one function every client method goes through. */");
  lines.push("export type Invoke = <K extends CommandName>(cmd: K, ...args: ArgsParameter<K>) => Promise<CommandResult<K>>;");
  lines.push("");
  return lines.join("\n");
}
